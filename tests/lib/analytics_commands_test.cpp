#include "lib/analytics_commands.h"

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace trovix {
namespace {

TEST(AnalyticsCommands, TrackAndFlag) {
  CommandFixture f;
  f.reply("track", json(R"({"event": "opened_settings"})"));
  f.reply("track", json(R"({"event": "x", "props": {"b": 1, "a": [true]}})"));
  f.reply("track", json(R"({"event": "y", "props": null})"));
  const auto events = f.analytics->take_pending();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].properties, Properties::object());
  EXPECT_EQ(compact_text(events[1].properties), R"({"a":[true],"b":1})");
  EXPECT_EQ(events[2].properties, Properties::object());

  EXPECT_EQ(f.reply("analytics_flag", json(R"({"name": "used_presets"})")), "null");
  EXPECT_EQ(f.reply("analytics_flag", json(R"({"name": "used_presets"})")), "null");
  EXPECT_EQ(f.session()["used_presets"], true);
}

TEST(AnalyticsCommands, DeviceIdIsMadeOnceAndKept) {
  CommandFixture f;
  const auto first = f.reply("get_device_id");
  ASSERT_EQ(json(first).get<std::string>().size(), 36u);
  EXPECT_EQ(f.file("device_id"), json(first).get<std::string>());
  EXPECT_EQ(f.reply("get_device_id"), first);
}

}  // namespace
}  // namespace trovix

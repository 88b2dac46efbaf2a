/*
 * Sends the rumble, analytics and device id commands through a CommandFixture and checks both the
 * reply and what the command leaves behind: pad messages, session flags, pending events or a file.
 * The folder command is called directly with a callback. Each test builds its own fixture and sets
 * up the state it needs.
 */
#include "lib/usage_commands.h"

#include <chrono>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "platform/launcher.h"

namespace trovix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits up to ten seconds for the next pad command and gives nullopt when none comes. std::get
// throws if that command is not a rumble, so another kind cannot pass as a pulse.
std::optional<PadRumble> next_rumble(CommandFixture& f) {
  auto r = f.pad_rx.recv_until(Clock::now() + std::chrono::seconds(10));
  if (!r.value) return std::nullopt;
  return std::get<PadRumble>(*r.value);
}

TEST(UsageCommands, PreviewTriplePlaysThreePulsesAfterTheReply) {
  CommandFixture f;
  // A pulse is never sent before its time, however late it is read: pulse i comes at least
  // i pauses after the command.
  const auto start = Clock::now();
  EXPECT_EQ(f.reply("preview_rumble", json(R"({"rumble": "triple"})")), "null");
  EXPECT_EQ(f.session()["used_rumble"], true);
  for (int i = 0; i < 3; ++i) {
    auto pulse = next_rumble(f);
    ASSERT_TRUE(pulse) << "pulse " << i;
    EXPECT_EQ(pulse->strength, 45);
    // The clock was read before the command was sent, so late reading can only lengthen the
    // measured time. For pulse 2 the floor is 300 ms.
    EXPECT_GE(Clock::now() - start, i * 150ms) << "pulse " << i;
  }
}

TEST(UsageCommands, PreviewOffSendsNothingAndSetsNoFlag) {
  CommandFixture f;
  EXPECT_EQ(f.reply("preview_rumble", json(R"({"rumble": "off"})")), "null");
  EXPECT_EQ(f.session()["used_rumble"], false);
  // Anything "off" had scheduled would come before this soft pulse.
  f.reply("preview_rumble", json(R"({"rumble": "soft"})"));
  auto first = next_rumble(f);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->strength, 35);
}

TEST(UsageCommands, RumbleWithPoisonedPadSenderStillAnswers) {
  CommandFixture f;
  EXPECT_EQ(f.reply("pulse_rumble", json(R"({"strength": 0})")), "null");
  ASSERT_EQ(f.pad_commands(), (std::vector<PadCommand>{PadRumble{0}}));
  // Strength 0 still reaches the pad but does not count as use of rumble.
  EXPECT_EQ(f.session()["used_rumble"], false);
  f.state->pad_tx.poison();
  EXPECT_EQ(f.reply("pulse_rumble", json(R"({"strength": 9})")), "null");
  EXPECT_EQ(f.reply("preview_rumble", json(R"({"rumble": "double"})")), "null");
  EXPECT_EQ(f.session()["used_rumble"], false);
  // The earlier pad_commands call already took the zero-strength pulse, so an empty list means
  // nothing was queued after the poisoning.
  EXPECT_TRUE(f.pad_commands().empty());
}

TEST(UsageCommands, TrackAndFlag) {
  CommandFixture f;
  f.reply("track", json(R"({"event": "opened_settings"})"));
  f.reply("track", json(R"({"event": "x", "props": {"b": 1, "a": [true]}})"));
  f.reply("track", json(R"({"event": "y", "props": null})"));
  const auto events = f.analytics->take_pending();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].properties, Properties::object());
  EXPECT_EQ(compact_text(events[1].properties), R"({"a":[true],"b":1})");
  // A null props gives the same empty object as leaving props out.
  EXPECT_EQ(events[2].properties, Properties::object());

  EXPECT_EQ(f.reply("analytics_flag", json(R"({"name": "used_presets"})")), "null");
  EXPECT_EQ(f.reply("analytics_flag", json(R"({"name": "used_presets"})")), "null");
  EXPECT_EQ(f.session()["used_presets"], true);
}

TEST(UsageCommands, DeviceIdIsMadeOnceAndKept) {
  CommandFixture f;
  const auto first = f.reply("get_device_id");
  ASSERT_EQ(json(first).get<std::string>().size(), 36u);
  // The reply is a JSON string while the file holds the bare id, so the reply is parsed before
  // comparing.
  EXPECT_EQ(f.file("device_id"), json(first).get<std::string>());
  EXPECT_EQ(f.reply("get_device_id"), first);
}

TEST(UsageCommands, OpenConfigDirShowsTheFolder) {
  CommandFixture f;
  std::vector<std::string> started;
  // The callback records the arguments instead of starting a process.
  open_config_dir(f.mapping_path, [&](const std::vector<std::string>& argv) {
    started = argv;
    return Status{};
  });
  EXPECT_EQ(started, show_folder_command(f.folder));
}

}  // namespace
}  // namespace trovix

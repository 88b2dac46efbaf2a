/*
 * Drives the pad commands: the debug flag, button overrides per device, and rumble. Overrides live
 * in controllers.json for all devices and in a live record for the open pad, and a command changes
 * the live one only if its device key matches. Rumble goes through a channel that the tests read
 * at the other end, with previews delivering their pulses after the reply. Usage is flagged only
 * when a rumble of some strength could be sent.
 */
#include "lib/pad_commands.h"

#include <chrono>

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace trovix {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Waits up to ten seconds for the next command to the pad and gives nothing if none came. A
// command of another kind would make std::get throw.
std::optional<PadRumble> next_rumble(CommandFixture& f) {
  auto r = f.pad_rx.recv_until(Clock::now() + std::chrono::seconds(10));
  if (!r.value) return std::nullopt;
  return std::get<PadRumble>(*r.value);
}

TEST(PadCommands, SetDebugSavesTheFlag) {
  CommandFixture f;
  // The port is set beside the flag to show that saving writes the whole settings, not the flag
  // alone.
  f.settings->lock().value()->midi_port = "Synth";
  EXPECT_EQ(f.reply("set_debug", json(R"({"on": true})")), "null");
  EXPECT_TRUE(f.debug->load());
  EXPECT_TRUE(load_settings(f.mapping_path).debug);
  EXPECT_EQ(load_settings(f.mapping_path).midi_port, "Synth");
}

TEST(PadCommands, OverridesChangeTheLiveMapOnlyForTheOpenPad) {
  CommandFixture f;
  const std::string open_pad = "2dc8:3106:Pro Controller";
  f.overrides->lock().value()->device_key = open_pad;
  // Returns a copy of the live overrides, so each call shows the state at that moment.
  auto live = [&] { return f.overrides->snapshot()->overrides; };

  EXPECT_EQ(f.reply("set_device_override", {{"deviceKey", "045e:0b13:Other"}, {"code", "b"}, {"control", "circle"}}), "true");
  EXPECT_TRUE(live().empty());
  EXPECT_EQ(f.reply("set_device_override", {{"deviceKey", open_pad}, {"code", "a"}, {"control", "cross"}}), "true");
  EXPECT_EQ(live(), (ButtonOverrides{{"a", "cross"}}));
  const auto file_before = f.file("controllers.json");
  // Control names are case-sensitive: "Cross" is unknown, so the command answers "false" and
  // leaves the file as it was.
  EXPECT_EQ(f.reply("set_device_override", {{"deviceKey", open_pad}, {"code", "x"}, {"control", "Cross"}}), "false");
  EXPECT_EQ(f.file("controllers.json"), file_before);

  EXPECT_EQ(f.reply("get_device_overrides", {{"deviceKey", "045e:0b13:Other"}}), R"({"b":"circle"})");
  EXPECT_EQ(f.reply("get_device_overrides", {{"deviceKey", "unknown"}}), "{}");

  EXPECT_EQ(f.reply("clear_device_overrides", {{"deviceKey", open_pad}}), "null");
  EXPECT_TRUE(live().empty());
  // Clearing empties the buttons but keeps the device key. Without the key, later overrides for
  // this pad would no longer reach the live record.
  EXPECT_EQ(f.overrides->snapshot()->device_key, open_pad);
  EXPECT_EQ(f.reply("get_device_overrides", {{"deviceKey", open_pad}}), "{}");

  // A poisoned live record: the file still changes.
  f.overrides->poison();
  // "true" speaks for the file, so it is given although the live record cannot be changed.
  EXPECT_EQ(f.reply("set_device_override", {{"deviceKey", open_pad}, {"code", "a"}, {"control", "cross"}}), "true");
  EXPECT_EQ(f.reply("get_device_overrides", {{"deviceKey", open_pad}}), R"({"a":"cross"})");
}

TEST(PadCommands, PreviewTriplePlaysThreePulsesAfterTheReply) {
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
    // For i = 0, 1, 2 the earliest times are 0, 150 and 300 ms. There is no upper bound here, so a
    // slow machine does not fail the test.
    EXPECT_GE(Clock::now() - start, i * 150ms) << "pulse " << i;
  }
}

TEST(PadCommands, PreviewOffSendsNothingAndSetsNoFlag) {
  CommandFixture f;
  EXPECT_EQ(f.reply("preview_rumble", json(R"({"rumble": "off"})")), "null");
  EXPECT_EQ(f.session()["used_rumble"], false);
  // Anything "off" had scheduled would come before this soft pulse.
  f.reply("preview_rumble", json(R"({"rumble": "soft"})"));
  auto first = next_rumble(f);
  ASSERT_TRUE(first);
  // Soft has strength 35 and triple 45, so a pulse left over from another pattern would be
  // noticed.
  EXPECT_EQ(first->strength, 35);
}

TEST(PadCommands, RumbleWithPoisonedPadSenderStillAnswers) {
  CommandFixture f;
  EXPECT_EQ(f.reply("pulse_rumble", json(R"({"strength": 0})")), "null");
  ASSERT_EQ(f.pad_commands(), (std::vector<PadCommand>{PadRumble{0}}));
  // A strength of 0 is sent to the pad but does not count as use of rumble.
  EXPECT_EQ(f.session()["used_rumble"], false);
  f.state->pad_tx.poison();
  EXPECT_EQ(f.reply("pulse_rumble", json(R"({"strength": 9})")), "null");
  EXPECT_EQ(f.reply("preview_rumble", json(R"({"rumble": "double"})")), "null");
  // Strength 9 and a double preview would count as use, but with the sender poisoned nothing was
  // sent, so the flag stays false.
  EXPECT_EQ(f.session()["used_rumble"], false);
  EXPECT_TRUE(f.pad_commands().empty());
}

}  // namespace
}  // namespace trovix

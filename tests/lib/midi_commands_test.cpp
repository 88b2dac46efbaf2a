/*
 * Checks the commands for the MIDI port and the two status records. Choosing a port goes four
 * ways: into the settings record, into settings.json, to the engine and, if the choice is new, to
 * analytics. Each test poisons or inspects one of these separately, since losing one must not stop
 * the others or the reply. Status commands just read their record and fall back to empty defaults
 * when it is poisoned.
 */
#include "lib/midi_commands.h"

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "support/memory_midi_backend.h"

namespace trovix {
namespace {

std::optional<std::string> sent_port(CommandFixture& f) {
  auto messages = f.engine_messages();
  EXPECT_EQ(messages.size(), 1u);
  if (messages.size() != 1) return "<none>";
  return std::get<engine_message::SetMidiPort>(messages[0]).port;
}

// Saved every time, tracked only when it changed, always sent to the engine.
TEST(MidiCommands, SetMidiPortMatrix) {
  struct Case {
    std::optional<std::string> saved, chosen;
    std::optional<std::string> tracked_kind;
  };
  // The comparison with the saved port is exact, so a change of case from "loopMIDI Port 1" to
  // "loopmidi port 1" is tracked, while the kind is "loopmidi" for both spellings. Giving up a
  // port is a change too, with the kind "none". A missing kind means that no event may be
  // recorded.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "loopMIDI Port 1", "loopmidi"},
      {"loopMIDI Port 1", "loopMIDI Port 1", std::nullopt},
      {"loopMIDI Port 1", "loopmidi port 1", "loopmidi"},
      {"Synth", std::nullopt, "none"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    // Puts the old port into the record alone, so the file compared below can come only from the
    // command.
    f.settings->lock().value()->midi_port = c.saved;
    Json args = Json::object();
    args["port"] = c.chosen ? Json(*c.chosen) : Json(nullptr);
    EXPECT_EQ(f.reply("set_midi_port", args), "null");
    Settings expected;
    expected.midi_port = c.chosen;
    EXPECT_EQ(f.file("settings.json"), to_pretty_json(settings_to_json(expected)));
    EXPECT_EQ(f.reply("get_midi_port"), c.chosen ? Json(*c.chosen).dump() : "null");
    EXPECT_EQ(sent_port(f), c.chosen);
    const auto events = f.analytics->take_pending();
    if (c.tracked_kind) {
      ASSERT_EQ(events.size(), 1u) << c.chosen.value_or("null");
      EXPECT_EQ(events[0].event, "midi_port_selected");
      EXPECT_EQ(events[0].properties, Properties({{"port_kind", *c.tracked_kind}}));
    } else {
      EXPECT_TRUE(events.empty()) << c.chosen.value_or("null");
    }
  }
}

TEST(MidiCommands, PoisonedSettingsDegradeButDoNotStop) {
  CommandFixture f;
  f.settings->poison();
  EXPECT_EQ(f.reply("set_midi_port", json(R"({"port": "loopMIDI"})")), "null");
  // The engine still gets the port, but without the old setting there is nothing to compare with,
  // and no event is recorded.
  EXPECT_EQ(sent_port(f), "loopMIDI");
  EXPECT_TRUE(f.pending_event_names().empty());
  EXPECT_EQ(f.reply("get_midi_port"), "null");

  EXPECT_EQ(f.reply("set_debug", json(R"({"on": true})")), "null");
  // The debug flag is kept apart from the settings record, so it changes and can be read back even
  // though nothing is saved.
  EXPECT_EQ(f.reply("get_debug"), "true");
  EXPECT_TRUE(f.files().empty());

  f.state->engine_tx.poison();
  // An absent port is accepted like null, and the poisoned sender does not turn the reply into a
  // failure.
  EXPECT_EQ(f.reply("set_midi_port", json("{}")), "null");
  EXPECT_TRUE(f.engine_messages().empty());
}

TEST(MidiCommands, StatusRecordsAndTheirPoisonedDefaults) {
  CommandFixture f;
  EXPECT_EQ(f.reply("pad_status"), R"({"connected":false,"name":"","profile":"","device_key":""})");
  *f.pad->lock().value() = PadStatus{true, "Wireless Controller", "sony", ""};
  *f.midi->lock().value() = MidiStatus{true, "loopMIDI Port", std::nullopt};
  EXPECT_EQ(f.reply("pad_status"), R"({"connected":true,"name":"Wireless Controller","profile":"sony","device_key":""})");
  EXPECT_EQ(f.reply("midi_status"), R"({"connected":true,"port":"loopMIDI Port","error":null})");
  // Poisoning hides the values set above: the replies return to the defaults instead of showing
  // the last known state.
  f.pad->poison();
  f.midi->poison();
  EXPECT_EQ(f.reply("pad_status"), R"({"connected":false,"name":"","profile":"","device_key":""})");
  EXPECT_EQ(f.reply("midi_status"), R"({"connected":false,"port":null,"error":null})");
}

TEST(MidiCommands, PortListingAndNeed) {
  MemoryMidiBackend backend({"Midi Through Port-0", "loopMIDI Port"});
  EXPECT_EQ(list_midi_ports(backend), (std::vector<std::string>{"Midi Through Port-0", "loopMIDI Port"}));
  CommandFixture f;
  // The real service answers a list (empty without a MIDI server), never a rejection.
  EXPECT_TRUE(json(f.reply("list_midi_ports")).is_array());
}

}  // namespace
}  // namespace trovix

/*
 * Sends mapping commands by name through a CommandFixture and looks at each place where an edit
 * can show: the JSON reply, the shared mapping record, mapping.json, the messages to the engine
 * and the usage records. An edit changes the record first; saving and telling the engine follow,
 * and their failure does not undo it or stop the reply. A poisoned mapping record is different:
 * commands that need it give no answer and leave no trace. Reading the engine messages also
 * empties them, so a count covers what came since the last read.
 */
#include "lib/mapping_commands.h"

#include <fstream>

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace trovix {
namespace {

bool is_reset(const EngineMessage& m) { return std::holds_alternative<engine_message::ResetToggles>(m); }

// The view covers a whole string literal, so its data() ends in a NUL and can also be passed as a
// C string, as the poisoning test below does.
constexpr std::string_view CROSS_NOTE = R"({"binding": {"control": "cross", "layer": "base",
    "behavior": "momentary", "target": {"type": "raw", "channel": 0, "kind": "note", "number": 60,
    "on_value": 100, "min": 0, "max": 127}, "rumble": "off"}})";

TEST(MappingCommands, UpdateBindingSavesNotifiesAndRecordsUsageOnce) {
  CommandFixture f;
  const auto first = f.reply("update_binding", json(CROSS_NOTE));
  // The expected result starts from the fixture's initial mapping and applies the same upsert
  // once. The second, identical command must give the same reply, so the binding is replaced and
  // not added twice.
  Mapping expected = midi_notes_mapping();
  expected.upsert_binding(binding_from_value(json(CROSS_NOTE)["binding"]).value());
  EXPECT_EQ(first, compact(expected));
  EXPECT_EQ(f.file("mapping.json"), mapping_to_json_pretty(expected));
  EXPECT_EQ(f.reply("update_binding", json(CROSS_NOTE)), first);

  const auto messages = f.engine_messages();
  ASSERT_EQ(messages.size(), 2u);
  // The repeated edit still resets the toggles, although it changes nothing.
  EXPECT_TRUE(is_reset(messages[0]) && is_reset(messages[1]));
  // Usage is counted once for two commands: the repeat neither raises the number nor records a
  // second event.
  EXPECT_EQ(f.session()["mappings_created"], 1);
  const auto events = f.analytics->take_pending();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "first_mapping_created");
  EXPECT_EQ(events[0].properties, Properties({{"control_kind", "cross"}}));
}

TEST(MappingCommands, UnassignmentRecordsNoUsage) {
  CommandFixture f;
  // A binding may also be given as an array in the order control, layer, behavior, target, rumble.
  // The reply names the fields again, which shows that the positions were understood.
  const auto reply = f.reply("update_binding", json(R"({"binding": ["cross", "base", "momentary", {"type": "none"}, "off"]})"));
  EXPECT_NE(reply.find(R"({"control":"cross","layer":"base","behavior":"momentary","target":{"type":"none"})"),
            std::string::npos);
  EXPECT_EQ(f.file("mapping.json"), mapping_to_json_pretty(*f.mapping->snapshot()));
  const auto messages = f.engine_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(is_reset(messages[0]));
  // A target of type "none" clears the control, so it does not count as a mapping the user made,
  // although it is saved and resets the toggles like other binding edits.
  EXPECT_EQ(f.session()["mappings_created"], 0);
  EXPECT_TRUE(f.pending_event_names().empty());
}

// Every edit saves and replies; only some make the engine drop stale toggles.
TEST(MappingCommands, EditsSaveAndNotifyAsTheirRowSays) {
  struct Case {
    std::string_view command, args;
    bool resets;
  };
  // The rows share one fixture and run in order: "dpad_up" must be added before its behavior can
  // be set and before it is removed. A reset is sent even for a modifier or layer that does not
  // exist, while the global control and layer rumble rows send none.
  const Case cases[] = {
      {"reset_mapping", "{}", true},
      {"add_modifier", R"({"control": "dpad_up", "behavior": "hold"})", true},
      {"set_modifier_behavior", R"({"control": "dpad_up", "behavior": "toggle"})", true},
      {"set_modifier_behavior", R"({"control": "nothing", "behavior": "toggle"})", true},
      {"set_axis_digital", R"({"control": "left_stick_x", "on": true})", true},
      {"remove_modifier", R"({"control": "dpad_up"})", true},
      {"set_global_control", R"({"control": "cross", "on": true})", false},
      {"set_layer_color", R"({"layer": "base", "color": [1, 2, 3]})", true},
      {"set_layer_color", R"({"layer": "no-such-layer", "color": [1, 2, 3]})", true},
      {"set_layer_rumble", R"({"layer": "base", "rumble": "triple"})", false},
  };
  CommandFixture f;
  for (const auto& c : cases) {
    // Removing the file first proves that this row wrote it. Otherwise the file of an earlier row
    // could pass for a row that changes nothing.
    std::filesystem::remove(f.mapping_path);
    const auto before = *f.mapping->snapshot();
    const auto reply = f.reply(c.command, json(c.args));
    const auto after = *f.mapping->snapshot();
    EXPECT_EQ(reply, compact(after)) << c.command;
    EXPECT_EQ(f.file("mapping.json"), mapping_to_json_pretty(after)) << c.command;
    EXPECT_EQ(f.engine_messages().size(), c.resets ? 1u : 0u) << c.command << " " << c.args;
    // An unknown layer must leave the mapping as it was, although the file is written and the
    // engine told.
    if (std::string_view(c.args).find("no-such") != std::string_view::npos) {
      EXPECT_EQ(after, before);
    }
  }
  const auto final_mapping = *f.mapping->snapshot();
  EXPECT_EQ(final_mapping.layers.front().color, (Color{1, 2, 3}));
  EXPECT_EQ(final_mapping.layers.front().rumble, Rumble::Triple);
  EXPECT_EQ(final_mapping.digital_axes, std::vector<std::string>{"left_stick_x"});
}

TEST(MappingCommands, ResetTakesTheUsersMidiNotesAndKeepsTheCurrentPreset) {
  CommandFixture f;
  Mapping mine = default_mapping();
  mine.global_controls = {"cross"};
  // The saved preset differs from the built-in one of the same name by its global control, so the
  // reply shows which was used. "Other" is current without being among the presets, and the reset
  // must not replace it with "MIDI Notes".
  ASSERT_TRUE(save_user_presets(f.mapping_path, UserPresets{{{"MIDI Notes", mine}}, "Other"}).ok());
  EXPECT_EQ(f.reply("reset_mapping"), compact(mine));
  EXPECT_EQ(load_user_presets(f.mapping_path).current, "Other");
}

TEST(MappingCommands, SetActiveLayerSendsWithoutTouchingTheMapping) {
  CommandFixture f;
  // With the record poisoned, an answer is possible only because the command never needs the
  // mapping. For the same reason the layer name goes to the engine unchecked.
  f.mapping->poison();
  EXPECT_EQ(f.reply("set_active_layer", json(R"({"layer": "no-modifier-has-this"})")), "null");
  const auto messages = f.engine_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<engine_message::SetActiveLayer>(messages[0]).layer, "no-modifier-has-this");
}

TEST(MappingCommands, PoisonedMappingLeavesTheCallUnanswered) {
  CommandFixture f;
  f.mapping->poison();
  // The first element spells out std::pair, so the list has one type of two C strings that the
  // other braces can convert to.
  for (auto [command, args] : {std::pair{"get_mapping", "{}"}, {"update_binding", CROSS_NOTE.data()},
                               {"reset_mapping", "{}"}, {"set_layer_color", R"({"layer": "base", "color": [1, 2, 3]})"},
                               {"load_preset", R"({"name": "MIDI Drums"})"}, {"save_preset", R"({"name": "x"})"}}) {
    // No value at all is different from the reply "null": the caller gets no answer.
    EXPECT_FALSE(f.call(command, json(args)).has_value()) << command;
  }
  EXPECT_TRUE(f.files().empty());
  EXPECT_TRUE(f.engine_messages().empty());
  EXPECT_TRUE(f.pending_event_names().empty());
  // The process goes on: other commands still answer.
  EXPECT_EQ(f.reply("get_debug"), "false");
}

TEST(MappingCommands, FailuresAfterTheEditDoNotStopTheReply) {
  CommandFixture f;
  // mapping.json cannot be written: its folder is a file.
  std::filesystem::remove_all(f.folder);
  std::ofstream(f.folder) << "not a folder";
  // Now both later steps fail, saving and sending, yet the new rumble is in the record and in the
  // reply.
  f.state->engine_tx.poison();
  const auto reply = f.reply("set_layer_rumble", json(R"({"layer": "base", "rumble": "double"})"));
  EXPECT_NE(reply.find(R"("rumble":"double")"), std::string::npos);
  EXPECT_EQ(f.mapping->snapshot()->layers.front().rumble, Rumble::Double);
  // Removing a modifier normally sends a reset, so this also takes the path through the poisoned
  // sender.
  EXPECT_EQ(f.reply("remove_modifier", json(R"({"control": "l1"})")), compact(*f.mapping->snapshot()));
  EXPECT_TRUE(f.engine_messages().empty());
}

}  // namespace
}  // namespace trovix

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace trovix {
namespace {

TEST(Bridge, EveryCommandOfTheTableIsHandledAndNothingElse) {
  const std::vector<std::string_view> expected{
      "get_mapping", "update_binding", "reset_mapping", "add_modifier", "set_modifier_behavior",
      "set_axis_digital", "set_global_control", "remove_modifier", "set_layer_color", "set_layer_rumble",
      "set_active_layer", "list_presets", "current_preset", "load_preset", "save_preset", "delete_preset",
      "rename_preset", "reveal_preset", "list_midi_ports", "midi_needs_port", "get_midi_port",
      "set_midi_port", "midi_status", "pad_status", "get_debug", "set_debug", "get_device_overrides",
      "set_device_override", "clear_device_overrides", "pulse_rumble", "preview_rumble", "get_note_naming",
      "set_note_naming", "track", "analytics_flag", "get_device_id", "set_aspect_ratio", "open_config_dir"};
  EXPECT_EQ(command_names(), expected);

  CommandFixture f;
  bool answered = false;
  for (std::string_view name : {"get_Mapping", "GET_MAPPING", "get_mapping ", "plugin:app|version", ""})
    EXPECT_FALSE(dispatch_command(name, Json::object(), f.records, [&](auto) { answered = true; })) << name;
  EXPECT_FALSE(answered);
}

// Each row is rejected with a text naming the key and the command, and nothing is touched.
TEST(Bridge, FirstBadArgumentRejectsTheCallBeforeAnythingRuns) {
  struct Case {
    std::string_view command;
    std::string_view args;
    std::string_view key;
  };
  const Case cases[] = {
      {"update_binding", R"({})", "binding"},
      {"update_binding", R"({"binding": "cross"})", "binding"},
      {"update_binding", R"({"binding": {"control": "cross", "layer": "base", "behavior": "hold",
                            "target": {"type": "none"}, "rumble": "off"}})", "binding"},
      {"pulse_rumble", R"({"strength": 256})", "strength"},
      {"pulse_rumble", R"({"strength": -1})", "strength"},
      {"pulse_rumble", R"({"strength": 1.5})", "strength"},
      {"pulse_rumble", R"({"strength": null})", "strength"},
      {"set_layer_color", R"({"layer": "base", "color": [1, 2]})", "color"},
      {"set_layer_color", R"({"layer": "base", "color": [1, 2, 3, 4]})", "color"},
      {"set_layer_color", R"({"layer": "base", "color": [1, 2, 256]})", "color"},
      {"set_layer_color", R"({"color": [1, 2, 3]})", "layer"},
      {"add_modifier", R"({"control": "l1", "behavior": "Hold"})", "behavior"},
      {"set_layer_rumble", R"({"layer": "base", "rumble": "quadruple"})", "rumble"},
      {"set_note_naming", R"({"mode": "C4"})", "mode"},
      {"set_note_naming", R"({"mode": 4})", "mode"},
      {"set_device_override", R"({"device_key": "k", "code": "a", "control": "cross"})", "deviceKey"},
      {"set_midi_port", R"({"port": 5})", "port"},
      {"set_debug", R"({"on": "yes"})", "on"},
      {"set_axis_digital", R"({"control": "left_stick_x", "on": 1})", "on"},
      {"track", R"({"props": {}})", "event"},
      {"set_aspect_ratio", R"({"width": 720, "height": "tall"})", "height"},
      {"rename_preset", R"({"old": "a", "new": null})", "new"},
  };
  CommandFixture f;
  const auto files_before = f.files();
  for (const auto& c : cases) {
    auto answer = f.call(c.command, json(c.args));
    ASSERT_TRUE(answer.has_value()) << c.command << " " << c.args;
    ASSERT_FALSE(answer->ok()) << c.command << " " << c.args;
    EXPECT_NE(answer->error().find("`" + std::string(c.key) + "`"), std::string::npos) << answer->error();
    EXPECT_NE(answer->error().find(c.command), std::string::npos) << answer->error();
  }
  EXPECT_EQ(*f.mapping->snapshot(), midi_notes_mapping());
  EXPECT_EQ(*f.settings->snapshot(), Settings{});
  EXPECT_FALSE(f.debug->load());
  EXPECT_EQ(f.files(), files_before);
  EXPECT_TRUE(f.engine_messages().empty());
  EXPECT_TRUE(f.pad_commands().empty());
  EXPECT_TRUE(f.pending_event_names().empty());
  EXPECT_EQ(f.session()["mappings_created"], 0);
}

TEST(Bridge, MissingKeyReasonNamesTheCommand) {
  CommandFixture f;
  auto answer = f.call("update_binding", json("{}"));
  ASSERT_TRUE(answer && !answer->ok());
  EXPECT_NE(answer->error().find("command update_binding missing required key binding"), std::string::npos)
      << answer->error();
}

TEST(Bridge, AcceptedForms) {
  CommandFixture f;
  // A binding as an array of its fields in order is the same binding as the object.
  const auto by_object = f.reply("update_binding", json(R"({"binding": {"control": "cross", "layer": "base",
      "behavior": "toggle", "target": {"type": "raw", "channel": 1, "kind": "cc", "number": 20,
      "on_value": 100, "min": 0, "max": 127}, "rumble": "soft"}})"));
  f.mapping->lock().value()->bindings.clear();
  const auto by_array = f.reply("update_binding", json(R"({"binding": ["cross", "base", "toggle",
      {"type": "raw", "channel": 1, "kind": "cc", "number": 20, "on_value": 100, "min": 0, "max": 127}, "soft"]})"));
  EXPECT_EQ(by_array, compact([&] {
              Mapping m = midi_notes_mapping();
              m.bindings.clear();
              m.upsert_binding({"cross", "base", Behavior::Toggle, RawTarget{1, TargetKind::Cc, 20, 100, 0, 127},
                                Rumble::Soft});
              return m;
            }()));
  EXPECT_NE(by_object.find(R"({"control":"cross","layer":"base","behavior":"toggle")"), std::string::npos);

  // Absent and null both mean the automatic port; extra keys are ignored everywhere.
  f.engine_messages();
  EXPECT_EQ(f.reply("set_midi_port", json("{}")), "null");
  EXPECT_EQ(f.reply("set_midi_port", json(R"({"port": null, "extra": [1]})")), "null");
  for (const auto& m : f.engine_messages()) {
    ASSERT_TRUE(std::holds_alternative<engine_message::SetMidiPort>(m));
    EXPECT_EQ(std::get<engine_message::SetMidiPort>(m).port, std::nullopt);
  }
  EXPECT_EQ(f.reply("pulse_rumble", json(R"({"strength": 255, "strength2": 999})")), "null");
  EXPECT_EQ(f.reply("set_aspect_ratio", json(R"({"width": 720, "height": 511.5})")), "null");
  EXPECT_EQ(f.reply("midi_needs_port", json(R"({"anything": true})")), "true");
  EXPECT_EQ(f.reply("get_debug", json("[1, 2]")), "false");
  f.mapping->lock().value()->modifiers.clear();
  f.reply("add_modifier", json(R"({"control": "l1", "behavior": {"toggle": null}})"));
  ASSERT_FALSE(f.mapping->snapshot()->modifiers.empty());
  EXPECT_EQ(f.mapping->snapshot()->modifiers.back().behavior, ModBehavior::Toggle);
}

TEST(Bridge, RecordNotRegisteredRejectsNamingIt) {
  ManagedRecords none;
  struct Case {
    std::string_view command, args, record;
  };
  const Case cases[] = {
      {"get_mapping", "{}", "state"},
      {"track", R"({"event": "x"})", "analytics"},
      {"get_device_id", "{}", "path"},
      // Keyed arguments come first: the missing key is reported, not the record.
      {"update_binding", "{}", "binding"},
  };
  for (const auto& c : cases) {
    std::optional<Result<std::string>> answer;
    EXPECT_TRUE(dispatch_command(c.command, json(c.args), none, [&](auto a) { answer.emplace(std::move(a)); }));
    ASSERT_TRUE(answer && !answer->ok()) << c.command;
    EXPECT_NE(answer->error().find("`" + std::string(c.record) + "`"), std::string::npos) << answer->error();
    EXPECT_NE(answer->error().find(c.command), std::string::npos) << answer->error();
  }

  // "state" is registered last at start-up: "analytics" alone does not let update_binding in.
  CommandFixture f;
  ManagedRecords partial;
  partial.manage_analytics(f.analytics);
  std::optional<Result<std::string>> answer;
  dispatch_command("update_binding", json(R"({"binding": ["cross", "base", "momentary", {"type": "none"}, "off"]})"), partial,
                   [&](auto a) { answer.emplace(std::move(a)); });
  ASSERT_TRUE(answer && !answer->ok());
  EXPECT_NE(answer->error().find("`state`"), std::string::npos);
  EXPECT_EQ(*f.mapping->snapshot(), midi_notes_mapping());
}

TEST(Bridge, HostInvocationsAreAnsweredThroughTheirReply) {
  CommandFixture f;
  std::vector<std::pair<bool, std::string>> answers;
  auto invocation = [&](std::string command, Json args) {
    return Invocation{std::move(command), std::move(args), "main",
                      Reply([&](bool resolved, std::string text) { answers.emplace_back(resolved, std::move(text)); })};
  };
  auto get = invocation("get_mapping", Json::object());
  EXPECT_TRUE(dispatch_command(get, f.records));
  auto bad = invocation("pulse_rumble", json(R"({"strength": 256})"));
  EXPECT_TRUE(dispatch_command(bad, f.records));
  auto unknown = invocation("get_Mapping", Json::object());
  EXPECT_FALSE(dispatch_command(unknown, f.records));
  EXPECT_FALSE(unknown.reply.answered());
  f.mapping->poison();
  auto poisoned = invocation("get_mapping", Json::object());
  EXPECT_TRUE(dispatch_command(poisoned, f.records));
  EXPECT_FALSE(poisoned.reply.answered());

  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(true, compact(midi_notes_mapping())));
  EXPECT_FALSE(answers[1].first);
  EXPECT_NE(answers[1].second.find("`strength`"), std::string::npos);
}

}  // namespace
}  // namespace trovix

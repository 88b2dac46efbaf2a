/*
 * Follows presets through load, save, delete, rename and reveal. Built-in presets are fixed, while
 * the user's live in presets.json together with the name of the current one; a user preset may
 * share a built-in name and then wins when loaded. Loading replaces the live mapping, saves it and
 * resets the engine's toggles, while saving copies the live mapping into the file and leaves the
 * engine alone. Save, delete and rename reply with the full list.
 */
#include "lib/preset_commands.h"
#include "platform/launcher.h"

#include <fstream>

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace trovix {
namespace {

// Turns the entries into the same compact JSON the commands reply with, so a comparison covers
// order and flags as well as names.
std::string list_text(std::vector<PresetEntry> entries) { return to_compact_json(preset_entries_to_json(entries)); }

// The flag marks a built-in preset. Lists start with these three in this order, and the user's
// presets follow.
const std::vector<PresetEntry> BUILTINS{{"MIDI Default", true}, {"MIDI Notes", true}, {"MIDI Drums", true}};

std::vector<PresetEntry> builtins_and(std::vector<PresetEntry> users) {
  auto all = BUILTINS;
  all.insert(all.end(), users.begin(), users.end());
  return all;
}

TEST(PresetCommands, LoadBuiltInMakesItCurrentAndResetsToggles) {
  CommandFixture f;
  EXPECT_EQ(f.reply("current_preset"), "null");
  EXPECT_EQ(f.reply("load_preset", json(R"({"name": "MIDI Drums"})")), compact(midi_drums_mapping()));
  EXPECT_EQ(*f.mapping->snapshot(), midi_drums_mapping());
  EXPECT_EQ(f.file("mapping.json"), mapping_to_json_pretty(midi_drums_mapping()));
  EXPECT_EQ(f.reply("current_preset"), R"("MIDI Drums")");
  const auto messages = f.engine_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<engine_message::ResetToggles>(messages[0]));
}

TEST(PresetCommands, LoadUnknownNameChangesNothing) {
  CommandFixture f;
  // Names are case-sensitive, so "midi drums" matches nothing. The reply is then the mapping
  // already in use, not an error.
  EXPECT_EQ(f.reply("load_preset", json(R"({"name": "midi drums"})")), compact(midi_notes_mapping()));
  EXPECT_TRUE(f.files().empty());
  EXPECT_TRUE(f.engine_messages().empty());
}

TEST(PresetCommands, SaveShadowsABuiltInAndLaterCommandsUseIt) {
  CommandFixture f;
  // Makes the live mapping differ from the built-in "MIDI Notes", so the load below shows which of
  // the two was taken.
  f.mapping->lock().value()->global_controls = {"cross"};
  const Mapping mine = *f.mapping->snapshot();
  // Saving into a configuration folder that does not exist yet creates it.
  std::filesystem::remove_all(f.folder);
  EXPECT_EQ(f.reply("save_preset", json(R"({"name": "MIDI Notes"})")),
            list_text(builtins_and({{"MIDI Notes", false}})));
  EXPECT_EQ(f.reply("current_preset"), R"("MIDI Notes")");
  EXPECT_TRUE(f.engine_messages().empty());

  // Undoes the edit in the live mapping. The load can then give back "cross" only from the saved
  // preset.
  f.mapping->lock().value()->global_controls.clear();
  EXPECT_EQ(f.reply("load_preset", json(R"({"name": "MIDI Notes"})")), compact(mine));
}

TEST(PresetCommands, DeleteAndRename) {
  CommandFixture f;
  f.reply("save_preset", json(R"({"name": "b"})"));
  f.reply("save_preset", json(R"({"name": "a"})"));
  EXPECT_EQ(f.reply("delete_preset", json(R"({"name": "a"})")), list_text(builtins_and({{"b", false}})));
  // Saving "a" last had made it current, so deleting it leaves no current preset, although "b"
  // still exists.
  EXPECT_EQ(f.reply("current_preset"), "null");

  const auto unchanged = f.file("presets.json");
  // Three renames that must change nothing: to a name of white space alone (U+3000 is the
  // ideographic space), from a preset that does not exist, and from a built-in one. Each still
  // replies with the list.
  for (auto args : {R"({"old": "b", "new": " \u3000 "})", R"({"old": "missing", "new": "c"})",
                    R"({"old": "MIDI Drums", "new": "c"})"}) {
    EXPECT_EQ(f.reply("rename_preset", json(args)), list_text(builtins_and({{"b", false}}))) << args;
    EXPECT_EQ(f.file("presets.json"), unchanged) << args;
  }
  // White space is ignored just for the check for an empty name; a name with other characters
  // keeps its spaces, so " c " is stored as given.
  EXPECT_EQ(f.reply("rename_preset", json(R"({"old": "b", "new": " c "})")), list_text(builtins_and({{" c ", false}})));
}

// An unreadable presets.json is kept aside before any command replaces it.
TEST(PresetCommands, UnreadablePresetsAreKeptAside) {
  // JSON cut off in the middle, with a preset name in it that must not show up in a later list.
  const std::string garbage = "{\"presets\": {\"mine\": ";
  struct Case {
    std::string_view command, args;
  };
  const Case cases[] = {
      {"save_preset", R"({"name": "new"})"},
      {"delete_preset", R"({"name": "mine"})"},
      {"rename_preset", R"({"old": "mine", "new": "yours"})"},
      {"load_preset", R"({"name": "MIDI Drums"})"},
  };
  for (const auto& c : cases) {
    CommandFixture f;
    std::ofstream(f.folder / "presets.json") << garbage;
    const auto list = f.reply(c.command, json(c.args));
    const auto files = f.files();
    // The text may survive in either place: moved to the ".bad" file, or still in presets.json if
    // the command did not replace it. If neither file exists, at() throws and the test fails.
    const bool kept = (files.contains("presets.json.bad") && files.at("presets.json.bad") == garbage) ||
                      files.at("presets.json") == garbage;
    EXPECT_TRUE(kept) << c.command;
    if (c.command == "load_preset") {
      EXPECT_EQ(f.reply("current_preset"), R"("MIDI Drums")");
    } else {
      EXPECT_EQ(list.find(R"("name":"mine")"), std::string::npos) << c.command;
    }
  }
}

TEST(PresetCommands, RevealShowsTheFileOrElseTheFolder) {
  CommandFixture f;
  std::vector<std::vector<std::string>> started;
  // Stands in for starting a program: it notes the arguments and reports success, so no file
  // manager opens.
  const ProgramStarter record = [&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return Status{};
  };
  reveal_preset(f.mapping_path, record);
  f.reply("save_preset", json(R"({"name": "x"})"));
  reveal_preset(f.mapping_path, record);
  // A starter that fails changes nothing either.
  reveal_preset(f.mapping_path, [](const auto&) { return Status(make_error("no file manager")); });
  // The first call came before presets.json existed and shows the folder, the second came after a
  // save and shows the file. The failing starter records nothing, so the count stays at two.
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], show_folder_command(f.folder));
  EXPECT_EQ(started[1], show_file_command(f.folder / "presets.json"));
  // A bare file name has no parent folder, so the path itself comes back instead of an empty one.
  EXPECT_EQ(configuration_folder_of("mapping.json"), std::filesystem::path("mapping.json"));
}

}  // namespace
}  // namespace trovix

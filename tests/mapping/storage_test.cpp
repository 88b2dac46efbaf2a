/*
 * Saves, loads and edits a mapping, user presets and settings in a temporary folder, then compares
 * the loaded values and often the exact file text. Calls for presets and settings also take the
 * mapping path and use the files beside it. Loading turns a missing or unreadable file into
 * defaults, which could hide a broken save, so several tests read the raw text too. The rename
 * rules work purely in memory. The last test forks a child that saves until it is killed, then
 * inspects what is on disk.
 */
#include "mapping/storage.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/files.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {
namespace fs = std::filesystem;

// A mapping that differs from its neighbours in content and in length.
Mapping numbered(int i) {
  // The version is i and i % 5 extra controls are added: numbered(7) gets extra_0 and extra_1,
  // numbered(5) gets none. A mix of two neighbouring saves therefore equals neither.
  Mapping m = midi_notes_mapping();
  m.version = static_cast<std::uint32_t>(i);
  for (int k = 0; k < i % 5; ++k) m.set_global_control("extra_" + std::to_string(k), true);
  return m;
}

// Keeps the list's order and marks built-in entries, so a user preset with a built-in's name can
// be told from it.
std::vector<std::string> names_of(const std::vector<PresetEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name + (e.builtin ? " (built in)" : ""));
  return names;
}

std::string file_text(const fs::path& path) { return read_file(path).value_or("<missing>"); }

// What a preset command does: presets.json read once, changed in memory, saved once.
template <class Change>
Status change_presets(const fs::path& mapping_path, Change change) {
  PresetsFile file(mapping_path);
  // Whatever the change returns is dropped and the save follows regardless; the returned Status
  // speaks for the save alone.
  change(file.user);
  return file.save();
}

Status store_preset(const fs::path& mapping_path, std::string_view name, const Mapping& mapping) {
  return change_presets(mapping_path, [&](UserPresets& user) { store_preset_in(user, name, mapping); });
}

// Members are initialised in declaration order, so dir must stay first and mapping_path ahead of
// the two paths derived from it. The config/trovix folder is not made here, which lets tests check
// that saving creates it.
class Storage : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path mapping_path = dir.path() / "config" / "trovix" / "mapping.json";
  fs::path presets_path = sibling_path(mapping_path, "presets.json");
  fs::path settings_path = sibling_path(mapping_path, "settings.json");

  // A failed ASSERT leaves just this helper, not the test that called it; the failure is still
  // recorded.
  void write(const fs::path& path, std::string_view text) {
    ASSERT_TRUE(create_parent_folders(path));
    ASSERT_TRUE(write_file_atomic(path, text));
  }
};

TEST_F(Storage, MappingFileSavesCreateTheFolderAndLoadsFallBackToDefaults) {
  EXPECT_EQ(load_mapping(mapping_path), default_mapping());
  ASSERT_TRUE(save_mapping(mapping_path, midi_drums_mapping()));
  EXPECT_EQ(file_text(mapping_path), mapping_to_json_pretty(midi_drums_mapping()));
  EXPECT_EQ(load_mapping(mapping_path), midi_drums_mapping());

  const std::string whole = mapping_to_json_pretty(midi_drums_mapping());
  // In order: JSON cut in half, bytes that are not UTF-8, an object without the mapping's fields,
  // a complete document with a stray brace after it, and an empty file.
  for (const std::string& bad : {whole.substr(0, whole.size() / 2), std::string("\xFF\xFE{}"), std::string("{}"),
                                whole + "\n}", std::string()}) {
    write(mapping_path, bad);
    EXPECT_EQ(load_mapping(mapping_path), default_mapping()) << bad.substr(0, 20);
    EXPECT_EQ(file_text(mapping_path), bad);  // loading leaves the file as it is
  }

  // A folder that cannot be made is an error, and nothing is written.
  write(dir.path() / "file", "x");
  EXPECT_FALSE(save_mapping(dir.path() / "file" / "mapping.json", default_mapping()));
  EXPECT_FALSE(save_settings(dir.path() / "file" / "mapping.json", Settings{}));
}

TEST_F(Storage, PresetSavesCreateTheFolderToo) {
  ASSERT_FALSE(fs::exists(mapping_path.parent_path()));
  ASSERT_TRUE(set_current_preset(mapping_path, "MIDI Notes"));
  EXPECT_EQ(load_user_presets(mapping_path).current, "MIDI Notes");
  // Choosing a current preset writes presets.json alone.
  EXPECT_FALSE(fs::exists(mapping_path));
}

TEST_F(Storage, PresetsFileReading) {
  const std::string m2 = mapping_to_json_compact(numbered(2));
  const std::string m3 = mapping_to_json_compact(numbered(3));
  struct Case {
    std::string text;
    std::vector<std::string> names;
    std::optional<std::string> current;
  };
  // The file is read as a whole: the incomplete preset b also costs the good preset a and the
  // current name. A current name that matches no preset, such as zzz, is kept as read. The last
  // case gives the fields by position, presets first.
  const Case cases[] = {
      {R"({"current":"a"})", {}, std::nullopt},
      {R"({"presets":{}})", {}, std::nullopt},
      {R"({"presets":{},"current":null})", {}, std::nullopt},
      {R"({"presets":{"a":)" + m2 + R"(},"current":"zzz"})", {"a"}, "zzz"},
      {R"({"presets":{"a":)" + m2 + R"(,"b":{"version":2}},"current":"a"})", {}, std::nullopt},
      {R"({"presets":[],"current":"a"})", {}, std::nullopt},
      {R"([{"a":)" + m2 + R"(}])", {"a"}, std::nullopt},
  };
  for (const auto& c : cases) {
    write(presets_path, c.text);
    const UserPresets p = load_user_presets(mapping_path);
    std::vector<std::string> names;
    for (const auto& [name, mapping] : p.presets) names.push_back(name);
    EXPECT_EQ(names, c.names) << c.text.substr(0, 40);
    EXPECT_EQ(p.current, c.current) << c.text.substr(0, 40);
  }

  // A name given twice: the later entry wins.
  write(presets_path, R"({"presets":{"a":)" + m2 + R"(,"a":)" + m3 + "}}");
  EXPECT_EQ(load_user_presets(mapping_path).presets.at("a"), numbered(3));
}

TEST_F(Storage, PresetListSortsUserNamesByUtf8Bytes) {
  // The names are stored out of order. Byte order puts B (0x42) before a (0x61), and 0xC3 after
  // both; comparing bytes as signed values would move that name to the front.
  for (const char* name : {"b", "\xC3\xA9", "B", "a", ""}) ASSERT_TRUE(store_preset(mapping_path, name, numbered(1)));
  // Built-ins come first in an order of their own, which is not alphabetical; sorting applies to
  // the user names after them.
  EXPECT_EQ(names_of(list_preset_entries(mapping_path)),
            (std::vector<std::string>{"MIDI Default (built in)", "MIDI Notes (built in)", "MIDI Drums (built in)", "",
                                      "B", "a", "b", "\xC3\xA9"}));
  EXPECT_EQ(load_user_presets(mapping_path).current, std::nullopt);  // storing does not make current
  EXPECT_EQ(to_compact_json(preset_entries_to_json({{"MIDI Notes", true}, {"x", false}})),
            R"([{"name":"MIDI Notes","builtin":true},{"name":"x","builtin":false}])");
}

TEST_F(Storage, UserPresetShadowsTheBuiltInOfItsExactName) {
  EXPECT_EQ(find_preset(mapping_path, "MIDI Notes"), midi_notes_mapping());
  ASSERT_TRUE(store_preset(mapping_path, "MIDI Notes", numbered(7)));
  EXPECT_EQ(find_preset(mapping_path, "MIDI Notes"), numbered(7));
  EXPECT_EQ(find_preset(mapping_path, "MIDI Drums"), midi_drums_mapping());
  EXPECT_EQ(find_preset(mapping_path, "MIDI notes"), std::nullopt);
  EXPECT_EQ(find_preset(mapping_path, "MIDI Notes "), std::nullopt);
  // Shadowing affects lookup, not listing: both presets of that name appear.
  EXPECT_EQ(names_of(list_preset_entries(mapping_path)),
            (std::vector<std::string>{"MIDI Default (built in)", "MIDI Notes (built in)", "MIDI Drums (built in)",
                                      "MIDI Notes"}));
}

TEST_F(Storage, RenameRules) {
  UserPresets start;
  start.presets = {{"a", numbered(1)}, {"b", numbered(2)}};
  start.current = "a";

  const std::pair<const char*, const char*> refused[] = {
      {"a", ""}, {"a", "  "}, {"a", "\xE3\x80\x80\t\n"},  // blank, also by Unicode White_Space
      {"a", "b"}, {"a", "a"},                                // taken, also by itself
      {"missing", "c"}, {"MIDI Notes", "c"},                 // no such user preset
  };
  // One copy goes through all the refusals, so a refused rename that altered anything shows up in
  // the comparison with start.
  UserPresets after = start;
  for (const auto& [from, to] : refused) {
    EXPECT_FALSE(rename_preset_in(after, from, to));
    EXPECT_EQ(after, start) << from << " -> '" << to << "'";
  }

  // Blank names are refused, but a name with other characters keeps its outer spaces. The current
  // name follows the renamed preset.
  ASSERT_TRUE(rename_preset_in(after, "a", " c "));
  EXPECT_EQ(after.current, " c ");
  EXPECT_EQ(after.presets.at(" c "), numbered(1));
  EXPECT_EQ(after.presets.count("a") + after.presets.count("c"), 0u);

  // Names that differ in case are different names, so b to B is not refused as taken. Since b is
  // not current, the current name stays.
  ASSERT_TRUE(rename_preset_in(after, "b", "B"));
  EXPECT_EQ(after.current, " c ");
  EXPECT_EQ(after.presets.at("B"), numbered(2));
}

TEST_F(Storage, RemoveAndCurrent) {
  ASSERT_TRUE(store_preset(mapping_path, "a", numbered(1)));
  ASSERT_TRUE(set_current_preset(mapping_path, "a"));
  ASSERT_TRUE(change_presets(mapping_path, [](UserPresets& user) { remove_preset_in(user, "a"); }));
  // Removing the current preset clears the current name as well, leaving the same value as an
  // empty file set.
  EXPECT_EQ(load_user_presets(mapping_path), UserPresets{});

  // Removing what is not there still saves: the hand-written compact file comes back pretty.
  UserPresets one;
  one.presets = {{"x", numbered(1)}};
  one.current = "MIDI Drums";
  write(presets_path, to_compact_json(user_presets_to_json(one)));
  ASSERT_TRUE(change_presets(mapping_path, [](UserPresets& user) { remove_preset_in(user, "MIDI Drums"); }));
  // MIDI Drums is no user preset, yet removing it clears the current name that pointed to it;
  // preset x stays.
  EXPECT_EQ(file_text(presets_path), to_pretty_json(user_presets_to_json(UserPresets{one.presets, std::nullopt})));

  ASSERT_TRUE(set_current_preset(mapping_path, "x"));
  // An empty name means no current preset and is written as null.
  ASSERT_TRUE(set_current_preset(mapping_path, ""));
  EXPECT_NE(file_text(presets_path).find("\n  \"current\": null\n}"), std::string::npos);
}

TEST_F(Storage, SettingsDefaultsAndOneBadFieldSpoilsAll) {
  EXPECT_EQ(load_settings(mapping_path), Settings{});
  ASSERT_TRUE(save_settings(mapping_path, Settings{}));
  EXPECT_EQ(file_text(settings_path),
            "{\n  \"midi_port\": null,\n  \"debug\": false,\n  \"note_naming\": \"auto\",\n  \"detected_daw\": null\n}");

  const Settings chosen{"loopMIDI Port 1", true, NoteNaming::C4, "Ableton Live"};
  ASSERT_TRUE(save_settings(mapping_path, chosen));
  EXPECT_EQ(load_settings(mapping_path), chosen);

  struct Case {
    const char* text;
    Settings expected;
  };
  // Missing fields take their defaults and unknown ones are ignored, but a null or mistyped
  // note_naming, a wrong type or a repeated key discards the good midi_port too. Note names are
  // lower case in the file, so "C4" is refused. The array form fills fields by position and leaves
  // the rest at their defaults.
  const Case cases[] = {
      {"{}", Settings{}},
      {R"({"note_naming":{"c5":null},"unknown":1})", Settings{std::nullopt, false, NoteNaming::C5, std::nullopt}},
      {R"(["p",true])", Settings{"p", true, NoteNaming::Auto, std::nullopt}},
      {R"({"midi_port":"p","debug":true,"note_naming":null})", Settings{}},
      {R"({"midi_port":"p","debug":"yes"})", Settings{}},
      {R"({"midi_port":"p","note_naming":"C4"})", Settings{}},
      {R"({"midi_port":"p","midi_port":"q"})", Settings{}},
  };
  for (const auto& c : cases) {
    write(settings_path, c.text);
    EXPECT_EQ(load_settings(mapping_path), c.expected) << c.text;
  }
}

// Each file that does not read is kept as "<name>.bad" by the next save, which loses nothing
// else; a file that reads is simply replaced.
TEST_F(Storage, UnreadableFileIsKeptAsideBeforeTheNextSave) {
  const std::string bad_presets = R"({"presets":{"mine":{"version":-1}},"current":"mine"})";
  const std::string bad_mapping = mapping_to_json_pretty(numbered(4)).substr(0, 300);
  const std::string bad_settings = R"({"debug":1})";
  struct Case {
    fs::path file;
    std::string bad;
    std::function<Status()> save;
  };
  const Case cases[] = {
      {presets_path, bad_presets, [&] { return store_preset(mapping_path, "new", numbered(5)); }},
      {mapping_path, bad_mapping, [&] { return save_mapping(mapping_path, numbered(5)); }},
      {settings_path, bad_settings, [&] { return save_settings(mapping_path, Settings{"p", true, NoteNaming::C3, {}}); }},
  };
  for (const auto& c : cases) {
    // Clears the .bad copy and the changed files of the previous case.
    fs::remove_all(mapping_path.parent_path());
    ASSERT_TRUE(save_mapping(mapping_path, numbered(1)));
    ASSERT_TRUE(store_preset(mapping_path, "kept", numbered(2)));
    ASSERT_TRUE(save_settings(mapping_path, Settings{"port", false, NoteNaming::Auto, {}}));
    // Taken before the bad text is written, so the two files not under test can be compared byte
    // for byte after the save.
    std::map<fs::path, std::string> before;
    for (const auto& f : {mapping_path, presets_path, settings_path}) before[f] = file_text(f);

    write(c.file, c.bad);
    ASSERT_TRUE(c.save()) << c.file;
    fs::path aside = c.file;
    // Appends to the full name, giving for example presets.json.bad; the /= operator would make a
    // path inside the file instead.
    aside += ".bad";
    EXPECT_EQ(file_text(aside), c.bad);
    for (const auto& f : {mapping_path, presets_path, settings_path}) {
      if (f == c.file) continue;
      EXPECT_EQ(file_text(f), before[f]) << f;
    }

    ASSERT_TRUE(c.save());  // now readable: replaced, and the kept copy stays as it was
    EXPECT_EQ(file_text(aside), c.bad);
  }
}

// A process killed during a loop of saves leaves mapping.json holding the last finished save or
// the one under way, never a file that reads as the defaults.
TEST_F(Storage, KilledSaveLoopLeavesTheLastOrNextMapping) {
  int next = 1;
  for (int round = 0; round < 6; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // Has no end of its own: the child runs until the parent kills it or a save or write fails.
      // It leaves by _exit, so the fixture's clean-up does not run in the child and delete the
      // folder.
      for (int i = next;; ++i) {
        if (!save_mapping(mapping_path, numbered(i))) ::_exit(1);
        // Reported after the save has returned, so a number in the pipe stands for a finished
        // save. An int is far below the pipe's atomic write size and arrives whole.
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(1);
      }
    }
    ::close(fds[1]);

    // Let the child finish a few saves, a different number each round, then kill it.
    const int wanted = next + 3 + round * 7;
    int last = next - 1;
    while (last < wanted) {
      pollfd p{fds[0], POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 60'000), 1) << "the child stopped saving";
      ASSERT_EQ(::read(fds[0], &last, sizeof last), static_cast<ssize_t>(sizeof last));
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Fails if the child had already left by itself after a failed save.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Collects reports sent between the last poll and the kill. Both write ends are closed by now,
    // so the read returns 0 once the pipe is empty instead of blocking.
    for (int i; ::read(fds[0], &i, sizeof i) == static_cast<ssize_t>(sizeof i);) last = i;
    ::close(fds[0]);

    const auto text = read_file(mapping_path);
    ASSERT_TRUE(text);
    // Parsed directly, because load_mapping would turn a torn file into the defaults and hide the
    // reason.
    const auto loaded = mapping_from_json(*text);
    ASSERT_TRUE(loaded) << "round " << round << ": " << loaded.error();
    // The kill can land after a save but before its report, or within the next save, so last + 1
    // is also right.
    EXPECT_TRUE(*loaded == numbered(last) || *loaded == numbered(last + 1))
        << "round " << round << ": version " << loaded->version << ", last finished save " << last;
    EXPECT_FALSE(fs::exists(sibling_path(mapping_path, "mapping.json.bad")));
    // Skips last + 1, which may already be on disk: after last = 9 the next child starts at 11.
    next = last + 2;
  }
}

}  // namespace
}  // namespace trovix

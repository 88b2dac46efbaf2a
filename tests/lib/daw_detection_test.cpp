/*
 * Works upward through DAW detection: matching process names against a table, turning settings
 * into the note-naming JSON, the polling loop that stores and announces a find, the thread around
 * that loop, and the commands that read and set the mode. The loop takes its process lister and
 * its pause as functions, so a test can feed it lists and end it without real waiting. Settings
 * sit in a shared record that loop and commands lock; once that record is poisoned they store
 * nothing and fall back to defaults.
 */
#include "lib/daw_detection.h"

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "platform/processes.h"
#include "support/named_process.h"
#include "support/recording_sink.h"

namespace trovix {
namespace {

TEST(DawDetection, KnownDawTable) {
  struct Case {
    std::vector<std::string> processes;
    std::optional<std::string_view> daw;
  };
  // Short names such as "FL" must equal the whole process name once case, outer white space and
  // ".exe" are gone, so "flute" finds nothing. Longer names match anywhere inside, which is why
  // "treasonous.sh" counts as Reason. U+212A is the Kelvin sign, whose lower case is a plain "k";
  // a name holding it must not stop the search from reaching "ProTools" behind it.
  const Case cases[] = {
      {{"FL64.exe"}, "FL Studio"},
      {{"fl.exe"}, "FL Studio"},
      {{"FL.EXE"}, "FL Studio"},
      {{"FL"}, "FL Studio"},
      {{" \u00a0FL\t"}, "FL Studio"},  // trimmed before the exact match
      {{"flute"}, std::nullopt},
      {{"Live.exe"}, "Ableton Live"},
      {{"Ableton Live 12 Suite.exe"}, "Ableton Live"},
      {{"LiveCapture.exe"}, std::nullopt},
      {{"PropellerheadREASON"}, "Reason"},
      {{"treasonous.sh"}, "Reason"},
      {{"\u212Aitchen", "ProTools"}, "Pro Tools"},
      {{"REAPER", "FL Studio 2024"}, "FL Studio"},  // table order wins, not process order
      {{"reaper.exe"}, "REAPER"},
      {{"Bitwig Studio", "cubase13"}, "Bitwig Studio"},
      {{"bash", "systemd"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const DawEntry* found = detect_daw(c.processes);
    // An empty process list has no first name to print, so the message falls back to an empty
    // string.
    ASSERT_EQ(found != nullptr, c.daw.has_value()) << (c.processes.empty() ? "" : c.processes[0]);
    if (found) {
      EXPECT_EQ(found->name, *c.daw);
    }
  }
  // The loop's ASSERT has already ended the test if "FL64.exe" found nothing, so the pointer is
  // not null here.
  EXPECT_EQ(detect_daw(std::vector<std::string>{"FL64.exe"})->middle_c, MiddleC::C5);
}

TEST(DawDetection, RealProcessUnderADawNameIsFound) {
  NamedProcess daw("Ableton Live 12 Suite.exe");
  // Stops here if the process did not start, so a launch problem is not reported as a failed
  // match.
  ASSERT_TRUE(daw.started());
  const DawEntry* found = detect_daw(running_process_names());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "Ableton Live");
}

TEST(DawDetection, NoteNamingInfo) {
  struct Case {
    NoteNaming mode;
    std::optional<std::string> stored;
    std::string_view json;
  };
  // In auto mode the stored DAW decides middle C, and c3 is the fallback. A fixed mode overrides
  // the DAW's octave but still reports the DAW: c4 with FL Studio gives c4, not c5. The stored
  // name must equal a table name exactly, so "reaper" is reported as null.
  const Case cases[] = {
      {NoteNaming::Auto, std::nullopt, R"({"mode":"auto","detected_daw":null,"middle_c":"c3"})"},
      {NoteNaming::Auto, "REAPER", R"({"mode":"auto","detected_daw":"REAPER","middle_c":"c4"})"},
      {NoteNaming::Auto, "FL Studio", R"({"mode":"auto","detected_daw":"FL Studio","middle_c":"c5"})"},
      {NoteNaming::C4, "FL Studio", R"({"mode":"c4","detected_daw":"FL Studio","middle_c":"c4"})"},
      {NoteNaming::Auto, "reaper", R"({"mode":"auto","detected_daw":null,"middle_c":"c3"})"},
      {NoteNaming::C5, "Someone's DAW", R"({"mode":"c5","detected_daw":null,"middle_c":"c5"})"},
  };
  for (const auto& c : cases) {
    Settings s;
    s.note_naming = c.mode;
    s.detected_daw = c.stored;
    EXPECT_EQ(to_compact_json(note_naming_info_json(note_naming_info(s))), c.json);
  }
}

TEST(DawDetection, LoopStoresAndAnnouncesOnlyChanges) {
  TempDir dir;
  const auto mapping_path = dir.path() / "mapping.json";
  auto settings = make_shared_record(Settings{});
  RecordingEventSink sink;
  // Each pass sees the next process list; the sleeps tell where the passes end.
  const std::vector<std::vector<std::string>> passes{
      {"bash"}, {"reaper"}, {"REAPER"}, {"FL64.exe", "reaper"}, {"bash"}};
  // The pause function advances this index, so the lister returns the same list for the whole of
  // one pass.
  std::size_t pass = 0;
  std::vector<std::string> after_pass;  // settings.json after each pass
  DawDetectionIo io{
      [&] { return passes[pass]; },
      [&](std::chrono::milliseconds pause) {
        EXPECT_EQ(pause, std::chrono::seconds(10));
        after_pass.push_back(read_file(dir.path() / "settings.json").value_or("<missing>"));
        // Leaving auto mode is what ends the loop. It happens in the fifth pause, before the
        // lister could be asked for passes[5], which does not exist. Taking the lock here relies
        // on the loop not holding it while it pauses.
        if (++pass == passes.size()) settings->lock().value()->note_naming = NoteNaming::C3;
      }};
  daw_detection_loop(sink, mapping_path, settings, io);

  ASSERT_EQ(pass, passes.size());
  // Five passes give two events. "bash" finds nothing, "reaper" announces REAPER, "REAPER" is the
  // same entry again, "FL64.exe" beats "reaper" by table order, and the last "bash" leaves the
  // stored DAW alone.
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{
                             R"(note-naming {"mode":"auto","detected_daw":"REAPER","middle_c":"c4"})",
                             R"(note-naming {"mode":"auto","detected_daw":"FL Studio","middle_c":"c5"})"}));
  EXPECT_EQ(after_pass[0], "<missing>");
  EXPECT_EQ(load_settings(mapping_path).detected_daw, "FL Studio");
  // The DAW stays stored when it stops running.
  EXPECT_EQ(after_pass[4], after_pass[3]);
}

TEST(DawDetection, LoopEndsAtOnceOutsideAutoOrWhenPoisoned) {
  RecordingEventSink sink;
  // Counts calls to the lister. Zero at the end shows that the mode and the poisoning are checked
  // before processes are listed; as the pause does nothing, a loop that failed to end would spin.
  int lists = 0;
  DawDetectionIo io{[&] {
                      ++lists;
                      return std::vector<std::string>{"reaper"};
                    },
                    [](auto) {}};
  Settings c4;
  c4.note_naming = NoteNaming::C4;
  auto manual = make_shared_record(c4);
  daw_detection_loop(sink, "/nonexistent/mapping.json", manual, io);
  auto poisoned = make_shared_record(Settings{});
  poisoned->poison();
  daw_detection_loop(sink, "/nonexistent/mapping.json", poisoned, io);
  EXPECT_EQ(lists, 0);
  EXPECT_TRUE(sink.events().empty());
  EXPECT_FALSE(store_detected_daw("/nonexistent/mapping.json", *poisoned, KNOWN_DAWS[0]));
}

TEST(DawDetection, AStopRequestCutsTheWaitBetweenPassesShort) {
  TempDir dir;
  auto settings = make_shared_record(Settings{});  // "auto": the loop would pass again in 10 s
  auto thread = start_daw_detection(std::make_shared<RecordingEventSink>(), dir.path() / "mapping.json", settings);
  ASSERT_TRUE(thread) << thread.error();
  const auto asked = std::chrono::steady_clock::now();
  // The 60 seconds are just a generous bound for the join. The proof is the next check: stopping
  // took less than one interval, so the pause was interrupted rather than slept through.
  EXPECT_TRUE(thread->stop_and_join(std::chrono::seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, DAW_DETECTION_INTERVAL);
}

TEST(DawDetection, NoteNamingCommands) {
  CommandFixture f;
  f.settings->lock().value()->detected_daw = "FL Studio";
  EXPECT_EQ(f.reply("get_note_naming"), R"({"mode":"auto","detected_daw":"FL Studio","middle_c":"c5"})");
  EXPECT_EQ(f.reply("set_note_naming", json(R"({"mode": "c4"})")),
            R"({"mode":"c4","detected_daw":"FL Studio","middle_c":"c4"})");
  EXPECT_EQ(load_settings(f.mapping_path).note_naming, NoteNaming::C4);
  // With the settings poisoned, both commands still answer, but with the defaults. The request for
  // c5 is dropped, and the file keeps the c4 saved before.
  f.settings->poison();
  EXPECT_EQ(f.reply("get_note_naming"), R"({"mode":"auto","detected_daw":null,"middle_c":"c3"})");
  EXPECT_EQ(f.reply("set_note_naming", json(R"({"mode": "c5"})")),
            R"({"mode":"auto","detected_daw":null,"middle_c":"c3"})");
  EXPECT_EQ(load_settings(f.mapping_path).note_naming, NoteNaming::C4);
}

}  // namespace
}  // namespace trovix

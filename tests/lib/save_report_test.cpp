// Failed saves reach the user once, on the page's engine notice, while the commands answer as
// before; the notice goes when the files can be written again.

#include "lib/save_report.h"

#include <gtest/gtest.h>

#include <fstream>

#include "command_fixture.h"
#include "core/log.h"
#include "engine/events.h"

namespace trovix {
namespace {

const Status FAILED = make_error("cannot write mapping.json: Read-only file system");

// The messages of the engine notices the page got.
std::vector<std::string> notices(const RecordingEventSink& page) {
  std::vector<std::string> out;
  for (const auto& event : page.events())
    if (event.name == "engine-notice") out.push_back(event.payload["message"].get<std::string>());
  return out;
}

TEST(SaveReport, TellsOnceUntilEveryFailedFileIsWrittenAgainThenShowsWhatWasThere) {
  auto page = std::make_shared<RecordingEventSink>();
  SaveReport report(page);
  std::vector<std::string> logged;
  const LogSink previous = set_log_sink([&](std::string_view line) { logged.emplace_back(line); });

  report.emit("engine-notice", engine_notice_json("MIDI output unavailable, input-only: none"));
  report.saved("mapping.json", FAILED);
  report.saved("presets.json", make_error("disk full"));
  report.saved("mapping.json", FAILED);
  report.saved("mapping.json", {});  // presets.json still fails: the notice stays
  report.emit_text("pad-input", R"({"control":"cross","value":1.0,"pressed":true})");
  report.saved("presets.json", {});
  report.saved("settings.json", {});  // never failed: nothing to take back
  set_log_sink(previous);

  EXPECT_EQ(notices(*page), (std::vector<std::string>{
                                "MIDI output unavailable, input-only: none",
                                "Changes cannot be saved: cannot write mapping.json: Read-only file system",
                                "MIDI output unavailable, input-only: none",
                            }));
  EXPECT_EQ(page->events().size(), 4u) << "other events pass through";
  EXPECT_EQ(logged, (std::vector<std::string>{"mapping.json not saved: cannot write mapping.json: Read-only file system",
                                              "presets.json not saved: disk full",
                                              "mapping.json not saved: cannot write mapping.json: Read-only file system"}));
}

TEST(SaveReport, TellsAgainWhenAnotherNoticeTookItsPlace) {
  auto page = std::make_shared<RecordingEventSink>();
  SaveReport report(page);
  const LogSink previous = set_log_sink([](std::string_view) {});
  report.saved("mapping.json", FAILED);
  report.emit_text("engine-notice", R"({"level":"warn","message":"SDL unavailable: no"})");
  report.saved("mapping.json", FAILED);
  report.saved("mapping.json", FAILED);
  report.saved("mapping.json", {});
  set_log_sink(previous);
  const std::string told = "Changes cannot be saved: cannot write mapping.json: Read-only file system";
  EXPECT_EQ(notices(*page), (std::vector<std::string>{told, "SDL unavailable: no", told, "SDL unavailable: no"}));
}

// The output's notice taken back (it connected again): it goes from the page, or, while the
// save notice covers it, it does not come back when that one goes.
TEST(SaveReport, ANoticeTakenBackStaysGone) {
  auto page = std::make_shared<RecordingEventSink>();
  SaveReport report(page);
  const LogSink previous = set_log_sink([](std::string_view) {});
  const std::string lost = "MIDI output lost \xE2\x80\x94 reconnecting: MIDI port \"Synth\" was lost.";
  const std::string told = "Changes cannot be saved: cannot write mapping.json: Read-only file system";
  report.emit("engine-notice", engine_notice_json(lost));
  report.emit("engine-notice", engine_notice_json(""));
  report.saved("mapping.json", FAILED);
  report.saved("mapping.json", {});
  EXPECT_EQ(notices(*page), (std::vector<std::string>{lost, "", told, ""}));

  // Taken back while the save notice covers it: the save notice stays up, and when it goes,
  // the page shows nothing.
  report.emit("engine-notice", engine_notice_json(lost));
  report.saved("mapping.json", FAILED);
  report.emit("engine-notice", engine_notice_json(""));
  EXPECT_EQ(notices(*page).back(), told);
  report.saved("mapping.json", {});
  set_log_sink(previous);
  EXPECT_EQ(notices(*page), (std::vector<std::string>{lost, "", told, "", lost, told, ""}));
}

TEST(SaveReport, CommandsAnswerAsBeforeAndThePageHearsOnceThatNothingIsSaved) {
  CommandFixture f;
  const LogSink previous = set_log_sink([](std::string_view) {});
  // The configuration folder is a file.
  std::filesystem::remove_all(f.folder);
  std::ofstream(f.folder) << "not a folder";

  const auto reply = f.reply("set_layer_rumble", json(R"({"layer": "base", "rumble": "double"})"));
  EXPECT_NE(reply.find(R"("rumble":"double")"), std::string::npos);
  f.reply("load_preset", json(R"({"name": "MIDI Drums"})"));
  f.reply("save_preset", json(R"({"name": "Mine"})"));
  f.reply("set_debug", json(R"({"on": true})"));
  f.reply("set_midi_port", json(R"({"port": "Synth"})"));
  f.reply("set_note_naming", json(R"({"mode": "c4"})"));
  ASSERT_EQ(notices(*f.page).size(), 1u);
  EXPECT_TRUE(notices(*f.page)[0].starts_with(SAVE_FAILED_NOTICE)) << notices(*f.page)[0];
  EXPECT_NE(notices(*f.page)[0].find(f.folder.string()), std::string::npos) << "the reason names the folder";

  // Writable again: the next saves of the failed files take the notice back.
  std::filesystem::remove(f.folder);
  for (auto [command, args] : {std::pair{"set_debug", R"({"on": false})"}, {"save_preset", R"({"name": "Mine"})"},
                               {"reset_mapping", "{}"}})
    f.reply(command, json(args));
  set_log_sink(previous);
  EXPECT_EQ(notices(*f.page).size(), 2u);
  EXPECT_EQ(notices(*f.page).back(), "");
}

}  // namespace
}  // namespace trovix

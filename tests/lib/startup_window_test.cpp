// The start-up as a person meets it: a fresh configuration folder, the window on a virtual X
// server, the page talking through the real bridge, then the window closed.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/files.h"
#include "lib/startup_probe.h"
#include "mapping/storage.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

fs::path config_folder(const TempDir& home) { return home.path() / "config" / "com.velnorr.trovix"; }

// What a first run leaves: the MIDI Notes preset as mapping.json, named as the current preset.
void expect_first_run_files(const TempDir& home) {
  const auto mapping_path = config_folder(home) / "mapping.json";
  EXPECT_EQ(read_file(mapping_path).value_or(""), to_pretty_json(mapping_to_json(midi_notes_mapping())));
  EXPECT_EQ(load_user_presets(mapping_path), (UserPresets{{}, "MIDI Notes"}));
}

TEST(StartupWindow, FirstRunPageAndCloseWithOneAppClosedUploaded) {
  TempDir home;
  TestServer server;
  fs::create_directories(ARTIFACTS_DIR);
  const std::string shot = ARTIFACTS_DIR "/startup_window.png";
  fs::remove(shot);

  const Json report = run_startup_probe(server, home, shot);
  ASSERT_TRUE(report.is_object() && report.contains("window"))
      << report.dump(2) << read_file(home.path() / "stderr.txt").value_or("");

  const Json& window = report["window"];
  EXPECT_EQ(window["mapped"], true);
  EXPECT_EQ(window["width"], 820);
  EXPECT_EQ(window["height"], 538);
  EXPECT_EQ(window["min"], Json::array({320, 210}));
  EXPECT_EQ(report["shrunk"], Json::array({320, 210}));
  EXPECT_EQ(report["page_done"], true);
  EXPECT_EQ(report["exit_code"], 0) << read_file(home.path() / "stderr.txt").value_or("");
  EXPECT_EQ(report["screenshot"], shot);
  expect_first_run_files(home);

  const auto events = server.batch_events();
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e["event"]);
  // The probe's report comes before the close, and the close comes once, last.
  EXPECT_EQ(names, (std::vector<std::string>{"app_opened", "startup_probe", "app_closed"}));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["properties"]["is_first_open"], true);

  // The page got the mapping and the engine's event through the real bridge, over app://.
  const auto& probe = events[1]["properties"];
  EXPECT_EQ(probe["origin"], "app://trovix");
  EXPECT_EQ(probe["layers"][0], "base");
  EXPECT_EQ(probe["bindings"], midi_notes_mapping().bindings.size());
  EXPECT_NE(probe["asked_layer"], "base");
  EXPECT_EQ(probe["event"], (nlohmann::json{{"layer", probe["asked_layer"]}}));

  std::cout << "first bridge call " << probe["first_call_at"].get<double>() - report["started_at"].get<double>()
            << " ms after start; process tree " << report["memory"].dump() << "\n";
}

// The real page over app:// in the program's window: its inline start-up script passes the
// content-security policy (nothing refused on the page's console, which the program writes to
// its output) and its first call for the mapping reaches the back end.
TEST(StartupWindow, TheRealPageLoadsUnderThePolicyAndAsksForTheMapping) {
  TempDir home;
  fs::create_directories(ARTIFACTS_DIR);
  const auto calls = home.path() / "calls.txt";
  const Json report = run_page_probe(home, ARTIFACTS_DIR "/page_window.png", calls, "list_midi_ports");
  const std::string output = read_file(home.path() / "stderr.txt").value_or("");
  ASSERT_TRUE(report.is_object() && report.contains("window")) << report.dump(2) << output;
  EXPECT_EQ(report["page_done"], true) << read_file(calls).value_or("") << output;
  EXPECT_EQ(report["screenshot"], ARTIFACTS_DIR "/page_window.png");
  EXPECT_EQ(report["exit_code"], 0) << output;

  std::vector<std::string> commands;
  std::istringstream lines(read_file(calls).value_or(""));
  for (std::string time, command; lines >> time >> command;) commands.push_back(command);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "get_mapping"), 1) << read_file(calls).value_or("");
  for (const char* asked : {"pad_status", "midi_status", "get_note_naming", "get_debug"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), asked), commands.end()) << asked;

  EXPECT_EQ(output.find("CONSOLE SECURITY"), std::string::npos) << output;
  EXPECT_EQ(output.find("Content Security Policy"), std::string::npos) << output;
  EXPECT_EQ(output.find("CONSOLE JS ERROR"), std::string::npos) << output;
}

// The program as built: analytics off, the real page.
TEST(StartupWindow, TheProgramOpensItsWindowAndEndsCleanly) {
  TempDir home;
  fs::create_directories(ARTIFACTS_DIR);
  const auto presets = config_folder(home) / "presets.json";
  const Json report = run_under_xvfb(
      STARTUP_DRIVER, {TROVIX_APP, ARTIFACTS_DIR "/trovix_window.png", presets.string(), "MIDI Notes"}, home);
  ASSERT_TRUE(report.is_object() && report.contains("window"))
      << report.dump(2) << read_file(home.path() / "stderr.txt").value_or("");
  EXPECT_EQ(report["window"]["width"], 820);
  EXPECT_EQ(report["window"]["height"], 538);
  EXPECT_EQ(report["page_done"], true);
  EXPECT_EQ(report["screenshot"], ARTIFACTS_DIR "/trovix_window.png");
  EXPECT_EQ(report["exit_code"], 0) << read_file(home.path() / "stderr.txt").value_or("");
  expect_first_run_files(home);
  EXPECT_FALSE(fs::exists(config_folder(home) / "analytics_queue.json"));
}

}  // namespace
}  // namespace trovix

// Set-up on a stand-in shell: the real files, analytics client, engine and DAW detection,
// with the MIDI output in memory and usage events delivered to a local HTTPS server.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "analytics/test_server.h"
#include "core/files.h"
#include "engine/start.h"
#include "lib/app_state.h"
#include "lib/startup.h"
#include "mapping/storage.h"
#include "support/memory_midi_backend.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;

// Runs the real set-up against a temporary folder and checks what it leaves behind: files on disk,
// entries in the shared records and the event uploaded to a local server. A test first arranges
// files and switches, then calls run_setup, then inspects the results, because the switches are
// read only while set-up runs. The nested shell hands set-up the fixture's own records, event sink
// and MIDI back end, so whatever gets registered there can still be read once the shell is gone.
// The destructor flushes uploads before it stops the engine.
class StartupTest : public ::testing::Test {
 protected:
  class Shell final : public SetupShell {
   public:
    explicit Shell(StartupTest& test) : test_(test) {}
    // The fallback rule itself is the platform's; set-up only has to use what it gets.
    Result<fs::path> configuration_folder(std::string_view identifier) override {
      // Returned as a success and without the identifier, so files land directly in temp, for
      // example temp/mapping.json.
      if (!test_.config_resolvable_) return test_.dir_.path() / "temp";
      return test_.dir_.path() / "config" / identifier;
    }
    ManagedRecords& records() override { return test_.records_; }
    std::shared_ptr<EventSink> events() override { return test_.events_; }
    std::shared_ptr<MidiBackend> midi() override { return test_.midi_; }

   private:
    StartupTest& test_;
  };

  // Both folders exist before set-up, so a test can place files first, and a folder left unused
  // can still be checked for emptiness.
  StartupTest() {
    fs::create_directories(folder_);
    fs::create_directories(dir_.path() / "temp");
  }

  // Uploads still in flight would meet the TLS library torn down at exit.
  ~StartupTest() override {
    // The check covers tests whose own process never runs set-up, such as the parent of the
    // EXPECT_EXIT cases.
    if (auto analytics = records_.analytics()) analytics->flush_blocking();
    (void)outcome_.engine.stop_and_join(std::chrono::seconds(2));
  }

  void run_setup() {
    Shell shell(*this);
    StartupSettings settings;
    settings.version = "1.6.0";
    settings.identifier = "com.example.trovix";
    settings.analytics_host = analytics_on_ ? server_.host() : "";
    if (analytics_on_) settings.analytics_key = "";
    settings.analytics_ca_file = server_.ca_file();
    // Kept in the fixture because the engine must outlive this function; the shell does not.
    outcome_ = setup(shell, settings);
  }

  fs::path file(std::string_view name) const { return folder_ / name; }
  // A file that cannot be read gives the marker, so two missing files would compare equal.
  std::string text(std::string_view name) const { return read_file(file(name)).value_or("<missing>"); }
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but
  // carries on.
  void write(std::string_view name, const std::string& text) const { ASSERT_TRUE(write_file_atomic(file(name), text)); }

  // Needs a completed set-up, since the state is dereferenced unchecked. The mapping is copied
  // while the lock is held, so the caller compares a snapshot.
  Mapping current_mapping() const {
    auto state = records_.state();
    auto held = state->mapping->lock();
    return **held;
  }

  // Expects exactly one event in all, so a second one fails the test too. EXPECT is used because
  // ASSERT cannot appear in a function that returns a value.
  nlohmann::json app_opened() const {
    EXPECT_TRUE(server_.wait_for_requests(1));
    const auto events = server_.batch_events();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? nlohmann::json() : events[0];
  }

  // Declared first, so it is destroyed last: the folder outlasts the server, the records and the
  // engine. The next member's initialiser also reads it.
  TempDir dir_;
  // The last part must equal the identifier given in run_setup, or the tests would look in another
  // folder than set-up uses.
  fs::path folder_ = dir_.path() / "config" / "com.example.trovix";
  bool config_resolvable_ = true;
  bool analytics_on_ = true;
  TestServer server_;
  ManagedRecords records_;
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  std::shared_ptr<MemoryMidiBackend> midi_ = std::make_shared<MemoryMidiBackend>();
  SetupOutcome outcome_;
};

TEST_F(StartupTest, FirstStartWritesTheMidiNotesPresetAndRegistersEverything) {
  run_setup();

  EXPECT_EQ(current_mapping(), midi_notes_mapping());
  EXPECT_EQ(text("mapping.json"), to_pretty_json(mapping_to_json(midi_notes_mapping())));
  // The presets functions take the path of mapping.json. Expected here are no user presets, with
  // the built-in one named as current.
  EXPECT_EQ(load_user_presets(file("mapping.json")), (UserPresets{{}, "MIDI Notes"}));
  EXPECT_EQ(read_file(file("device_id"))->size(), 36u);

  ASSERT_TRUE(records_.state());
  EXPECT_EQ(records_.state()->mapping_path, file("mapping.json"));
  EXPECT_EQ(records_.path(), file("mapping.json"));
  ASSERT_TRUE(records_.analytics());
  EXPECT_TRUE(outcome_.engine.running());

  const auto opened = app_opened();
  EXPECT_EQ(opened["event"], "app_opened");
  const auto& p = opened["properties"];
  EXPECT_EQ(p["app_version"], "1.6.0");
  EXPECT_EQ(p["os"], "linux");
  EXPECT_EQ(p["is_first_open"], true);
  EXPECT_EQ(p["$set"], (nlohmann::json{{"app_version", "1.6.0"}, {"os", "linux"}}));
  EXPECT_EQ(p["$set_once"]["first_seen"], records_.analytics()->first_seen());
}

TEST_F(StartupTest, SecondStartLoadsTheFilesAndWritesNeither) {
  Mapping saved = default_mapping();
  // A second layer makes the saved mapping differ from the defaults, so falling back to them would
  // be noticed.
  saved.layers.push_back(saved.layers.front());
  saved.layers.back().id = "second";
  write("mapping.json", to_pretty_json(mapping_to_json(saved)));
  write("presets.json", R"({"presets":{},"current":"Drums"})");
  write("settings.json", R"({"midi_port":null,"debug":true})");
  // The recorded first open is what makes is_first_open false below, and the stored date must come
  // back unchanged.
  write("analytics.json", R"({"first_seen":"2026-01-02T03:04:05Z","once":["app_first_open"]})");
  // Saves of an earlier run that were cut short.
  for (const char* left : {".mapping.json.tmp-1-0", ".analytics_queue.json.tmp-9f2c", ".device_id.tmp-1-3"})
    write(left, "partial");
  struct stat before {};
  ::stat(file("mapping.json").c_str(), &before);
  const auto mapping_text = text("mapping.json"), presets_text = text("presets.json");

  run_setup();

  EXPECT_EQ(current_mapping(), saved);
  EXPECT_TRUE(records_.state()->debug->load());
  EXPECT_EQ(text("mapping.json"), mapping_text);
  EXPECT_EQ(text("presets.json"), presets_text);
  struct stat after {};
  ::stat(file("mapping.json").c_str(), &after);
  // Replacing the file by renaming a new one over it would change the inode even with identical
  // bytes, which the text comparison cannot show.
  EXPECT_EQ(before.st_ino, after.st_ino);
  for (const char* left : {".mapping.json.tmp-1-0", ".analytics_queue.json.tmp-9f2c", ".device_id.tmp-1-3"})
    EXPECT_FALSE(fs::exists(file(left))) << left;

  const auto p = app_opened()["properties"];
  EXPECT_EQ(p["is_first_open"], false);
  EXPECT_EQ(p["$set_once"]["first_seen"], "2026-01-02T03:04:05Z");
}

TEST_F(StartupTest, AUserPresetNamedMidiNotesWinsOnTheFirstStart) {
  Mapping user = default_mapping();
  user.layers.front().id = "mine";
  UserPresets presets{{{"MIDI Notes", user}}, std::nullopt};
  // Only presets are saved; mapping.json stays missing, so this still counts as a first run.
  ASSERT_TRUE(save_user_presets(file("mapping.json"), presets));

  run_setup();

  EXPECT_EQ(current_mapping(), user);
  EXPECT_EQ(load_mapping(file("mapping.json")), user);
  // The stored presets named no current one; set-up is expected to fill in the name and keep the
  // user's mapping under it.
  presets.current = "MIDI Notes";
  EXPECT_EQ(load_user_presets(file("mapping.json")), presets);
}

// Only a missing mapping.json is a first run: a file that cannot be read or even looked at
// gives the defaults in memory and nothing on disk changes.
TEST_F(StartupTest, AMappingFileThatCannotBeUsedGivesDefaultsAndWritesNothing) {
  const std::vector<std::function<void()>> cases = {
      [&] { write("mapping.json", "{ not json"); },
      [&] { fs::create_symlink("mapping.json", file("mapping.json")); },  // stat fails: ELOOP
  };
  // The child leaves through _Exit(0) whether the check held or not, skipping destructors, so the
  // verdict lies in the text matched on stderr.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // One set-up per process: the case runs in a child of its own.
    EXPECT_EXIT(
        {
          cases[i]();
          const auto listing = [&] {
            // Leaves out three files that set-up may write here. A symbolic link is marked "@" and
            // unreadable content "?": the first case gives "mapping.json={ not json;", the second
            // "mapping.json@=?;".
            std::string out;
            for (const auto& entry : fs::directory_iterator(folder_))
              if (entry.path().filename() != "device_id" && entry.path().filename() != "analytics.json" &&
                  entry.path().filename() != "settings.json")
                out += entry.path().filename().string() + (fs::is_symlink(entry) ? "@" : "") + "=" +
                       read_file(entry.path()).value_or("?") + ";";
            return out;
          };
          const auto before = listing();
          run_setup();
          const bool ok = current_mapping() == default_mapping() && listing() == before &&
                          !fs::exists(fs::symlink_status(file("presets.json")));
          std::cerr << (ok ? "defaults, untouched" : "changed: " + listing()) << std::endl;
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "defaults, untouched");
    // The child's files are on the shared disk. Without this, creating the link in the second case
    // would fail because mapping.json already exists.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
}

TEST_F(StartupTest, AnUnresolvableConfigurationFolderPutsEveryFileInTheTempFolder) {
  config_resolvable_ = false;
  run_setup();
  EXPECT_EQ(records_.path(), dir_.path() / "temp" / "mapping.json");
  for (const char* name : {"mapping.json", "presets.json", "device_id", "analytics.json"})
    EXPECT_TRUE(fs::exists(dir_.path() / "temp" / name)) << name;
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(StartupTest, WithAnalyticsOffSetUpCompletesAndRecordsNothing) {
  analytics_on_ = false;
  run_setup();
  ASSERT_TRUE(records_.state());
  const auto analytics = records_.analytics();
  ASSERT_TRUE(analytics);
  // A client is registered even when analytics is off, so it is the enabled flag that tells the
  // difference, not a null pointer.
  EXPECT_FALSE(analytics->enabled());
  EXPECT_TRUE(analytics->take_pending().empty());
  EXPECT_TRUE(fs::exists(file("analytics.json")));
  EXPECT_TRUE(fs::exists(file("device_id")));
  EXPECT_TRUE(fs::exists(file("mapping.json")));
}

}  // namespace
}  // namespace trovix

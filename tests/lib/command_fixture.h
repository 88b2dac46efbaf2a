#pragma once
// An application state in a temporary configuration folder, with the receiving ends of both
// channels kept here so a test reads exactly what the commands sent.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analytics/analytics.h"
#include "core/files.h"
#include "engine/rumble.h"
#include "lib/app_state.h"
#include "lib/command_bridge.h"
#include "lib/managed_records.h"
#include "mapping/storage.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace trovix {

inline AnalyticsConfig analytics_config(std::filesystem::path mapping_path) {
  AnalyticsConfig config;
  config.host = "https://127.0.0.1:9";
  config.api_key = "";
  config.mapping_path = std::move(mapping_path);
  config.anonymous_id = "test-installation";
  return config;
}

struct CommandFixture {
  TempDir dir;
  std::filesystem::path folder = dir.path() / "config";
  std::filesystem::path mapping_path = folder / "mapping.json";
  bool folders_made = std::filesystem::create_directories(folder) &&
                      std::filesystem::create_directories(dir.path() / "analytics");
  Shared<Mapping> mapping = make_shared_record(midi_notes_mapping());
  Shared<Settings> settings = make_shared_record(Settings{});
  Shared<MidiStatus> midi = make_shared_record(MidiStatus{});
  Shared<PadStatus> pad = make_shared_record(PadStatus{});
  DebugFlag debug = std::make_shared<std::atomic<bool>>(false);
  Shared<ActiveOverrides> overrides = new_active_overrides();
  EngineReceiver engine_rx;
  PadReceiver pad_rx;
  // Analytics on (an empty key counts as present), writing beside its own mapping path; it
  // never uploads here because no flush is started.
  std::shared_ptr<Analytics> analytics = Analytics::open(analytics_config(dir.path() / "analytics" / "mapping.json"));
  // What the commands tell the page (the notice of failed saves).
  std::shared_ptr<RecordingEventSink> page = std::make_shared<RecordingEventSink>();
  std::shared_ptr<AppState> state;
  ManagedRecords records;

  CommandFixture() {
    auto [engine_tx, engine_receiver] = make_channel<EngineMessage>();
    auto [pad_tx, pad_receiver] = make_channel<PadCommand>();
    engine_rx = std::move(engine_receiver);
    pad_rx = std::move(pad_receiver);
    state = std::make_shared<AppState>(mapping_path, mapping, settings, midi, pad, debug, overrides,
                                       std::move(pad_tx), std::move(engine_tx),
                                       std::make_shared<RumbleScheduler>(), std::make_shared<SaveReport>(page));
    records.manage_analytics(analytics);
    records.manage_path(mapping_path);
    records.manage_state(state);
  }

  // The answer of one call (none when it was not answered); the call must be handled. The
  // answer of a command that answers later is waited for.
  std::optional<Result<std::string>> call(std::string_view command, const Json& args = Json::object()) {
    struct Answers {
      std::mutex mutex;
      std::condition_variable came;
      std::optional<Result<std::string>> answer;
      int count = 0;
    };
    auto answers = std::make_shared<Answers>();
    const bool handled = dispatch_command(command, args, records, [answers](Result<std::string> a) {
      std::lock_guard lock(answers->mutex);
      ++answers->count;
      answers->answer.emplace(std::move(a));
      answers->came.notify_all();
    });
    EXPECT_TRUE(handled) << command;
    std::unique_lock lock(answers->mutex);
    if (answers_later(command)) answers->came.wait_for(lock, std::chrono::seconds(20), [&] { return answers->count > 0; });
    EXPECT_LE(answers->count, 1) << command;
    return answers->answer;
  }
  static bool answers_later(std::string_view command) { return command == "list_midi_ports"; }

  // The reply text of a call that must succeed.
  std::string reply(std::string_view command, const Json& args = Json::object()) {
    auto answer = call(command, args);
    if (!answer) {
      ADD_FAILURE() << command << " was not answered";
      return {};
    }
    if (!answer->ok()) {
      ADD_FAILURE() << command << " rejected: " << answer->error();
      return {};
    }
    return answer->value();
  }

  std::vector<EngineMessage> engine_messages() {
    std::vector<EngineMessage> out;
    for (auto r = engine_rx.try_recv(); r.value; r = engine_rx.try_recv()) out.push_back(std::move(*r.value));
    return out;
  }

  std::vector<PadCommand> pad_commands() {
    std::vector<PadCommand> out;
    for (auto r = pad_rx.try_recv(); r.value; r = pad_rx.try_recv()) out.push_back(std::move(*r.value));
    return out;
  }

  // Every file of the configuration folder with its content.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      out[entry.path().filename().string()] = read_file(entry.path()).value_or("<unreadable>");
    return out;
  }

  std::string file(std::string_view name) const {
    return read_file(folder / name).value_or("<missing>");
  }

  Json session() { return Json::parse(analytics->session_properties(0).dump()); }
  std::vector<std::string> pending_event_names() {
    std::vector<std::string> names;
    for (const auto& e : analytics->take_pending()) names.push_back(e.event);
    return names;
  }
};

inline Json json(std::string_view text) { return *parse_json(text); }

inline std::string compact(const Mapping& m) { return to_compact_json(mapping_to_json(m)); }

}  // namespace trovix

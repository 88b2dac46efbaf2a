/*
 * Builds the running program from its configuration folder and ends the process when a needed part
 * fails. `setup` loads the mapping and settings, opens analytics, starts the engine and then DAW
 * detection. The engine and the app state get the same mapping, debug flag and overrides, so a
 * command's change reaches what the engine holds. The shell's records receive the analytics
 * client, the path and finally the app state, while the engine, controller and detection go back
 * to the caller.
 */
#include "lib/startup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "analytics/analytics.h"
#include "config/app_config.h"
#include "analytics/device_id.h"
#include "core/files.h"
#include "engine/start.h"
#include "hid/sdl_manager/device_overrides.h"
#include "lib/app_state.h"
#include "lib/daw_detection.h"
#include "mapping/storage.h"
#include "platform/file_io.h"
#include "platform/system.h"

namespace trovix {
namespace {

// Both the preset looked up on a first run and the name then stored as the current preset.
constexpr std::string_view FIRST_PRESET = "MIDI Notes";

// Every file the program saves in the configuration folder.
constexpr std::array<std::string_view, 7> STORED_FILES{"mapping.json",     "presets.json",
                                                       "settings.json",    "controllers.json",
                                                       "analytics.json",   "analytics_queue.json",
                                                       "device_id"};

// Only a missing mapping.json makes a first run; a file we merely cannot look at must not be
// replaced by the preset.
Mapping first_or_loaded_mapping(const std::filesystem::path& mapping_path, SaveReport& saves) {
  if (!nothing_at_path(mapping_path)) return load_mapping(mapping_path);
  Mapping mapping = find_preset(mapping_path, FIRST_PRESET).value_or(default_mapping());
  // Written at once, so that the next start finds mapping.json and loads it. A failed write is
  // reported, and this run uses the mapping all the same.
  saves.saved("mapping.json", save_mapping(mapping_path, mapping));
  saves.saved("presets.json", set_current_preset(mapping_path, FIRST_PRESET));
  return mapping;
}

std::filesystem::path configuration_folder_or_end(SetupShell& shell, std::string_view identifier) {
  auto folder = shell.configuration_folder(identifier);
  if (!folder) fatal("no folder for the configuration: " + folder.error());
  return *folder;
}

// Version and system appear twice, on the event itself and under `$set`; `first_seen` goes under
// `$set_once`.
Properties app_opened_properties(const std::string& version, const std::string& os, bool first_open,
                                 const std::string& first_seen) {
  return Properties{{"app_version", version},
                    {"os", os},
                    {"is_first_open", first_open},
                    {"$set", {{"app_version", version}, {"os", os}}},
                    {"$set_once", {{"first_seen", first_seen}}}};
}

}  // namespace

// The first call fixes the moment and later calls return the same one, so `setup` calls it before
// its other work.
std::chrono::steady_clock::time_point session_start() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

// Logs before showing the error, so the message is on record even if showing it fails or blocks.
void fatal(std::string_view message) {
  log_line(message);
  show_fatal_error(config::PRODUCT_NAME, message);
  std::fflush(nullptr);
  // Other threads are still running: no static destructors under their feet.
  end_process(101);
}

SetupOutcome setup(SetupShell& shell, const StartupSettings& settings) {
  (void)session_start();

  const auto mapping_path = configuration_folder_or_end(shell, settings.identifier) / "mapping.json";
  // Runs before this function's own saves and threads, so no temporary file of theirs can be among
  // those removed.
  remove_leftover_temporaries(mapping_path.parent_path(), STORED_FILES);
  // Every page event passes through it: a failed save is told on the page's engine notice.
  auto events = std::make_shared<SaveReport>(shell.events());
  // The save report must exist by now: on a first run this line already saves two files.
  auto mapping = make_shared_record(first_or_loaded_mapping(mapping_path, *events));
  auto shared_settings = make_shared_record(load_settings(mapping_path));

  bool debug_on = false;
  // A poisoned lock leaves debug off. The lock is released when the `if` ends.
  if (auto held = shared_settings->lock()) debug_on = (*held)->debug;
  // One flag shared by the engine and the app state, so `set_debug` changes the value the engine
  // was given.
  auto debug = std::make_shared<std::atomic<bool>>(debug_on);
  auto overrides = new_active_overrides();

  // Needed before analytics opens, which takes it as its anonymous id; without one the start ends.
  const auto device_id = get_or_create_device_id(mapping_path);
  if (!device_id) fatal(device_id.error());
  auto analytics = Analytics::open(AnalyticsConfig{.host = settings.analytics_host,
                                                   .api_key = settings.analytics_key,
                                                   .mapping_path = mapping_path,
                                                   .anonymous_id = *device_id,
                                                   .flush_interval = settings.flush_interval,
                                                   .ca_file = settings.analytics_ca_file});
  if (auto started = analytics->start_flush_thread(); !started) fatal(started.error());

  // Asked before the event is built, because the event carries the answer.
  const bool first_open = analytics->once("app_first_open");
  analytics->track("app_opened",
                   app_opened_properties(settings.version, settings.os, first_open, analytics->first_seen()));
  analytics->flush();
  shell.records().manage_analytics(analytics);

  // Stays empty when no port was chosen or the lock is poisoned.
  std::optional<std::string> midi_port;
  if (auto held = shared_settings->lock()) midi_port = (*held)->midi_port;

  auto engine = start_engine(EngineStart{.events = events,
                                         .midi = shell.midi(),
                                         .mapping = mapping,
                                         .preferred_port = std::move(midi_port),
                                         .debug = debug,
                                         .overrides = overrides,
                                         .mapping_path = mapping_path,
                                         .analytics = analytics});
  if (!engine) fatal(engine.error());
  shell.records().manage_path(mapping_path);

  auto daw_detection = start_daw_detection(events, mapping_path, shared_settings);
  if (!daw_detection) fatal(daw_detection.error());

  // Last: a command that finds the state finds every thread running.
  shell.records().manage_state(
      make_app_state(mapping_path, mapping, shared_settings, debug, overrides, *engine, events));
  // The moves must follow `make_app_state`, which still reads `*engine`.
  return SetupOutcome{std::move(engine->engine), std::move(engine->controller), std::move(*daw_detection)};
}

}  // namespace trovix

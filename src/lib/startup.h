#pragma once
// Set-up, once the desktop shell's loop is ready: where the files live, the mapping and the
// settings, the analytics client with the start recorded, the engine, DAW detection, and the
// records the commands reach (the application state last).

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/owned_thread.h"
#include "core/result.h"
#include "lib/managed_records.h"
#include "midi/midi_output.h"

namespace trovix {


// The monotonic instant of the first read in this process; set-up reads it first thing.
std::chrono::steady_clock::time_point session_start();

// Fixed when the program is built (tests give their own service and certificate authority).
struct StartupSettings {
  std::string version;     // "1.6.0"
  std::string identifier;  // the configuration folder's name
  std::string os = "linux";
  std::string analytics_host;                 // empty: analytics is off
  std::optional<std::string> analytics_key;   // absent: analytics is off
  std::filesystem::path analytics_ca_file;    // tests only: trust this instead of the system's
  std::chrono::milliseconds flush_interval = std::chrono::seconds(30);
};

// What set-up needs of the desktop shell.
class SetupShell {
 public:
  virtual ~SetupShell() = default;
  // The roaming configuration folder joined with the identifier, or the private temporary
  // folder that stands in for it when it cannot be resolved.
  virtual Result<std::filesystem::path> configuration_folder(std::string_view identifier) = 0;
  // Where the commands find the records set-up registers.
  virtual ManagedRecords& records() = 0;
  // The page.
  virtual std::shared_ptr<EventSink> events() = 0;
  virtual std::shared_ptr<MidiBackend> midi() = 0;
};

// What the exit step needs besides the managed records: the engine, and the two threads that
// set-up started and the exit step stops.
struct SetupOutcome {
  OwnedThread engine;
  OwnedThread controller;
  OwnedThread daw_detection;
};

// A failure it cannot survive (a thread that cannot start) ends the process with exit code 101.
SetupOutcome setup(SetupShell& shell, const StartupSettings& settings);

// Writes `message` to standard error and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view message);

}  // namespace trovix

#pragma once
// The end of a run: the engine lets go of the MIDI output, the controller and DAW-detection
// threads are stopped and joined, "app_closed" is recorded with the session's figures, and
// every pending usage event is delivered before the process ends. Runs once per process,
// whichever of the two notifications comes first.

#include <chrono>
#include <memory>
#include <string_view>

#include "core/owned_thread.h"
#include "lib/managed_records.h"

namespace trovix {

// What the exit step reaches: the managed records, the engine and the threads, once set-up has run.
struct AppHandle {
  ManagedRecords records;
  OwnedThread engine;
  OwnedThread controller;
  OwnedThread daw_detection;
};

// How long the engine may take to silence and close the MIDI output at exit.
inline constexpr std::chrono::milliseconds ENGINE_STOP_WAIT{2000};
// How long each of the other threads may take to end its pass at exit.
inline constexpr std::chrono::milliseconds THREAD_STOP_WAIT{1000};

enum class WindowEvent { Destroyed };
enum class RunEvent { Exit };

void on_window_event(AppHandle& app, std::string_view window_label, WindowEvent event);
void on_run_event(AppHandle& app, RunEvent event);

// `now` is for tests; the run lasts from session_start() until then, in whole seconds.
void on_exit(AppHandle& app, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace trovix

/*
 * Both notifications lead to on_exit, which shuts the threads down in order, engine first, and
 * then sends the closing event.
 */
#include "lib/exit_step.h"

#include <algorithm>
#include <atomic>

#include "analytics/analytics.h"
#include "engine/start.h"
#include "lib/startup.h"

namespace trovix {
namespace {

std::atomic<bool> exit_recorded{false};

}  // namespace

void on_window_event(AppHandle& app, std::string_view, WindowEvent event) {
  if (event == WindowEvent::Destroyed) on_exit(app);
}

void on_run_event(AppHandle& app, RunEvent event) {
  if (event == RunEvent::Exit) on_exit(app);
}

void on_exit(AppHandle& app, std::chrono::steady_clock::time_point now) {
  // The exchange lets exactly one caller through, even if two arrive together.
  if (exit_recorded.exchange(true)) return;
  // Notes still sounding are silenced while the output is still ours.
  (void)app.engine.stop_and_join(ENGINE_STOP_WAIT);
  // Both are asked before either is joined, so they wind down side by side.
  app.controller.request_stop();
  app.daw_detection.request_stop();
  (void)app.controller.stop_and_join(THREAD_STOP_WAIT);
  (void)app.daw_detection.stop_and_join(THREAD_STOP_WAIT);

  const auto analytics = app.records.analytics();
  if (!analytics) return;
  // Cut to whole seconds, so 59.9 s counts as 59; a negative span becomes 0 before the unsigned
  // cast.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - session_start()).count();
  analytics->track("app_closed", analytics->session_properties(static_cast<std::uint64_t>(std::max<long>(seconds, 0))));
  analytics->flush_blocking();
}

}  // namespace trovix

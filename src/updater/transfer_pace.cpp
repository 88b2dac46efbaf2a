/*
 * Judges from a running byte count whether a transfer is still worth waiting for, giving the
 * reason to end it or nothing.
 */
#include "updater/http.h"

#include <cstdio>

namespace trovix {
namespace {

std::string seconds(std::chrono::milliseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
  return text;
}

}  // namespace

TransferPace::TransferPace(std::uint64_t min_rate, std::chrono::milliseconds window, std::chrono::milliseconds deadline)
    : min_rate_(min_rate), window_(window), deadline_(deadline) {}

// Needs the total received so far, which must not shrink because the difference below is unsigned.
std::optional<std::string> TransferPace::check(std::uint64_t received) {
  const auto now = Clock::now();
  if (now - begun_ > deadline_)
    return "the transfer took longer than " + seconds(deadline_);
  if (now - window_start_ < window_) return std::nullopt;
  // Each window must bring its share; a fast one does not pay for a later stall.
  const double elapsed = std::chrono::duration<double>(now - window_start_).count();
  // Measured over the time that really passed: at 1000 bytes a second, a check after 12 s needs
  // 12000 new bytes even if the window is 10 s.
  if (static_cast<double>(received - at_window_start_) < static_cast<double>(min_rate_) * elapsed)
    return "the transfer was slower than " + std::to_string(min_rate_) + " bytes a second over " + seconds(window_);
  window_start_ = now;
  at_window_start_ = received;
  return std::nullopt;
}

}  // namespace trovix

#pragma once
// Waiting for something another process or thread does, without fixed sleeps.

#include <chrono>
#include <functional>
#include <thread>

namespace trovix {

// Polls until `done` holds; false after the time-out. The default only ends a wait for what
// never comes (inside CTest's limit of a test): how long something of ours takes is the
// machine's business, and a busy or small one stretches it.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace trovix

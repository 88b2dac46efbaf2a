#pragma once
// A pass clock whose time moves only when the loop sleeps, so tests count passes and see
// exact intervals; each sleep still yields a millisecond of real time to the test.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hid/sdl_manager/sdl_manager.h"

namespace trovix {

class SteppedClock final : public PassClock {
 public:
  Instant now() override { return Instant{} + std::chrono::nanoseconds(elapsed_ns_.load()); }

  void sleep_for(std::chrono::milliseconds duration) override {
    elapsed_ns_ += std::chrono::nanoseconds(duration).count();
    {
      std::lock_guard lock(mutex_);
      ++passes_;
    }
    slept_.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Waits until the loop has finished `count` more passes; false after the time-out.
  bool wait_passes(long count, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    const long target = passes_ + count;
    return slept_.wait_for(lock, timeout, [&] { return passes_ >= target; });
  }

 private:
  std::atomic<long long> elapsed_ns_{0};
  std::mutex mutex_;
  std::condition_variable slept_;
  long passes_ = 0;
};

}  // namespace trovix

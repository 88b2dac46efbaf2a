#pragma once
// Events on their way to the page, from any thread. The first event into an empty queue wakes
// the main thread, which takes the whole batch at once; after close() events are dropped.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/bridge.h"

namespace trovix {

class EventQueue {
 public:
  explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // The wake-up is asked under the lock, so none comes after close().
  void push(std::string name, std::string payload) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_.push_back({std::move(name), std::move(payload)});
    if (events_.size() == 1) wake_();
  }

  std::vector<PageEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<PageEvent> events_;
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace trovix

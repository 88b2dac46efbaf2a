#pragma once
// Events, channel messages and tasks on their way to the main thread, from any thread. The
// first item into an empty queue wakes the main thread, which takes the whole batch at once
// and handles it in order; after close() everything is dropped.

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/bridge.h"

namespace trovix {

class EventQueue {
 public:
  using Item = std::variant<PageEvent, std::function<void()>>;

  explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  void push(std::string name, std::string payload) { add(PageEvent{std::move(name), std::move(payload)}); }
  void push_channel(std::uint64_t channel, std::string payload) { add(PageEvent{{}, std::move(payload), channel}); }
  void post(std::function<void()> task) { add(std::move(task)); }

  std::vector<Item> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
  }

 private:
  // The wake-up is asked under the lock, so none comes after close().
  void add(Item item) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(item));
    if (items_.size() == 1) wake_();
  }

  std::mutex mutex_;
  std::vector<Item> items_;
  bool closed_ = false;
  std::function<void()> wake_;
};

}  // namespace trovix

#pragma once
// Events, channel messages and tasks on their way to the main thread, from any thread. The
// first item into an empty queue wakes the main thread, which takes the whole batch at once
// and handles it in order; after close() everything is dropped.

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/event_sink.h"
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

// Hands a batch taken from the queue on in order: runs of events go to `deliver` together, and
// each task runs after every event queued before it has been delivered. `deliver` is called at
// the end even with no events left: it also hands over what the bridge owes new listeners.
inline void deliver_in_order(std::vector<EventQueue::Item> batch,
                             const std::function<void(std::span<const PageEvent>)>& deliver) {
  std::vector<PageEvent> events;
  for (auto& item : batch) {
    if (auto* event = std::get_if<PageEvent>(&item)) {
      events.push_back(std::move(*event));
      continue;
    }
    if (!events.empty()) deliver(events);
    events.clear();
    std::get<std::function<void()>>(item)();
  }
  deliver(events);
}

// Events from threads that may outlive the host: dropped once the queue is gone.
class EventQueueSink final : public EventSink {
 public:
  explicit EventQueueSink(std::weak_ptr<EventQueue> queue) : queue_(std::move(queue)) {}
  void emit(std::string_view event, const Json& payload) override {
    if (auto alive = queue_.lock()) alive->push(std::string(event), to_compact_json(payload));
  }
  void emit_text(std::string_view event, std::string_view payload) override {
    if (auto alive = queue_.lock()) alive->push(std::string(event), std::string(payload));
  }

 private:
  std::weak_ptr<EventQueue> queue_;
};

}  // namespace trovix

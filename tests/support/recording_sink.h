#pragma once
// The event sink of tests and benchmarks: it keeps every event, or, given a watcher, hands
// each one on as it comes instead (to a log that merges it with what else happened, to a test
// that follows what the page would show, to a benchmark that must not pay for the keeping).

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.h"

namespace trovix {

class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };
  // Gets the event's name and its payload as compact JSON text, on the emitting thread.
  using Watcher = std::function<void(std::string_view name, std::string_view payload)>;

  RecordingEventSink() = default;
  explicit RecordingEventSink(Watcher watcher) : watcher_(std::move(watcher)) {}

  void emit(std::string_view event, const Json& payload) override {
    if (watcher_) {
      watcher_(event, to_compact_json(payload));
      return;
    }
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }
  // Text is handed on as it is: a watcher reads it without the cost of a parse.
  void emit_text(std::string_view event, std::string_view payload) override {
    if (watcher_) return watcher_(event, payload);
    EventSink::emit_text(event, payload);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // "name payload" lines, payloads as compact JSON.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(line(e.name, to_compact_json(e.payload)));
    return out;
  }
  static std::string line(std::string_view name, std::string_view payload) {
    return std::string(name) + " " + std::string(payload);
  }

 private:
  Watcher watcher_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace trovix

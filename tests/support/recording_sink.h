#pragma once
// An event sink that keeps every event, for tests.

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

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), payload});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // "name payload" lines, payloads as compact JSON.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.name + " " + to_compact_json(e.payload));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace trovix

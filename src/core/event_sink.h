#pragma once
// Where named events with a JSON payload go (the page, or a test that records them).

#include <string_view>

#include "core/json.h"

namespace trovix {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Never waits for a listener; an event nobody takes is dropped.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The payload already written as compact JSON text. Sinks that pass text on take it as it
  // is; others read it back.
  virtual void emit_text(std::string_view event, std::string_view payload) {
    if (auto value = parse_json(payload)) emit(event, *value);
  }
};

}  // namespace trovix

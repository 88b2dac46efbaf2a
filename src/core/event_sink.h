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
};

}  // namespace trovix

#pragma once
// One usage event and its two JSON forms: the queue file's (fixed key order) and the upload
// body's (keys in ascending byte order, like every object built at run time).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace trovix {

// Run-time JSON values: objects keep their keys in ascending byte order.
using Properties = nlohmann::json;

struct Event {
  std::string event;
  std::string distinct_id;
  Properties properties;
  std::string timestamp;

  bool operator==(const Event&) const = default;
};

// Compact JSON text of a run-time value; invalid UTF-8 in strings is replaced.
std::string compact_text(const Properties& value);

// The queue file: a compact array of events, each with the keys "event", "distinct_id",
// "properties", "timestamp" in that order.
std::string queue_text(const std::vector<Event>& events);

// Reads a queue file; one invalid element makes the whole file invalid.
Result<std::vector<Event>> parse_queue(std::string_view text);

// The upload body: {"api_key": key, "batch": [events]} in compact form, keys in byte order.
std::string upload_body(const std::string& api_key, const std::vector<Event>& batch);

}  // namespace trovix

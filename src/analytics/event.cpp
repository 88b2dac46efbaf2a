/*
 * Turns events into JSON text and back. Queue text is assembled key by key and parse_queue reads
 * it again through read_event, while upload_body builds a run-time object and lets the library
 * order its keys. Both writers go through compact_text, so broken UTF-8 in an event does not make
 * either of them throw.
 */
#include "analytics/event.h"

#include <array>

#include "core/json.h"
#include "core/record_reader.h"
#include "core/unicode.h"

namespace trovix {
namespace {

// Converts a parsed value into a run-time one; a key given twice inside properties keeps
// its last value.
Properties to_properties(const Json& value) {
  // Recurses into objects and arrays. Signed, unsigned and floating numbers keep their own type,
  // so 18446744073709551615 is not squeezed into a signed or floating value.
  switch (value.type()) {
    case Json::value_t::object: {
      Properties out = Properties::object();
      for (const auto& [key, member] : value.items()) out[key] = to_properties(member);
      return out;
    }
    case Json::value_t::array: {
      Properties out = Properties::array();
      for (const auto& item : value) out.push_back(to_properties(item));
      return out;
    }
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

constexpr std::array<json_read::Field, 4> kEventFields{{
    {"event", true},
    {"distinct_id", true},
    {"properties", true},
    {"timestamp", true},
}};

Result<Event> read_event(const Json& value) {
  if (!value.is_object()) return make_error("invalid type: " + json_read::describe(value) + ", expected an event");
  auto record = RecordReader::open(value, "an event", kEventFields);
  if (!record) return Error{record.error()};
  Event event;
  record->read("event", event.event, json_read::string);
  record->read("distinct_id", event.distinct_id, json_read::string);
  record->read("timestamp", event.timestamp, json_read::string);
  record->read("properties", event.properties, [](const Json& v) -> Result<Properties> { return to_properties(v); });
  // The error is looked up once after all four reads; returning the event without this check would
  // pass on a partly filled one.
  if (record->error()) return *record->error();
  return event;
}

}  // namespace

std::string compact_text(const Properties& value) {
  // -1 means no line breaks or indentation, false leaves non-ASCII text as UTF-8, and replace
  // writes U+FFFD where the default handler would throw.
  return value.dump(-1, ' ', false, Properties::error_handler_t::replace);
}

std::string queue_text(const std::vector<Event>& events) {
  // Written by hand because a Properties object would sort distinct_id before event; an empty list
  // gives "[]".
  std::string text = "[";
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (i) text += ',';
    text += "{\"event\":" + compact_text(e.event) + ",\"distinct_id\":" + compact_text(e.distinct_id) +
            ",\"properties\":" + compact_text(e.properties) +
            ",\"timestamp\":" + compact_text(e.timestamp) + "}";
  }
  return text + "]";
}

Result<std::vector<Event>> parse_queue(std::string_view text) {
  if (!is_valid_utf8(text)) return make_error("not UTF-8");
  auto value = parse_json(text);
  if (!value) return Error{value.error()};
  return json_read::list<Event>(*value, read_event);
}

std::string upload_body(const std::string& api_key, const std::vector<Event>& batch) {
  Properties events = Properties::array();
  for (const Event& e : batch)
    events.push_back({{"distinct_id", e.distinct_id},
                      {"event", e.event},
                      {"properties", e.properties},
                      {"timestamp", e.timestamp}});
  // Each inner pair has a string first, so the library builds an object here and not an array of
  // arrays.
  return compact_text({{"api_key", api_key}, {"batch", std::move(events)}});
}

}  // namespace trovix

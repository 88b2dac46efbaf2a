/*
 * Converts the installation's lasting state from and to JSON text. parse_state rejects the whole
 * text on the first problem, so a caller gets a complete State or an error, and state_text writes
 * all three keys even when a value is absent.
 */
#include "analytics/state.h"

#include <array>

#include "core/json.h"
#include "core/unicode.h"

namespace trovix {

Result<State> parse_state(std::string_view text) {
  if (!is_valid_utf8(text)) return make_error("not UTF-8");
  auto value = parse_json(text);
  if (!value) return Error{value.error()};
  if (!value->is_object()) return make_error("invalid type: " + json_read::describe(*value) + ", expected an object");
  // Covers unknown keys as well: two "x" members fail as a duplicate field, though a single one is
  // skipped.
  std::set<std::string> seen;
  for (const auto& [key, member] : value->items())
    if (!seen.insert(key).second) return make_error("duplicate field `" + key + "`");

  State state;
  // A missing key leaves the member at its default: no text, or no keys.
  if (auto it = value->find("identified"); it != value->end()) {
    auto identified = json_read::optional_string(*it);
    if (!identified) return json_read::in_field("identified", identified.error());
    state.identified = std::move(*identified);
  }
  if (auto it = value->find("once"); it != value->end()) {
    auto keys = json_read::list<std::string>(*it, json_read::string);
    if (!keys) return json_read::in_field("once", keys.error());
    // The set sorts the keys and drops repeats, so ["b","a","b"] is written back as ["a","b"].
    state.once.insert(keys->begin(), keys->end());
  }
  if (auto it = value->find("first_seen"); it != value->end()) {
    auto first_seen = json_read::optional_string(*it);
    if (!first_seen) return json_read::in_field("first_seen", first_seen.error());
    state.first_seen = std::move(*first_seen);
  }
  return state;
}

std::string state_text(const State& state) {
  auto optional = [](const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); };
  Json once = Json::array();
  for (const auto& key : state.once) once.push_back(key);
  Json value = Json::object();
  value["identified"] = optional(state.identified);
  value["once"] = std::move(once);
  value["first_seen"] = optional(state.first_seen);
  return to_pretty_json(value);
}

}  // namespace trovix

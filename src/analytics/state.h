#pragma once
// The analytics state kept for the whole life of an installation: analytics.json.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.h"

namespace trovix {

struct State {
  std::optional<std::string> identified;
  std::set<std::string> once;  // ascending byte order
  std::optional<std::string> first_seen;

  bool operator==(const State&) const = default;
};

// Reads analytics.json: a UTF-8 JSON object, every key optional, other keys skipped, no key
// given twice.
Result<State> parse_state(std::string_view text);

// analytics.json in its pretty form, keys "identified", "once", "first_seen", no final line break.
std::string state_text(const State& state);

}  // namespace trovix

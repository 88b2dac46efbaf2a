#pragma once
// One row of the command table and the small pieces every subject's rows share. Each
// `*_commands.cpp` exports its rows through a plain function; `command_bridge.cpp` joins them.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/result.h"
#include "lib/app_state.h"
#include "lib/command_args.h"

namespace trovix {

// What a command gives back: a reply, a rejection, or none (not answered).
using CommandOutcome = std::optional<Result<Json>>;

struct Command {
  std::string_view name;
  CommandOutcome (*run)(CommandArgs& args);
};

namespace command_reply {

inline CommandOutcome rejected(const CommandArgs& args) { return Result<Json>(make_error(args.error())); }
inline CommandOutcome value(Json json) { return Result<Json>(std::move(json)); }
inline CommandOutcome nothing() { return value(Json(nullptr)); }
inline CommandOutcome optional_text(const std::optional<std::string>& text) {
  return value(text ? Json(*text) : Json(nullptr));
}

}  // namespace command_reply

// Runs `body` on the managed state once every argument read so far decoded; rejects otherwise.
template <class Body>
CommandOutcome with_state(CommandArgs& args, Body body) {
  auto state = args.state();
  if (!args.ok()) return command_reply::rejected(args);
  return body(*state);
}

// The same with the usage analytics too.
template <class Body>
CommandOutcome with_state_and_analytics(CommandArgs& args, Body body) {
  auto state = args.state();
  auto analytics = args.analytics();
  if (!args.ok()) return command_reply::rejected(args);
  return body(*state, *analytics);
}

}  // namespace trovix

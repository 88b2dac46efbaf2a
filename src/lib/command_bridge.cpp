#include "lib/command_bridge.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "lib/command_table.h"

namespace trovix {

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : command_table()) names.push_back(command.name);
  return names;
}

namespace {

// Runs the named command: none when the name is not in the table; otherwise its outcome.
std::optional<CommandOutcome> run_command(std::string_view command, const Json& args, const ManagedRecords& records) {
  const auto table = command_table();
  const auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == command; });
  if (found == table.end()) return std::nullopt;
  CommandArgs decoded(command, args, records);
  CommandOutcome outcome = found->run(decoded, *found);
  if (!outcome) {
    // The shared mapping may be half-changed: nothing was done and no answer is given.
    log_line("command " + std::string(command) + " stopped: the mapping record is poisoned");
  }
  return outcome;
}

}  // namespace

bool dispatch_command(std::string_view command, const Json& args, const ManagedRecords& records,
                      const CommandAnswer& answer) {
  auto outcome = run_command(command, args, records);
  if (!outcome) return false;
  if (!*outcome) return true;
  if (!**outcome) {
    answer(Error{(*outcome)->error()});
  } else {
    answer(to_compact_json((*outcome)->value()));
  }
  return true;
}

bool dispatch_command(Invocation& call, const ManagedRecords& records) {
  return dispatch_command(call.command, call.args, records, [&call](Result<std::string> answer) {
    if (answer) {
      call.reply.resolve_text(std::move(*answer));
    } else {
      call.reply.reject(answer.error());
    }
  });
}

}  // namespace trovix

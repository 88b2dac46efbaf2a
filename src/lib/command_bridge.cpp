#include "lib/command_bridge.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "lib/analytics_commands.h"
#include "lib/command_table.h"
#include "lib/mapping_commands.h"
#include "lib/midi_commands.h"
#include "lib/note_naming_commands.h"
#include "lib/pad_commands.h"
#include "lib/preset_commands.h"
#include "lib/window_commands.h"

namespace trovix {
namespace {

// Every command, by subject, in table order.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = [] {
    std::vector<Command> rows;
    for (auto part : {mapping_command_rows(), preset_command_rows(), midi_command_rows(), pad_command_rows(),
                      note_naming_command_rows(), analytics_command_rows(), window_command_rows()})
      rows.insert(rows.end(), part.begin(), part.end());
    return rows;
  }();
  return table;
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : command_table()) names.push_back(command.name);
  return names;
}

namespace {

// Runs the named command: none when the name is not in the table; otherwise its outcome.
std::optional<CommandOutcome> run_command(std::string_view command, const Json& args, const ManagedRecords& records) {
  const auto& table = command_table();
  const auto found = std::find_if(table.begin(), table.end(), [&](const Command& c) { return c.name == command; });
  if (found == table.end()) return std::nullopt;
  CommandArgs decoded(command, args, records);
  CommandOutcome outcome = found->run(decoded);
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

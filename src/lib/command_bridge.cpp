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
  const auto as_text = [](const Result<Json>& value) -> Result<std::string> {
    if (!value) return Error{value.error()};
    return to_compact_json(value.value());
  };
  if (auto* later = std::get_if<Deferred>(&**outcome)) {
    later->start([answer, as_text](Result<Json> value) { answer(as_text(value)); });
  } else {
    answer(as_text(std::get<Result<Json>>(**outcome)));
  }
  return true;
}

bool dispatch_command(Invocation& call, const ManagedRecords& records) {
  // Kept by the answer, which may come after this call returned.
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  const bool handled = dispatch_command(call.command, call.args, records, [reply](Result<std::string> answer) {
    if (answer) {
      reply->resolve_text(std::move(*answer));
    } else {
      reply->reject(answer.error());
    }
  });
  // Back where it was when no answer can come later: a name the host answers, or a call left
  // unanswered.
  if (reply.use_count() == 1 && !reply->answered()) call.reply = std::move(*reply);
  return handled;
}

}  // namespace trovix

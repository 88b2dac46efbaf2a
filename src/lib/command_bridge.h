#pragma once
// The one entry for every command the page invokes: the name is matched against the table
// of commands, the arguments are decoded, the body runs, and its result is answered as
// compact JSON. Runs without any window.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "host/invocation.h"
#include "lib/managed_records.h"

namespace trovix {

// The one-shot answer of an invocation: the reply's JSON text, or the rejection's text.
// Called at most once; never called when a body meets a poisoned mapping record. A command
// that answers later calls a copy of it after dispatch returned, from another thread.
using CommandAnswer = std::function<void(Result<std::string>)>;

// False, with nothing touched and no answer, for a name outside the table (compared byte for
// byte); true otherwise, whether the call was then answered, rejected or left unanswered.
bool dispatch_command(std::string_view command, const Json& args, const ManagedRecords& records,
                      const CommandAnswer& answer);

// The same for the desktop host's invocation, answered through its one-shot reply (later, from
// another thread, for a command that answers later).
bool dispatch_command(Invocation& call, const ManagedRecords& records);

// The names of the table, in table order.
std::vector<std::string_view> command_names();

}  // namespace trovix

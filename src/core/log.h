#pragma once
// The log: one line for each failure the program deliberately goes on after (a save that could
// not be written, a file manager that would not start). Standard error, unless a test puts
// its own sink in place.

#include <functional>
#include <string_view>

#include "core/result.h"

namespace trovix {

using LogSink = std::function<void(std::string_view line)>;

// Puts `sink` in place (an empty one restores standard error); returns the one it replaces.
LogSink set_log_sink(LogSink sink);

void log_line(std::string_view line);

// Logs "<what>: <the error>" when `status` failed; for results that are ignored on purpose.
void log_if_failed(const Status& status, std::string_view what);

}  // namespace trovix

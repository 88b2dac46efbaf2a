#pragma once
// Which operating system this build is for, and how it shows the user a fatal error.

#include <string_view>

namespace trovix {

// "linux" or "windows": the name usage events give the system.
std::string_view system_name();

// Shows an error the program stops after where the user would otherwise never see it: a
// message box on Windows, whose program has no terminal; nothing on Linux, where the log line
// already is on the terminal. Returns once the user has read it.
void show_fatal_error(std::string_view title, std::string_view message);
// The same with a question below the message, answered Yes or No; Yes opens `page` (an https
// address) in the default browser.
void show_fatal_error(std::string_view title, std::string_view message, std::string_view question,
                      std::string_view page);

// A program without a terminal (a Windows program started from its icon) sends the log's lines
// to the system's debug output instead; with a terminal, or on Linux, nothing changes.
void route_log_without_terminal();

// Ends the process at once with `code`, while other threads may still run: no static destructor
// and no library's unloading runs under their feet. Flush what must reach a file first.
[[noreturn]] void end_process(int code);

// Tests and scripts: no message boxes (the log line alone says it). From --no-dialogs.
void set_error_dialogs(bool on);

}  // namespace trovix

#include "platform/system.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "core/log.h"
#include "core/owned_thread.h"
#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

std::atomic<bool> dialogs{true};

}  // namespace

std::string_view system_name() { return "windows"; }

void show_fatal_error(std::string_view title, std::string_view message) {
  if (!dialogs) return;
  MessageBoxW(nullptr, to_wide(message).c_str(), to_wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void show_fatal_error(std::string_view title, std::string_view message, std::string_view question,
                      std::string_view page) {
  if (!dialogs) return;
  const std::wstring text = to_wide(message) + L"\r\n\r\n" + to_wide(question);
  if (MessageBoxW(nullptr, text.c_str(), to_wide(title).c_str(), MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) == IDYES)
    ShellExecuteW(nullptr, L"open", to_wide(page).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void set_error_dialogs(bool on) { dialogs = on; }

// With a thread let go at its bound (the controller thread inside SDL's start, say) still running,
// not ExitProcess: that unloads the libraries whose code it may run (wine showed a page fault).
void end_process(int code) {
  if (threads_let_go() > 0) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}

void route_log_without_terminal() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error && error != INVALID_HANDLE_VALUE) return;
  set_log_sink([](std::string_view line) { OutputDebugStringW((to_wide(line) + L"\n").c_str()); });
}

}  // namespace trovix

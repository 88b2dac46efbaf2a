#include "platform/launcher.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"

namespace trovix {
namespace {

// One argument as the C runtime's parser (CommandLineToArgvW) reads it back: quoted when it
// holds a blank or a quote, backslashes doubled before a quote.
std::wstring quoted(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// explorer reads "/select," itself, before the C runtime's rules: the path after it is
// quoted on its own, which the C runtime's parser reads back the same.
std::wstring argument(std::wstring_view arg) {
  constexpr std::wstring_view SELECT = L"/select,";
  if (arg.starts_with(SELECT)) return std::wstring(SELECT) + quoted(arg.substr(SELECT.size()));
  return quoted(arg);
}

}  // namespace

std::wstring windows_command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += argument(to_wide(arg));
  }
  return line;
}

Status start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error("no program to start");
  std::wstring line = windows_command_line(argv);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // No application name: Windows looks argv[0] up the way it always does; no shell runs.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &startup, &process)) {
    return make_error("failed to start " + argv[0] + ": " + windows_error_text(GetLastError()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

std::vector<std::string> show_folder_command(const std::filesystem::path& folder) {
  return {"explorer.exe", from_wide(folder.wstring())};
}

std::vector<std::string> show_file_command(const std::filesystem::path& file) {
  return {"explorer.exe", "/select," + from_wide(file.wstring())};
}

}  // namespace trovix

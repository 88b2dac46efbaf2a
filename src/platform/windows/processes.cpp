#include "platform/processes.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include "platform/windows/wide_text.h"

namespace trovix {

// The executable's base name ("Ableton Live 11 Suite.exe") of every process in a snapshot.
std::vector<std::string> running_process_names() {
  std::vector<std::string> names;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    std::wstring_view name(entry.szExeFile);
    // Some systems give a whole path here.
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
    if (!name.empty()) names.push_back(from_wide(name));
  }
  CloseHandle(snapshot);
  return names;
}

}  // namespace trovix

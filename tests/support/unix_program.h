#pragma once
// Under wine, a Windows test can run this machine's own programs (python3, minisign): wine
// starts a Unix program as it is. Their arguments take Unix paths, and wine gives no handle to
// wait on, so a run that must be waited for goes through sh, which leaves the exit status in a
// file.

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "platform/launcher.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace trovix {

// The Unix path of a Windows one; empty when the test does not run under wine.
inline std::string unix_path(const std::filesystem::path& path) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) return {};
  char* name = unix_name(std::filesystem::absolute(path).c_str());
  std::string out = name ? name : "";
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// Starts `argv` (argv[0] an absolute Unix path) without waiting; false when it did not start.
inline bool start_unix_program(std::vector<std::string> argv) {
  // The program by its Windows name, on the drive that holds the Unix root.
  std::replace(argv[0].begin(), argv[0].end(), '/', '\\');
  argv[0] = "Z:" + argv[0];
  return static_cast<bool>(start_detached(argv));
}

// Runs `argv` quietly and waits for it (at most `timeout`); true when it exited with 0.
inline bool run_unix_program(const std::vector<std::string>& argv,
                             std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
  const TempDir dir;
  const std::string status = unix_path(dir.path() / "status");
  std::vector<std::string> line{"/bin/sh", "-c",
                                R"("$@" </dev/null >/dev/null 2>&1; echo $? >"$0.tmp" && mv "$0.tmp" "$0")", status};
  line.insert(line.end(), argv.begin(), argv.end());
  if (status.empty() || !start_unix_program(line)) return false;
  if (!wait_until([&] { return std::filesystem::exists(dir.path() / "status"); }, timeout)) return false;
  return read_file(dir.path() / "status").value_or("") == "0\n";
}

}  // namespace trovix
#endif

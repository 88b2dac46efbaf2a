// Walks through the installer's pages as a user would, under wine, and keeps a screenshot of
// each: the box about a missing WebView2 runtime when there is none (No), the welcome page
// (Install), the finish page (Start Trovix unticked, Finish). With
// --running it holds the installed trovix.exe open, as a running copy does, and expects the
// box that says so as soon as Install is clicked (Cancel). Prints one line per page seen.
//   installer_pages INSTALLER OUT_FOLDER [--running PROGRAM]
// Exits with the installer's exit code, or 90 when a page did not come within a minute.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "window_screenshot.h"

namespace {

DWORD installer_pid = 0;

std::wstring text_of(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// The installer's visible top-level windows.
std::vector<HWND> installer_windows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM list) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == installer_pid && IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A control anywhere under `window` whose text contains `part`.
HWND control_with(HWND window, const std::wstring& part) {
  struct Search {
    std::wstring part;
    HWND found = nullptr;
  } search{part};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM p) {
        auto* s = reinterpret_cast<Search*>(p);
        if (text_of(child).find(s->part) != std::wstring::npos && IsWindowVisible(child)) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits for an installer window holding a control with one of `parts`; that window and the
// part it holds, or nullptr.
std::pair<HWND, std::wstring> wait_for_one(const std::vector<std::wstring>& parts) {
  for (DWORD started = GetTickCount(); GetTickCount() - started < 60000; Sleep(100))
    for (HWND window : installer_windows())
      for (const auto& part : parts)
        if (control_with(window, part)) return {window, part};
  return {nullptr, {}};
}
HWND wait_for(const std::wstring& part) { return wait_for_one({part}).first; }

void screenshot(HWND window, const std::wstring& path) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  trovix_test::save_window_screenshot(window, path.c_str());
}

void click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) return 2;
  const std::wstring installer = argv[1], out = std::wstring(argv[2]) + L"\\";
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc > 4 && std::wstring(argv[3]) == L"--running")
    held = CreateFileW(argv[4], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool running = held != INVALID_HANDLE_VALUE;

  std::wstring line = L"\"" + installer + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return 3;
  installer_pid = process.dwProcessId;

  auto fail = [&](const char* what) {
    std::printf("no %s\n", what);
    TerminateProcess(process.hProcess, 1);
    return 90;
  };
  auto [first, seen] = wait_for_one({L"&Install", L"WebView2 Runtime"});
  if (first && seen != L"&Install") {
    std::printf("no runtime: %ls\n", text_of(control_with(first, seen)).c_str());
    screenshot(first, out + L"installer-no-runtime.bmp");
    PostMessageW(first, WM_COMMAND, IDNO, 0);
  }
  HWND welcome = wait_for(L"&Install");
  if (!welcome) return fail("welcome page");
  std::printf("welcome: %ls\n", text_of(welcome).c_str());
  screenshot(welcome, out + (running ? L"installer-running-welcome.bmp" : L"installer-welcome.bmp"));
  const DWORD clicked = GetTickCount();
  click(control_with(welcome, L"&Install"));

  if (running) {
    HWND box = wait_for(L"is running");
    if (!box) return fail("box saying Trovix runs");
    std::printf("running box after %lu ms: %ls\n", GetTickCount() - clicked, text_of(control_with(box, L"is running")).c_str());
    screenshot(box, out + L"installer-running.bmp");
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  } else {
    HWND finish = wait_for(L"&Finish");
    if (!finish) return fail("finish page");
    std::printf("finish: %ls\n", text_of(finish).c_str());
    screenshot(finish, out + L"installer-finish.bmp");
    if (HWND start = control_with(finish, L"Start Trovix")) SendMessageW(start, BM_SETCHECK, BST_UNCHECKED, 0);
    click(control_with(finish, L"&Finish"));
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("installer exit %lu\n", code);
  if (running) CloseHandle(held);
  return static_cast<int>(code);
}

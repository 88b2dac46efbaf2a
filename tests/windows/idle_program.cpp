// Idles for ten minutes; or, given a file, writes its other arguments to it as UTF-8, one per
// line, and ends: what the launcher's tests start.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc > 1) {
    std::ofstream out(argv[1], std::ios::binary);
    for (int i = 2; i < argc; ++i) out << utf8(argv[i]) << '\n';
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::minutes(10));
}

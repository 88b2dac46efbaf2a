// The program as built (its real page, analytics off), except that every call of the page to
// the application's commands is written to the file named by TROVIX_TEST_CALLS as it
// arrives: the time in milliseconds since the epoch and the command's name, one call a line.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lib/run.h"
#include "ui_assets.h"

int main() {
  const char* path = std::getenv("TROVIX_TEST_CALLS");
  std::FILE* calls = path ? std::fopen(path, "a") : nullptr;
  trovix::run({.startup = trovix::configured_startup_settings(),
               .assets = &trovix::ui_assets(),
               .observe = [calls](const trovix::Invocation& call) {
                 if (!calls) return;
                 const auto now = std::chrono::system_clock::now().time_since_epoch();
                 std::fprintf(calls, "%.1f %s\n", std::chrono::duration<double, std::milli>(now).count(),
                              call.command.c_str());
                 std::fflush(calls);
               }});
}

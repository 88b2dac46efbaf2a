#include <string_view>

#include "lib/run.h"
#include "platform/system.h"
#include "ui_assets.h"

int main(int argc, char** argv) {
  trovix::route_log_without_terminal();
  // Scripts and tests: a fatal error is the log line alone, with no box waiting for a click.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--no-dialogs") trovix::set_error_dialogs(false);
  trovix::run({.startup = trovix::configured_startup_settings(),
               .assets = &trovix::ui_assets(),
               .observe = {},
               .automation = trovix::automation_requested(argc, argv)});
}

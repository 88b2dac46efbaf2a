#include "lib/run.h"
#include "ui_assets.h"

int main(int argc, char** argv) {
  trovix::run({.startup = trovix::configured_startup_settings(),
               .assets = &trovix::ui_assets(),
               .observe = {},
               .automation = trovix::automation_requested(argc, argv)});
}

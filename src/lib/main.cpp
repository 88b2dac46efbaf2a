#include "lib/run.h"
#include "ui_assets.h"

int main() {
  trovix::run({.startup = trovix::configured_startup_settings(), .assets = &trovix::ui_assets(), .observe = {}});
}

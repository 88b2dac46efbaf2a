// The application as built, with the start-up probe page and the analytics service of the
// test (its address, its certificate authority and a short flush interval from the
// environment). Nothing else differs from the program.

#include <chrono>
#include <cstdlib>
#include <string>

#include "lib/run.h"
#include "startup_page_assets.h"

int main() {
  auto startup = trovix::configured_startup_settings();
  if (const char* host = std::getenv("TROVIX_TEST_ANALYTICS_HOST")) {
    startup.analytics_host = host;
    startup.analytics_key = "";
  }
  if (const char* ca = std::getenv("TROVIX_TEST_ANALYTICS_CA")) startup.analytics_ca_file = ca;
  if (const char* ms = std::getenv("TROVIX_TEST_FLUSH_MS")) startup.flush_interval = std::chrono::milliseconds(std::atoi(ms));
  trovix::run({.startup = startup, .assets = &trovix::startup_page_assets(), .observe = {}});
}

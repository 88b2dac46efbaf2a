#pragma once
// A client of the JACK server that is already running: one is never started, and libjack does
// not print each failure, as probing for a server that is not running is normal.

#include <jack/jack.h>

namespace trovix {

// Null when no server answers.
inline jack_client_t* open_running_jack_client(const char* name) {
  static const bool quiet = [] {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    return true;
  }();
  (void)quiet;
  jack_status_t status{};
  return jack_client_open(name, JackNoStartServer, &status);
}

}  // namespace trovix

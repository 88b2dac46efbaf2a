#pragma once
// The start-up probe program used through the window driver on a virtual X server, with its
// usage events going to a local analytics server. The driver stops waiting for the page once
// the probe's report has reached the server.

#include <cstdlib>
#include <string>

#include "analytics/test_server.h"
#include "support/xvfb.h"

namespace trovix {

inline Json run_startup_probe(const TestServer& server, const TempDir& home, const std::string& screenshot) {
  ::setenv("TROVIX_TEST_ANALYTICS_HOST", server.host().c_str(), 1);
  ::setenv("TROVIX_TEST_ANALYTICS_CA", server.ca_file().c_str(), 1);
  ::setenv("TROVIX_TEST_FLUSH_MS", "200", 1);
  return run_under_xvfb(STARTUP_DRIVER,
                        {STARTUP_PROBE_APP, screenshot, server.requests_file().string(), "startup_probe"}, home);
}

#ifdef PAGE_PROBE_APP
// The program with its real page; the driver stops waiting once the page's calls (written to
// `calls`, one "<epoch ms> <command>" a line) include `until`.
inline Json run_page_probe(const TempDir& home, const std::string& screenshot, const std::filesystem::path& calls,
                           const std::string& until) {
  ::setenv("TROVIX_TEST_CALLS", calls.c_str(), 1);
  return run_under_xvfb(STARTUP_DRIVER, {PAGE_PROBE_APP, screenshot, calls.string(), until}, home);
}
#endif

}  // namespace trovix

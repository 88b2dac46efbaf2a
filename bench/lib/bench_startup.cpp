// The real start-up in a window on a virtual X server, with a fresh configuration folder each
// run: time from the program's start to the page's first command, and memory of the whole
// process tree (the program plus the web view's processes) once the page has done its work.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "analytics/test_server.h"
#include "support/xvfb.h"

namespace trovix {
namespace {

void BM_Startup(benchmark::State& state) {
  double first_call = 0, pss = 0, rss = 0, peak = 0;
  int runs = 0;
  for (auto _ : state) {
    TempDir home;
    TestServer server;
    ::setenv("TROVIX_TEST_ANALYTICS_HOST", server.host().c_str(), 1);
    ::setenv("TROVIX_TEST_ANALYTICS_CA", server.ca_file().c_str(), 1);
    ::setenv("TROVIX_TEST_FLUSH_MS", "200", 1);
    const Json report = run_under_xvfb(
        STARTUP_DRIVER,
        {STARTUP_PROBE_APP, (home.path() / "shot.png").string(), server.requests_file().string(), "startup_probe"},
        home);
    double first_call_at = -1;
    for (const auto& event : server.batch_events())
      if (event["event"] == "startup_probe") first_call_at = event["properties"]["first_call_at"].get<double>();
    if (!report.contains("memory") || first_call_at < 0) {
      state.SkipWithError(report.dump().c_str());
      return;
    }
    first_call += first_call_at - report["started_at"].get<double>();
    pss += report["memory"]["pss_mib"].get<double>();
    rss += report["memory"]["rss_mib"].get<double>();
    peak += report["memory"]["peak_rss_mib"].get<double>();
    ++runs;
  }
  state.counters["first_call_ms"] = first_call / runs;
  state.counters["tree_pss_MiB"] = pss / runs;
  state.counters["tree_rss_MiB"] = rss / runs;
  state.counters["tree_peak_rss_MiB"] = peak / runs;
}
BENCHMARK(BM_Startup)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix

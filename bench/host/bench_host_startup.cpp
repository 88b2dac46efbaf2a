// Start-up of the real window on a virtual X server: time from program start to the page's
// first command, and memory of the whole process tree (host plus the web view's processes)
// once the page has run.

#include <benchmark/benchmark.h>

#include "support/xvfb.h"

namespace trovix {
namespace {

void BM_HostWindowStartup(benchmark::State& state) {
  double first_call = 0, pss = 0, rss = 0, peak = 0;
  int runs = 0;
  for (auto _ : state) {
    TempDir home;
    const Json report = run_under_xvfb(HOST_WINDOW_PROBE, {(home.path() / "web").string()}, home);
    if (!report.is_object() || !report.contains("memory")) {
      state.SkipWithError(report.dump().c_str());
      return;
    }
    first_call += report["first_call_ms"].get<double>();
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
BENCHMARK(BM_HostWindowStartup)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix

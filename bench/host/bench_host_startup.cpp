// Start-up of the real window on a virtual X server: time from program start to the page's
// first command, and memory of the whole process tree (host plus the web view's processes)
// once the page has run.

#include <benchmark/benchmark.h>

#include "support/startup_figures.h"
#include "support/xvfb.h"

namespace trovix {
namespace {

void BM_HostWindowStartup(benchmark::State& state) {
  StartupFigures figures;
  for (auto _ : state) {
    TempDir home;
    const Json report = run_under_xvfb(HOST_WINDOW_PROBE, {(home.path() / "web").string()}, home);
    if (!report.is_object() || !report.contains("memory")) {
      state.SkipWithError(report.dump().c_str());
      return;
    }
    figures.add(report["first_call_ms"].get<double>(), report["memory"]);
  }
  figures.report(state);
}
BENCHMARK(BM_HostWindowStartup)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix

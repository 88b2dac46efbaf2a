// The real start-up in a window on a virtual X server, with a fresh configuration folder each
// run: time from the program's start to the page's first command, and memory of the whole
// process tree (the program plus the web view's processes) once the page has done its work;
// with the small probe page, and with the program's own page.

#include <benchmark/benchmark.h>

#include <sstream>

#include "core/files.h"
#include "lib/startup_probe.h"
#include "support/startup_figures.h"

namespace trovix {
namespace {

void BM_Startup(benchmark::State& state) {
  StartupFigures figures;
  for (auto _ : state) {
    TempDir home;
    TestServer server;
    const Json report = run_startup_probe(server, home, (home.path() / "shot.png").string());
    double first_call_at = -1;
    for (const auto& event : server.batch_events())
      if (event["event"] == "startup_probe") first_call_at = event["properties"]["first_call_at"].get<double>();
    if (!report.contains("memory") || first_call_at < 0) {
      state.SkipWithError(report.dump().c_str());
      return;
    }
    figures.add(first_call_at - report["started_at"].get<double>(), report["memory"]);
  }
  figures.report(state);
}
BENCHMARK(BM_Startup)->Iterations(5)->Unit(benchmark::kMillisecond);

// The program's own page is done once its last start-up command (the MIDI port list) arrived.
void BM_StartupRealPage(benchmark::State& state) {
  StartupFigures figures;
  for (auto _ : state) {
    TempDir home;
    const auto calls = home.path() / "calls.txt";
    const Json report = run_page_probe(home, (home.path() / "shot.png").string(), calls, "list_midi_ports");
    double first_call_at = -1;
    std::istringstream(read_file(calls).value_or("")) >> first_call_at;
    if (report.value("page_done", false) != true || !report.contains("memory") || first_call_at < 0) {
      state.SkipWithError(report.dump().c_str());
      return;
    }
    figures.add(first_call_at - report["started_at"].get<double>(), report["memory"]);
  }
  figures.report(state);
}
BENCHMARK(BM_StartupRealPage)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix

// The program's window against a bare WebKitGTK window, started in turns on one virtual display
// (no JACK server: its client would add the server's shared graph, about 100 MiB RSS, to the
// program alone): the program's start to its page's first command against the bare
// view's start to its page's one message, and the memory of each process tree (the program or
// the bare view with the web view's processes) 3 s after that, when the page has done its
// start-up. The program runs as users run it (its real page, drawing without the GPU, no
// WebDriver), except that it writes each call of its page to a file (page_probe_app). A first
// run of each, not counted, warms the disk cache and leaves the program its configuration
// folder. Reports medians and the ratios program / bare view; TROVIX_WINDOW_RUNS sets the
// counted runs of each (default 5).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"
#include "user_run.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::vector<double> first_ms, rss_mib, pss_mib;
};

struct Contender {
  std::string program;
  std::filesystem::path home;
  Figures figures;
};

// One start of `window`: its first message's time and its tree's memory, added to its figures
// when `counted`.
void start_once(const VirtualDisplay& display, Contender& window, bool counted) {
  const auto file = window.home / "first.txt";
  std::filesystem::remove(file);
  const double started = epoch_ms();
  const auto run =
      start_user_run({window.program, file.string()}, display.name(), window.home, {"TROVIX_TEST_CALLS=" + file.string()});
  const pid_t pid = run->pid();
  double first = -1;
  wait_until(
      [&] {
        std::istringstream(read_file(file).value_or("")) >> first;
        return first > 0 || !app_session_detail::alive(pid);
      },
      "the first message of " + window.program, 120s);
  if (first <= 0) throw WebDriverError(window.program + " ended before its page spoke");
  // The page's start-up commands, the first drawing and the memory they take.
  std::this_thread::sleep_for(3s);
  const Json memory = tree_memory(pid);
  if (counted) {
    window.figures.first_ms.push_back(first - started);
    window.figures.rss_mib.push_back(memory["rss_mib"].get<double>());
    window.figures.pss_mib.push_back(memory["pss_mib"].get<double>());
  }
  close_user_run(display.name(), *run);
}

int counted_runs() {
  const char* text = std::getenv("TROVIX_WINDOW_RUNS");
  const int runs = text ? std::atoi(text) : 5;
  return runs > 0 ? runs : 5;
}

void BM_WindowVsBareWebView(benchmark::State& state) {
  for (auto _ : state) {
    TempDir home;
    const VirtualDisplay display(home.path() / "xvfb.log");
    if (display.name().empty()) {
      state.SkipWithError("no virtual display");
      return;
    }
    Contender program{PAGE_PROBE_APP, home.path() / "program", {}};
    Contender bare{BARE_WEB_VIEW, home.path() / "bare", {}};
    try {
      for (auto* w : {&program, &bare}) std::filesystem::create_directories(w->home / "config");
      const int runs = counted_runs();
      for (int i = 0; i <= runs; ++i) {
        // Each goes first in every other round: neither always meets the other's leftovers.
        Contender& one = i % 2 ? bare : program;
        Contender& two = i % 2 ? program : bare;
        start_once(display, one, i > 0);
        start_once(display, two, i > 0);
      }
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const auto report = [&](const std::string& name, double mine, double floor) {
      state.counters["program_" + name] = mine;
      state.counters["bare_" + name] = floor;
      state.counters["ratio_" + name] = mine / floor;
    };
    report("first_ms", median(program.figures.first_ms), median(bare.figures.first_ms));
    report("rss_MiB", median(program.figures.rss_mib), median(bare.figures.rss_mib));
    report("pss_MiB", median(program.figures.pss_mib), median(bare.figures.pss_mib));
  }
}
BENCHMARK(BM_WindowVsBareWebView)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovix

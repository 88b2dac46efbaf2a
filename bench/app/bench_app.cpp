// The whole program in one run, as the window tests drive it (WebKitWebDriver, the scripted pad,
// a JACK MIDI reader): start to the first drawn page, a pad change to the MIDI bytes at the
// reader, page events per second while a stick sweeps, CPU of the program and its web
// processes with the pad at rest, and their memory.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "mapping/mapping.h"
#include "support/app_session.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Clock ticks of CPU time the process tree has used.
long tree_cpu_ticks(int root) {
  long ticks = 0;
  for (int pid : process_tree(root)) {
    const std::string text = proc_text(pid, "stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    ticks += utime + stime;
  }
  return ticks;
}

// Seconds since the epoch at which the process started.
double process_start_epoch(int pid) {
  const std::string text = proc_text(pid, "stat");
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long long start_ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) start_ticks = std::stoll(field);
  std::ifstream system("/proc/stat");
  long long boot = 0;
  for (std::string line; std::getline(system, line);)
    if (line.rfind("btime ", 0) == 0) boot = std::stoll(line.substr(6));
  return static_cast<double>(boot) + static_cast<double>(start_ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> values, int p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

void BM_WholeProgram(benchmark::State& state) {
  for (auto _ : state) {
    AppMachine machine;
    if (!machine.ready()) {
      state.SkipWithError("no virtual display, JACK server or MIDI reader");
      return;
    }
    try {
      AppRun app(machine, TROVIX_APP);
      WebDriver& page = app.page();

      // Start to the first drawn page: the program's start to the first moment the page has its
      // stage (polled, so up to one round trip late), and to the page's load event.
      Json drawn;
      wait_until(
          [&] {
            drawn = page.script("return document.querySelector('[aria-label=\"Controller\"]') ? Date.now() : null");
            return drawn.is_number();
          },
          "the page to draw its stage");
      const double started_ms = process_start_epoch(app.program_pid()) * 1000.0;
      state.counters["start_to_page_ms"] = drawn.get<double>() - started_ms;
      const Json loaded = page.script(
          "const n = performance.getEntriesByType('navigation')[0];"
          "return n ? performance.timeOrigin + n.loadEventEnd : null;");
      if (loaded.is_number()) state.counters["start_to_load_ms"] = loaded.get<double>() - started_ms;
      app.wait_for_page();

      // A pad change to the MIDI bytes at the reader, at random phases of the controller's poll.
      const Binding* south = midi_notes_mapping().find_binding("cross", BASE_LAYER);
      const unsigned char note = raw_target(south->target)->number;
      std::minstd_rand random(7);
      std::uniform_int_distribution<int> phase_us(0, 7000);
      std::vector<double> latencies;
      for (int i = 0; i < 400; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
        const bool down = i % 2 == 0;
        const auto changed = Clock::now();
        app.pad().send(std::string("button south ") + (down ? "1" : "0"));
        for (;;) {
          auto arrival = machine.reader().next(5s);
          if (!arrival) throw WebDriverError("a note never arrived");
          if (arrival->bytes.size() == 3 && arrival->bytes[0] == (down ? 0x90 : 0x80) && arrival->bytes[1] == note) {
            latencies.push_back(ms(arrival->at - changed));
            break;
          }
        }
      }
      state.counters["pad_to_midi_median_ms"] = percentile(latencies, 50);
      state.counters["pad_to_midi_p99_ms"] = percentile(latencies, 99);

      // Page events while the left stick sweeps back and forth for two seconds.
      page.script(
          "window.benchEvents = 0;"
          "window.__TROVIX__.listen('pad-input', () => { window.benchEvents += 1; });");
      const auto sweep_start = Clock::now();
      for (int step = 0; Clock::now() - sweep_start < 2s; ++step) {
        const int phase = step % 200;
        const int value = -32768 + (phase < 100 ? phase : 200 - phase) * 655;
        app.pad().send("axis leftx " + std::to_string(value));
        std::this_thread::sleep_for(1ms);
      }
      app.pad().send("axis leftx 0");
      const double sweep_s = ms(Clock::now() - sweep_start) / 1000.0;
      state.counters["page_events_per_s"] = page.script("return window.benchEvents").get<double>() / sweep_s;
      machine.drain_midi();

      // At rest: CPU of the program with its web processes over ten seconds, then memory.
      const long ticks_before = tree_cpu_ticks(app.program_pid());
      const auto rest_start = Clock::now();
      std::this_thread::sleep_for(10s);
      const double rest_s = ms(Clock::now() - rest_start) / 1000.0;
      const long ticks = tree_cpu_ticks(app.program_pid()) - ticks_before;
      state.counters["rest_cpu_percent"] =
          100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / rest_s;
      const Json memory = tree_memory(app.program_pid());
      state.counters["tree_rss_MiB"] = memory["rss_mib"].get<double>();
      state.counters["tree_pss_MiB"] = memory["pss_mib"].get<double>();
      state.counters["processes"] = memory["processes"].get<double>();
      app.close();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
  }
}
BENCHMARK(BM_WholeProgram)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovix

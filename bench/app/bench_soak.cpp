// Memory while a pad plays for minutes: the program as users run it (no WebDriver, whose
// accelerated drawing users never see), its scripted pad moving both sticks, the triggers and a
// touchpad finger and pressing buttons at about every poll, a JACK MIDI reader taking the notes.
// Reports the slope of the web process's memory (least squares over samples every 5 s) after
// the first minute, when the page has loaded and warmed up; the goal is flat.
// TROVIX_SOAK_MINUTES sets the minutes measured after that first one (default 2).
// No motion sensor lines: the scripted pad's sensor queue overflows in SDL 3.2.10.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "user_run.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Sample {
  double minute;
  double web_mib;
  double program_mib;
};

// Least-squares slope of `value` over the samples' minutes.
template <class Value>
double slope_per_minute(const std::vector<Sample>& samples, Value value) {
  double mx = 0, my = 0;
  for (const auto& s : samples) {
    mx += s.minute;
    my += value(s);
  }
  mx /= static_cast<double>(samples.size());
  my /= static_cast<double>(samples.size());
  double sxy = 0, sxx = 0;
  for (const auto& s : samples) {
    sxy += (s.minute - mx) * (value(s) - my);
    sxx += (s.minute - mx) * (s.minute - mx);
  }
  return sxx > 0 ? sxy / sxx : 0;
}

// RSS in MiB of the web view's web processes under `program`.
double web_process_mib(int program) {
  long kib = 0;
  for (int pid : process_tree(program)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("WebKitWebProces")) kib += proc_status_kib(pid, "VmRSS");
  }
  return static_cast<double>(kib) / 1024.0;
}

double soak_minutes() {
  const char* text = std::getenv("TROVIX_SOAK_MINUTES");
  const double minutes = text ? std::atof(text) : 2.0;
  return minutes > 0 ? minutes : 2.0;
}

void BM_PadSoak(benchmark::State& state) {
  for (auto _ : state) {
    AppMachine machine;
    if (!machine.ready()) {
      state.SkipWithError("no virtual display, JACK server or MIDI reader");
      return;
    }
    const auto socket = machine.home() / "pad.sock";
    const auto run =
        start_user_run({TROVIX_APP}, machine.display(), machine.home(), {"TROVIX_SCRIPTED_PAD=" + socket.string()});
    const pid_t program = run->pid();
    try {
      PadClient pad(socket);
      const char* buttons[] = {"south", "east", "west", "north", "leftshoulder", "rightshoulder", "dpup", "dpdown"};
      const char* axes[] = {"leftx", "lefty", "rightx", "righty"};
      std::minstd_rand random(11);
      std::uniform_int_distribution<int> stick(-32768, 32767), trigger(0, 32767), coin(0, 1), pick(0, 7);
      std::uniform_real_distribution<double> spot(0.0, 1.0);

      const double measured = soak_minutes();
      const auto start = Clock::now();
      const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60.0 * (1.0 + measured)));
      auto next_sample = start + 60s;
      std::vector<Sample> samples;
      long commands = 0;
      while (Clock::now() < end) {
        for (const char* axis : axes) pad.send(std::string("axis ") + axis + " " + std::to_string(stick(random)));
        pad.send("axis lefttrigger " + std::to_string(trigger(random)));
        pad.send("axis righttrigger " + std::to_string(trigger(random)));
        pad.send("touch 0 " + std::to_string(coin(random)) + " " + std::to_string(spot(random)) + " " +
                 std::to_string(spot(random)));
        pad.send(std::string("button ") + buttons[pick(random)] + " " + std::to_string(coin(random)));
        commands += 8;
        while (machine.reader().next(0ms)) {
        }
        if (!app_session_detail::alive(program)) throw WebDriverError("the program ended during the soak");
        if (Clock::now() >= next_sample) {
          const double minute = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
          samples.push_back({minute, web_process_mib(program), proc_status_kib(program, "VmRSS") / 1024.0});
          next_sample += 5s;
        }
        std::this_thread::sleep_for(4ms);
      }
      if (samples.size() < 3) throw WebDriverError("too few memory samples");
      state.counters["web_MiB_after_1_min"] = samples.front().web_mib;
      state.counters["web_MiB_at_end"] = samples.back().web_mib;
      state.counters["web_slope_MiB_per_min"] = slope_per_minute(samples, [](const Sample& s) { return s.web_mib; });
      state.counters["program_slope_MiB_per_min"] =
          slope_per_minute(samples, [](const Sample& s) { return s.program_mib; });
      state.counters["measured_min"] = measured;
      state.counters["pad_commands_per_s"] =
          static_cast<double>(commands) / std::chrono::duration<double>(Clock::now() - start).count();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    close_user_run(machine.display(), *run);
  }
}
BENCHMARK(BM_PadSoak)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovix

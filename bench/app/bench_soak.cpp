// Memory while a pad plays for minutes: the program as users run it (no WebDriver, whose
// accelerated drawing users never see) from its first-run mapping, a JACK MIDI reader taking the
// notes, and its scripted pad playing one of two mixes: ordinary play (both sticks, the triggers,
// a touchpad finger and a button, SHARE and OPTIONS among them, at about every poll) or one
// layer change a second and nothing else; ordinary play also without a MIDI port, where the
// page shows its engine notice. Reports the slope of the web process's memory (least squares
// over samples every 5 s) after the first two minutes, when the page has loaded and warmed up;
// the goal is flat (under 1 MiB a minute).
// TROVIX_SOAK_MINUTES sets the minutes measured after those two (default 10).
// TROVIX_SOAK_PLAY narrows ordinary play to some of its inputs, to find which one grows the page:
// a comma-separated list of sticks, triggers, touch, buttons (never SHARE or OPTIONS) and layers
// (SHARE and OPTIONS); all of them when unset. TROVIX_SOAK_APP runs another build of the program
// (a copy with a page changed), so variants can be built while one soaks.
// No motion sensor lines: the scripted pad's sensor queue overflows in SDL 3.2.10.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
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
  for (int pid : web_processes(program)) kib += proc_status_kib(pid, "VmRSS");
  return static_cast<double>(kib) / 1024.0;
}

double soak_minutes() {
  const char* text = std::getenv("TROVIX_SOAK_MINUTES");
  const double minutes = text ? std::atof(text) : 10.0;
  return minutes > 0 ? minutes : 10.0;
}

// The inputs ordinary play moves, from TROVIX_SOAK_PLAY.
struct PlayInputs {
  bool sticks = true, triggers = true, touch = true, buttons = true, layers = true;
};

PlayInputs play_inputs() {
  const char* text = std::getenv("TROVIX_SOAK_PLAY");
  if (!text || !*text) return {};
  const std::string_view list(text);
  const auto has = [&](std::string_view name) { return list.find(name) != std::string_view::npos; };
  return {has("sticks"), has("triggers"), has("touch"), has("buttons"), has("layers")};
}

// What the pad does, from the first-run mapping on ("MIDI Notes": SHARE and OPTIONS are toggle
// modifiers, so each of their presses changes the layer).
enum class Mix {
  // Both sticks, the triggers and a touchpad finger moved and a button pressed or let go at about
  // every poll, SHARE and OPTIONS among the buttons.
  Play,
  // SHARE pressed and let go once a second, nothing else: one layer change a second.
  LayerChanges,
};

// Sends the mix's commands due by now; the time of the next ones.
class Player {
 public:
  explicit Player(Mix mix) : mix_(mix) {}

  Clock::time_point step(PadClient& pad) {
    if (mix_ == Mix::LayerChanges) {
      pad.send(std::string("button back ") + (down_ ? "0" : "1"));
      down_ = !down_;
      commands_ += 1;
      return Clock::now() + 500ms;
    }
    // SHARE and OPTIONS last: without layer changes the pick stops short of them.
    const char* buttons[] = {"south", "east", "west", "north", "leftshoulder", "rightshoulder", "dpup", "dpdown",
                             "back", "start"};
    const auto send = [&](const std::string& command) {
      pad.send(command);
      commands_ += 1;
    };
    if (inputs_.sticks)
      for (const char* axis : {"leftx", "lefty", "rightx", "righty"})
        send(std::string("axis ") + axis + " " + std::to_string(stick_(random_)));
    if (inputs_.triggers) {
      send("axis lefttrigger " + std::to_string(trigger_(random_)));
      send("axis righttrigger " + std::to_string(trigger_(random_)));
    }
    if (inputs_.touch)
      send("touch 0 " + std::to_string(coin_(random_)) + " " + std::to_string(spot_(random_)) + " " +
           std::to_string(spot_(random_)));
    if (inputs_.buttons || inputs_.layers) {
      const int first = inputs_.buttons ? 0 : 8, last = inputs_.layers ? 9 : 7;
      send(std::string("button ") + buttons[std::uniform_int_distribution<int>{first, last}(random_)] + " " +
           std::to_string(coin_(random_)));
    }
    return Clock::now() + 4ms;
  }

  long commands() const { return commands_; }

 private:
  Mix mix_;
  bool down_ = false;
  long commands_ = 0;
  std::minstd_rand random_{11};
  PlayInputs inputs_ = play_inputs();
  std::uniform_int_distribution<int> stick_{-32768, 32767}, trigger_{0, 32767}, coin_{0, 1};
  std::uniform_real_distribution<double> spot_{0.0, 1.0};
};

// The minutes before the slope is measured: the page loads and warms up.
constexpr double WARM_UP_MINUTES = 2.0;

// state.range(0): the Mix; state.range(1): 1 with a MIDI port, 0 without one (no JACK server:
// the program runs input-only and says so in its engine notice).
void BM_PadSoak(benchmark::State& state) {
  for (auto _ : state) {
    const bool port = state.range(1) != 0;
    std::optional<AppMachine> held;
    if (port)
      held.emplace();
    else
      held.emplace(AppMachine::NoMidi{});
    AppMachine& machine = *held;
    if (!machine.ready()) {
      state.SkipWithError("no virtual display, JACK server or MIDI reader");
      return;
    }
    const auto socket = machine.home() / "pad.sock";
    const char* other_app = std::getenv("TROVIX_SOAK_APP");
    const auto run =
        start_user_run({other_app && *other_app ? other_app : TROVIX_APP}, machine.display(), machine.home(), {"TROVIX_SCRIPTED_PAD=" + socket.string()});
    const pid_t program = run->pid();
    try {
      PadClient pad(socket);
      Player player(static_cast<Mix>(state.range(0)));
      const double measured = soak_minutes();
      const auto start = Clock::now();
      const auto minutes = [&](double m) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(60.0 * m));
      };
      const auto end = minutes(WARM_UP_MINUTES + measured);
      auto next_sample = minutes(WARM_UP_MINUTES);
      std::vector<Sample> samples;
      auto next_step = start;
      while (Clock::now() < end) {
        if (Clock::now() >= next_step) next_step = player.step(pad);
        while (port && machine.reader().next(0ms)) {
        }
        if (!app_session_detail::alive(program)) throw WebDriverError("the program ended during the soak");
        if (Clock::now() >= next_sample) {
          const double minute = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
          samples.push_back({minute, web_process_mib(program), proc_status_kib(program, "VmRSS") / 1024.0});
          next_sample += 5s;
        }
        std::this_thread::sleep_until(std::min(next_step, next_sample));
      }
      if (samples.size() < 3) throw WebDriverError("too few memory samples");
      state.counters["web_MiB_after_warm_up"] = samples.front().web_mib;
      state.counters["web_MiB_at_end"] = samples.back().web_mib;
      state.counters["web_slope_MiB_per_min"] = slope_per_minute(samples, [](const Sample& s) { return s.web_mib; });
      state.counters["program_slope_MiB_per_min"] =
          slope_per_minute(samples, [](const Sample& s) { return s.program_mib; });
      state.counters["measured_min"] = measured;
      state.counters["pad_commands_per_s"] =
          static_cast<double>(player.commands()) / std::chrono::duration<double>(Clock::now() - start).count();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    close_user_run(machine.display(), *run);
  }
}
BENCHMARK(BM_PadSoak)
    ->ArgNames({"layer_changes", "port"})
    ->Args({static_cast<int>(Mix::Play), 1})
    ->Args({static_cast<int>(Mix::LayerChanges), 1})
    ->Args({static_cast<int>(Mix::Play), 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovix

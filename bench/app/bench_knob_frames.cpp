// Frames the window draws while a stick moves: the program as users run it (drawing without the
// GPU, no WebDriver; it writes each call of its page to a file, page_probe_app), its scripted pad sweeping the left stick round a circle once a second, a
// command every 4 ms. The frames are counted from the X server's damage reports on the window,
// so they are what reaches the screen. Reports frames/s at rest and during the sweep, the gaps
// between frames (median, 95th percentile, worst), how much of the window each frame repainted
// and the web process's share of a core during the sweep.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/files.h"
#include "support/wait_until.h"
#include "user_run.h"

#include <X11/extensions/Xdamage.h>

namespace trovix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Frame {
  Time at;      // the server's time of its first rectangle, in ms
  double area;  // the pixels its rectangles cover, overlaps counted twice
};

// The window's damage reports, one rectangle each, grouped into frames: the rectangles of one
// frame are drawn within a millisecond or two of each other, frames at least several apart.
class DamageWatch {
 public:
  DamageWatch(Display* display, Window window) : display_(display) {
    int error_base = 0;
    if (!XDamageQueryExtension(display, &event_base_, &error_base)) return;
    damage_ = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);
  }
  ~DamageWatch() {
    if (damage_) XDamageDestroy(display_, damage_);
  }
  DamageWatch(const DamageWatch&) = delete;
  DamageWatch& operator=(const DamageWatch&) = delete;

  bool ready() const { return damage_ != 0; }

  // Takes the reports that arrive until `until` (at least those already there).
  void pump(Clock::time_point until) {
    do {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      ::poll(&fd, 1, static_cast<int>(std::clamp<long long>(left, 0, 50)));
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != event_base_ + XDamageNotify) continue;
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
        const double area = static_cast<double>(d.area.width) * d.area.height;
        if (!frames_.empty() && d.timestamp - frames_.back().at <= 2) frames_.back().area += area;
        else frames_.push_back({d.timestamp, area});
      }
    } while (Clock::now() < until);
  }

  // The frames since the last take.
  std::vector<Frame> take() { return std::exchange(frames_, {}); }

 private:
  Display* display_;
  int event_base_ = 0;
  Damage damage_ = 0;
  std::vector<Frame> frames_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(std::min<double>(values.size() - 1, std::floor(p * values.size())))];
}

// Jiffies the web processes under `program` have run, user and system.
double web_cpu_seconds(int program) {
  double ticks = 0;
  for (int pid : web_processes(program)) {
    const std::string text = proc_text(pid, "stat");
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 13; ++i) rest >> field;  // state .. cmajflt
    rest >> utime >> stime;
    ticks += static_cast<double>(utime + stime);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void BM_KnobFrames(benchmark::State& state) {
  for (auto _ : state) {
    AppMachine machine;
    if (!machine.ready()) {
      state.SkipWithError("no virtual display, JACK server or MIDI reader");
      return;
    }
    const auto socket = machine.home() / "pad.sock";
    const auto calls = machine.home() / "calls.txt";
    const auto run = start_user_run({PAGE_PROBE_APP}, machine.display(), machine.home(),
                                    {"TROVIX_SCRIPTED_PAD=" + socket.string(), "TROVIX_TEST_CALLS=" + calls.string()});
    const pid_t program = run->pid();
    Display* display = XOpenDisplay(machine.display().c_str());
    try {
      if (!display) throw WebDriverError("cannot open the virtual display");
      PadClient pad(socket);
      Window window = 0;
      if (!wait_until([&] { return (window = find_top_level(display, std::string(config::WINDOW_TITLE))) != 0; }, 120s))
        throw WebDriverError("the window did not appear");
      DamageWatch damage(display, window);
      if (!damage.ready()) throw WebDriverError("the X server has no DAMAGE extension");

      // The page listens to the pad once it asks for the pad's status; then it comes to rest
      // (or not, when something on it moves for ever: at most 10 s).
      if (!wait_until([&] { return read_file(calls).value_or("").find(" pad_status") != std::string::npos; }, 120s))
        throw WebDriverError("the page never asked for the pad");
      const auto settle_by = Clock::now() + 10s;
      do damage.pump(Clock::now() + 1s);
      while (!damage.take().empty() && Clock::now() < settle_by);

      XWindowAttributes attributes;
      XGetWindowAttributes(display, window, &attributes);
      const double window_area = static_cast<double>(attributes.width) * attributes.height;

      damage.take();
      damage.pump(Clock::now() + 3s);
      const auto idle = damage.take();

      const auto sweep = 10s;
      const auto start = Clock::now();
      const double cpu_before = web_cpu_seconds(program);
      auto next = start;
      long commands = 0;
      while (Clock::now() < start + sweep) {
        const double turn = 2 * std::numbers::pi * std::chrono::duration<double>(Clock::now() - start).count();
        pad.send("axis leftx " + std::to_string(static_cast<int>(32767 * std::cos(turn))));
        pad.send("axis lefty " + std::to_string(static_cast<int>(32767 * std::sin(turn))));
        while (machine.reader().next(0ms)) {
        }
        commands += 2;
        next = std::max(next + 4ms, Clock::now());
        damage.pump(std::min(next, start + sweep));
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double cpu = web_cpu_seconds(program) - cpu_before;
      const auto frames = damage.take();
      if (frames.size() < 2) throw WebDriverError("the window drew nothing while the stick moved");

      std::vector<double> gaps, areas;
      for (std::size_t i = 1; i < frames.size(); ++i) gaps.push_back(static_cast<double>(frames[i].at - frames[i - 1].at));
      for (const auto& f : frames) areas.push_back(std::min(f.area, window_area));
      state.counters["idle_frames_per_s"] = static_cast<double>(idle.size()) / 3.0;
      state.counters["sweep_frames_per_s"] = static_cast<double>(frames.size()) / seconds;
      state.counters["gap_median_ms"] = percentile(gaps, 0.5);
      state.counters["gap_p95_ms"] = percentile(gaps, 0.95);
      state.counters["gap_worst_ms"] = percentile(gaps, 1.0);
      state.counters["repainted_median_pct"] = 100 * percentile(areas, 0.5) / window_area;
      state.counters["web_cpu_pct"] = 100 * cpu / seconds;
      state.counters["pad_commands_per_s"] = static_cast<double>(commands) / seconds;
      state.counters["window_px"] = window_area;
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
    if (display) XCloseDisplay(display);
    close_user_run(machine.display(), *run);
  }
}
BENCHMARK(BM_KnobFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovix

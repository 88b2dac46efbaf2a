// The controller thread's cost: one pass over a virtual pad, and the CPU of the thread while
// the pad rests.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "automation/virtual_pad.h"
#include "hid/sdl_manager/sdl_manager.h"
#include "hid/sdl_manager/sdl_pad_reader.h"
#include "hid/sdl_manager/snapshot.h"
#include "support/controller_thread.h"

namespace trovix {
namespace {

void only_virtual_pads() {
  setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
  setenv("SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "0x0000/0x0000", 1);
}

double cpu_seconds(pthread_t thread) {
  clockid_t clock{};
  timespec used{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0.0;
  return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// Measures the thread's own CPU over 10 s of wall time.
void measure_ten_seconds(benchmark::State& state, pthread_t thread) {
  const double cpu_before = cpu_seconds(thread);
  const auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double cpu = cpu_seconds(thread) - cpu_before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  state.SetIterationTime(wall);
  state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
}

// Snapshot and change detection of a PS5-like pad, with or without SDL's event pump before it.
void pass(benchmark::State& state, bool pump, bool moving) {
  only_virtual_pads();
  if (!SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_EVENTS)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  {
    VirtualPad pad(VirtualPad::PS5);
    SDL_PumpEvents();
    SDL_Gamepad* gamepad = SDL_OpenGamepad(pad.id());
    SDL_SetGamepadSensorEnabled(gamepad, SDL_SENSOR_GYRO, true);
    SDL_SetGamepadSensorEnabled(gamepad, SDL_SENSOR_ACCEL, true);
    pad.touch(0, true, 0.3f, 0.6f);
    auto overrides = new_active_overrides();
    ChangeDetector detector;
    SdlPadReader reader(gamepad, pad.id());
    Snapshot snapshot;
    std::size_t reported = 0;
    Sint16 x = 0;
    for (auto _ : state) {
      if (moving) pad.stick(SDL_GAMEPAD_AXIS_LEFTX, x += 1500);
      if (pump) SDL_PumpEvents();
      read_snapshot(reader, *overrides, snapshot);
      reported += detector.diff_snapshot(snapshot, CHANGE_THRESHOLD).size();
    }
    benchmark::DoNotOptimize(reported);
    SDL_CloseGamepad(gamepad);
  }
  SDL_Quit();
}

void BM_PassAtRest(benchmark::State& state) { pass(state, false, false); }
void BM_PassAtRestWithPump(benchmark::State& state) { pass(state, true, false); }
void BM_PassMovingWithPump(benchmark::State& state) { pass(state, true, true); }
BENCHMARK(BM_PassAtRest);
BENCHMARK(BM_PassAtRestWithPump);
BENCHMARK(BM_PassMovingWithPump);

// The whole thread on the steady clock for 10 s with a pad at rest; the process does nothing else.
void BM_IdleThreadCpu(benchmark::State& state) {
  only_virtual_pads();
  for (auto _ : state) {
    if (!SDL_Init(SDL_INIT_GAMEPAD)) {
      state.SkipWithError(SDL_GetError());
      return;
    }
    VirtualPad pad(VirtualPad::PS5);
    auto [engine_rx, pad_tx, thread] = start_controller("/nonexistent/mapping.json", steady_pass_clock());
    // Let the pad open and its first reading go by before measuring.
    while (!std::holds_alternative<engine_message::Connected>(*engine_rx.recv())) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (engine_rx.try_recv().status == Receiver<EngineMessage>::Status::Value) {
    }

    measure_ten_seconds(state, thread.native_handle());
    std::size_t messages = 0;
    while (engine_rx.try_recv().status == Receiver<EngineMessage>::Status::Value) ++messages;

    thread.request_stop();
    thread.join();

    state.counters["messages_at_rest"] = static_cast<double>(messages);
  }
}
BENCHMARK(BM_IdleThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The floor under the figure above: a thread that only sleeps 6 ms at a time, as the loop does.
void BM_SleepOnlyThreadCpu(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread thread([&] {
      while (!stop) std::this_thread::sleep_for(POLL_INTERVAL_MS);
    });
    measure_ten_seconds(state, thread.native_handle());
    stop = true;
    thread.join();
  }
}
BENCHMARK(BM_SleepOnlyThreadCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace trovix

// From a change on a virtual pad to the bytes at a JACK MIDI reader: the controller thread's
// poll, the engine and the MIDI port. Reports the median and the 99th percentile.

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <random>
#include <thread>

#include "automation/virtual_pad.h"
#include "engine/start.h"
#include "support/jack_server.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;

// The arrival of the message with these first two bytes; none after the time-out.
std::optional<std::chrono::steady_clock::time_point> arrival_of(JackMidiReader& reader, unsigned char status,
                                                                unsigned char number) {
  while (auto arrival = reader.next(5s)) {
    if (arrival->bytes.size() == 3 && arrival->bytes[0] == status && arrival->bytes[1] == number) return arrival->at;
  }
  return std::nullopt;
}

void BM_PadToMidi(benchmark::State& state) {
  JackServer server;
  setenv("SDL_JOYSTICK_HIDAPI", "0", 1);
  setenv("SDL_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT", "0x0000/0x0000", 1);
  if (!server.ready() || !SDL_Init(SDL_INIT_GAMEPAD)) {
    state.SkipWithError("no JACK server or no SDL");
    return;
  }
  TempDir dir;
  JackMidiReader reader("reader", "loopMIDI Port");
  VirtualPad pad(VirtualPad::PS5);
  auto started = start_engine({std::make_shared<RecordingEventSink>(), make_system_midi_backend(),
                               make_shared_record(midi_notes_mapping()), std::nullopt,
                               std::make_shared<std::atomic<bool>>(false), new_active_overrides(),
                               dir.path() / "mapping.json", nullptr});
  if (!started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  std::vector<double> latencies_ms;
  bool down = false;
  // A change right after the previous note would always meet the poll at the same phase.
  std::minstd_rand random(7);
  std::uniform_int_distribution<int> phase_us(0, 7000);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(phase_us(random)));
    state.ResumeTiming();
    down = !down;
    const auto changed = std::chrono::steady_clock::now();
    pad.press(SDL_GAMEPAD_BUTTON_SOUTH, down);
    auto arrived = arrival_of(reader, down ? 0x90 : 0x80, 54);
    if (!arrived) {
      state.SkipWithError("a note never arrived");
      break;
    }
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - changed).count());
  }
  (void)started->engine.stop_and_join(5s);
  if (latencies_ms.empty()) return;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  state.counters["median_ms"] = latencies_ms[latencies_ms.size() / 2];
  state.counters["p99_ms"] = latencies_ms[std::min(latencies_ms.size() - 1, latencies_ms.size() * 99 / 100)];
}
BENCHMARK(BM_PadToMidi)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix

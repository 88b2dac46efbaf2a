// Send-to-receive latency of the system MIDI backend through a private JACK server
// (dummy driver, 48 kHz, 64-frame periods) to a JACK MIDI reader.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "midi/midi_port.h"
#include "support/jack_server.h"

namespace trovix {
namespace {

void jack_send_to_receive(benchmark::State& state) {
  JackServer server;
  if (!server.ready()) {
    state.SkipWithError("jackd did not start");
    return;
  }
  JackMidiReader reader("reader", "loopMIDI Port");
  auto backend = make_system_midi_backend();
  auto opened = open_midi_output(*backend, std::nullopt);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  constexpr int MESSAGES = 2000;
  std::vector<double> micros;
  // Reserved up front, so that no reallocation falls between two measurements.
  micros.reserve(MESSAGES);
  for (auto _ : state) {
    for (int i = 0; i < MESSAGES; ++i) {
      const auto sent = std::chrono::steady_clock::now();
      // The mask keeps the value within a MIDI data byte's seven bits: message 127 carries 127 and
      // message 128 carries 0 again.
      if (!opened->send({0xB0, 1, static_cast<std::uint8_t>(i & 0x7F)})) {
        state.SkipWithError(("message " + std::to_string(i) + " was refused").c_str());
        return;
      }
      // Waiting here before the next send leaves one message in flight, so the arrival belongs to
      // the send just timed and includes no queueing behind earlier ones.
      auto arrival = reader.next(std::chrono::seconds(5));
      if (!arrival) {
        state.SkipWithError(("message " + std::to_string(i) + " did not arrive").c_str());
        return;
      }
      micros.push_back(std::chrono::duration<double, std::micro>(arrival->at - sent).count());
    }
  }
  opened->close();
  std::sort(micros.begin(), micros.end());
  // The loop either returned early or stored its samples, so the vector is not empty here; with
  // 2000 sorted values the median is at index 1000 and the 99th percentile at 1980.
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
}

BENCHMARK(jack_send_to_receive)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trovix

// What one Input costs the engine on the "MIDI Notes" mapping, page event JSON included, with
// a MIDI service that only counts; and how many allocations it makes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/engine.h"
#include "midi/midi_output.h"
#include "support/recording_sink.h"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// Counts every allocation of the program; the benchmarks read the difference around their loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace trovix {
namespace {

// A MIDI service that counts what it is sent: the figure is the engine's own, not the cost of
// a test service keeping every message.
class CountingMidiBackend final : public MidiBackend {
 public:
  std::vector<MidiPort> output_ports() override { return {{0, "loopMIDI Port"}}; }
  Result<std::unique_ptr<MidiOutput>> open_output(const MidiPort&, std::string_view) override {
    return std::unique_ptr<MidiOutput>(std::make_unique<Output>(sent));
  }
  std::shared_ptr<std::size_t> sent = std::make_shared<std::size_t>(0);

 private:
  struct Output final : MidiOutput {
    explicit Output(std::shared_ptr<std::size_t> count) : count(std::move(count)) {}
    bool send(const MidiMessage&) override {
      ++*count;
      return true;
    }
    void close() override {}
    std::shared_ptr<std::size_t> count;
  };
};

struct Bench {
  Bench() : pads(make_channel<PadCommand>()) {
    engine = std::make_unique<Engine>(
        EngineParts{std::make_shared<CountingMidiBackend>(), sink,
                    pads.first, make_shared_record(midi_notes_mapping()), make_shared_record<MidiStatus>(),
                    make_shared_record<PadStatus>(), nullptr, nullptr},
        std::nullopt);
    engine->handle(engine_message::Connected{ControllerProfile::Sony, 1, "Pad", ""});
  }
  // Each payload as the page would receive it, kept nowhere: the figure is the engine's own.
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>(
      [](std::string_view, std::string_view payload) { benchmark::DoNotOptimize(payload.data()); });
  std::pair<PadSender, PadReceiver> pads;
  std::unique_ptr<Engine> engine;
};

void report_allocations(benchmark::State& state, std::size_t before) {
  state.counters["allocs/input"] = benchmark::Counter(
      static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_BoundButton(benchmark::State& state) {
  Bench bench;
  const EngineMessage press = engine_message::Input{1, "cross", 1.0f, true};
  const EngineMessage release = engine_message::Input{1, "cross", 0.0f, false};
  bool down = false;
  const std::size_t before = allocations.load();
  for (auto _ : state) {
    down = !down;
    bench.engine->handle(down ? press : release);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_BoundButton)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MovingAxis(benchmark::State& state) {
  Bench bench;
  std::vector<EngineMessage> moves;
  for (int i = 0; i < 64; ++i) moves.push_back(engine_message::Input{1, "left_stick_x", -1.0f + i / 32.0f, true});
  std::size_t i = 0;
  const std::size_t before = allocations.load();
  for (auto _ : state) bench.engine->handle(moves[i++ % moves.size()]);
  report_allocations(state, before);
}
BENCHMARK(BM_MovingAxis)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace trovix

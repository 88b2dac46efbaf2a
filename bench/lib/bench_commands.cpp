// A round trip through the command bridge on the "MIDI Notes" mapping: decoding, the body
// (for update_binding the save of mapping.json under the lock), and the compact JSON reply.

#include <benchmark/benchmark.h>

#include "analytics/analytics.h"
#include "lib/app_state.h"
#include "lib/command_bridge.h"
#include "support/temp_dir.h"

namespace trovix {
namespace {

struct Bench {
  TempDir dir;
  EngineReceiver engine_rx;
  PadReceiver pad_rx;
  ManagedRecords records;

  Bench() {
    const auto mapping_path = dir.path() / "mapping.json";
    auto [engine_tx, engine_receiver] = make_channel<EngineMessage>();
    auto [pad_tx, pad_receiver] = make_channel<PadCommand>();
    engine_rx = std::move(engine_receiver);
    pad_rx = std::move(pad_receiver);
    AnalyticsConfig config;  // off: no service address
    config.mapping_path = mapping_path;
    records.manage_analytics(Analytics::open(config));
    records.manage_path(mapping_path);
    records.manage_state(std::make_shared<AppState>(
        mapping_path, make_shared_record(midi_notes_mapping()), make_shared_record(Settings{}),
        make_shared_record(MidiStatus{}), make_shared_record(PadStatus{}), std::make_shared<std::atomic<bool>>(false),
        new_active_overrides(), std::move(pad_tx), std::move(engine_tx), std::make_shared<RumbleScheduler>()));
  }

  std::size_t call(std::string_view command, const Json& args) {
    std::size_t size = 0;
    dispatch_command(command, args, records, [&](Result<std::string> r) { size = r.ok() ? r->size() : 0; });
    return size;
  }
};

void BM_GetMapping(benchmark::State& s) {
  Bench b;
  const Json args = Json::object();
  for (auto _ : s) benchmark::DoNotOptimize(b.call("get_mapping", args));
}
BENCHMARK(BM_GetMapping)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UpdateBinding(benchmark::State& s) {
  Bench b;
  const Json args = *parse_json(R"({"binding": {"control": "cross", "layer": "base", "behavior": "momentary",
      "target": {"type": "raw", "channel": 0, "kind": "note", "number": 60, "on_value": 100, "min": 0,
      "max": 127}, "rumble": "off"}})");
  for (auto _ : s) {
    benchmark::DoNotOptimize(b.call("update_binding", args));
    // The engine channel would be drained by the engine thread.
    b.engine_rx.try_recv();
  }
}
BENCHMARK(BM_UpdateBinding)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trovix

// A round trip through the command bridge on the "MIDI Notes" mapping: decoding, the body
// (for update_binding the save of mapping.json under the lock), and the compact JSON reply.

#include <benchmark/benchmark.h>

#include "command_bench.h"

namespace trovix {
namespace {

void BM_GetMapping(benchmark::State& s) {
  CommandBench b;
  const Json args = Json::object();
  for (auto _ : s) benchmark::DoNotOptimize(b.call("get_mapping", args));
}
BENCHMARK(BM_GetMapping)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_UpdateBinding(benchmark::State& s) {
  CommandBench b;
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

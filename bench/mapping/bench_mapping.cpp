// Reading and writing the "MIDI Notes" mapping as JSON: what every edit and every reply costs.

#include <benchmark/benchmark.h>

#include "mapping/mapping.h"

namespace trovix {
namespace {

void BM_ReadMidiNotesPretty(benchmark::State& state) {
  // The text is built once, before the loop, so that only parsing is timed.
  const std::string text = mapping_to_json_pretty(midi_notes_mapping());
  for (auto _ : state) benchmark::DoNotOptimize(mapping_from_json(text));
  // Runs after the loop, when the iteration count is final: a 10,000-byte text parsed 500 times
  // counts as 5,000,000 bytes, from which the library gives a rate per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadMidiNotesPretty);

void BM_WriteMidiNotesPretty(benchmark::State& state) {
  const Mapping mapping = midi_notes_mapping();
  for (auto _ : state) benchmark::DoNotOptimize(mapping_to_json_pretty(mapping));
}
BENCHMARK(BM_WriteMidiNotesPretty);

void BM_WriteMidiNotesCompact(benchmark::State& state) {
  const Mapping mapping = midi_notes_mapping();
  for (auto _ : state) benchmark::DoNotOptimize(mapping_to_json_compact(mapping));
}
BENCHMARK(BM_WriteMidiNotesCompact);

// Times on its own the building that the other benchmarks do ahead of their loops.
void BM_BuildMidiNotes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(midi_notes_mapping());
}
BENCHMARK(BM_BuildMidiNotes);

}  // namespace
}  // namespace trovix

// Cost of computing the MIDI message of one control event: the time of one iteration.

#include <benchmark/benchmark.h>

#include "engine/firing.h"

namespace trovix {
namespace {

void fire_case(benchmark::State& state, Behavior behavior, TargetKind kind,
               std::string_view control) {
  const RawTarget target{0, kind, 60, 100, 0, 127};
  Toggles toggles;
  float v = -1.0f;
  bool pressed = false;
  for (auto _ : state) {
    // The limit is tested before the step, so v climbs from -1.0 by 0.001 over about 2000 events
    // and ends each sweep with one value just above 1.0 before it starts again.
    v = v > 1.0f ? -1.0f : v + 0.001f;
    // Alternates press and release, so the time reported is the mean of both kinds of event.
    pressed = !pressed;
    Firing f = fire({control, v, pressed}, behavior, target, "layer_l1", toggles);
    benchmark::DoNotOptimize(f);
  }
}

BENCHMARK_CAPTURE(fire_case, absolute_cc_stick, Behavior::Absolute, TargetKind::Cc,
                  "left_stick_x");
BENCHMARK_CAPTURE(fire_case, absolute_bend_trigger, Behavior::Absolute, TargetKind::Bend,
                  "l2_axis");
BENCHMARK_CAPTURE(fire_case, momentary_note, Behavior::Momentary, TargetKind::Note, "cross");
BENCHMARK_CAPTURE(fire_case, toggle_cc, Behavior::Toggle, TargetKind::Cc, "touchpad_click");

}  // namespace
}  // namespace trovix

#pragma once
// Start-up figures of a window program averaged over benchmark runs: time to the page's first
// command and memory of the process tree (as process_tree.h reports it).

#include <benchmark/benchmark.h>

#include "core/json.h"

namespace trovix {

class StartupFigures {
 public:
  void add(double first_call_ms, const Json& memory) {
    first_call_ += first_call_ms;
    pss_ += memory["pss_mib"].get<double>();
    rss_ += memory["rss_mib"].get<double>();
    peak_ += memory["peak_rss_mib"].get<double>();
    ++runs_;
  }

  void report(benchmark::State& state) const {
    if (runs_ == 0) return;
    state.counters["first_call_ms"] = first_call_ / runs_;
    state.counters["tree_pss_MiB"] = pss_ / runs_;
    state.counters["tree_rss_MiB"] = rss_ / runs_;
    state.counters["tree_peak_rss_MiB"] = peak_ / runs_;
  }

 private:
  double first_call_ = 0, pss_ = 0, rss_ = 0, peak_ = 0;
  int runs_ = 0;
};

}  // namespace trovix

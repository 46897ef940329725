// Spread of a repeated benchmark: median (Google Benchmark's own), min and
// max of every counter over the repetitions, aggregates only.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace bench_spread {

inline double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
inline double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// One timed iteration per repetition, measured by the benchmark itself.
inline benchmark::internal::Benchmark* repeated(benchmark::internal::Benchmark* b, int repetitions) {
  return b->Iterations(1)
      ->Repetitions(repetitions)
      ->ComputeStatistics("min", minimum)
      ->ComputeStatistics("max", maximum)
      ->ReportAggregatesOnly(true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench_spread

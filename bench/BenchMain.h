#ifndef VESKAPI_BENCH_BENCHMAIN_H
#define VESKAPI_BENCH_BENCHMAIN_H

// What main() of every benchmark program does: run the registered benchmarks under Google
// Benchmark's flags, then print the program's own summary.

#include <benchmark/benchmark.h>

namespace benchmain {

template <typename Summary>
int run(int argc, char** argv, Summary&& summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  return 0;
}

}  // namespace benchmain

#endif

#ifndef VESKAPI_BENCH_BENCHSTATS_H
#define VESKAPI_BENCH_BENCHSTATS_H

// Figures of a benchmark's repeated measurements.

#include <algorithm>
#include <vector>

namespace benchmain {

// The middle value, or the mean of the two middle ones; 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t half = values.size() / 2;
  return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

}  // namespace benchmain

#endif

#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// Figures the benchmarks report: medians over repeated measurements and the peak memory.
namespace pathsmith_bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Peak resident memory of the process in MiB, mapped file pages included.
inline double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace pathsmith_bench

// What the side-by-side benchmarks share: the thread's CPU time, so that
// another process's load lands on neither side, and the median of a round's
// figures.
#pragma once
#include <algorithm>
#include <ctime>
#include <vector>

inline double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5;
}

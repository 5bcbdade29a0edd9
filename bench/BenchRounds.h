// What the side-by-side benchmarks share: the thread's CPU time, so that
// another process's load lands on neither side, the median of a round's
// figures, and how many rounds to run.
#pragma once
#include <algorithm>
#include <cstdlib>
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

// A benchmark's own count of rounds, or fewer when BRASH_BENCH_ROUNDS says so:
// CI runs one short round of each, to see that every benchmark still runs.
inline int BenchRounds(int rounds) {
  const char* cap = std::getenv("BRASH_BENCH_ROUNDS");
  const int n = cap ? std::atoi(cap) : 0;
  return n > 0 && n < rounds ? n : rounds;
}

// One round of a side-by-side benchmark: the times of ours and of its anchor,
// the side that goes first alternating by round.
template <class Ours, class Anchor>
inline void BenchRound(int round, Ours ours, Anchor anchor, double* oursTime, double* anchorTime) {
  if (round % 2) {
    *anchorTime = anchor();
    *oursTime = ours();
  } else {
    *oursTime = ours();
    *anchorTime = anchor();
  }
}

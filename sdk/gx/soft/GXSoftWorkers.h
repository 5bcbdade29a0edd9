// The rasteriser's workers: a fixed pool of threads that, with the calling
// thread, run one job over a range of indices (the EFB's tiles), each index
// taken by exactly one of them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/Types.h"

class SoftWorkers {
 public:
  SoftWorkers() = default;
  ~SoftWorkers();
  SoftWorkers(const SoftWorkers&) = delete;
  SoftWorkers& operator=(const SoftWorkers&) = delete;

  // `count` in all, the calling thread included; 1 runs everything on it.
  void Resize(int count);
  int Count() const { return static_cast<int>(threads_.size()) + 1; }
  // job(i) for every i in [0, n); returns when all are done.
  void Run(int n, const std::function<void(int)>& job);

 private:
  void Main(u64 seen);
  void Take();
  void Stop();

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, done_;
  u64 generation_ = 0;
  bool stopping_ = false;
  int busy_ = 0;
  const std::function<void(int)>* job_ = nullptr;
  int n_ = 0;
  std::atomic<int> next_{0};
};

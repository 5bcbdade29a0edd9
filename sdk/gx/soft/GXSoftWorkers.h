// The rasteriser's workers: a fixed pool of threads that, while a stream is
// open, take pieces of the work the calling thread goes on handing out (the
// triangles of the EFB's bins), and at its end take them with the calling
// thread until all is done.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/Types.h"

// A short wait in a spin loop.
void SoftWorkers_Pause();

class SoftWorkers {
 public:
  SoftWorkers() = default;
  ~SoftWorkers();
  SoftWorkers(const SoftWorkers&) = delete;
  SoftWorkers& operator=(const SoftWorkers&) = delete;

  // `count` in all, the calling thread included; 1 runs everything on it.
  void Resize(int count);
  int Count() const { return static_cast<int>(threads_.size()) + 1; }
  // The calling thread's place in the pool: 0 for the one that hands out
  // work (or any thread outside a pool), 1 to Count() - 1 for the workers.
  static int Index();
  // A stream: the workers call `take` over and over, each call doing one
  // piece of the work handed out so far (false when no piece is free), and
  // wait for Published while there is none. EndStream, once nothing more is
  // handed out, takes pieces on the calling thread too and returns when all
  // are done; the stream must end before the pool goes.
  void BeginStream(const std::function<bool()>& take);
  bool Streaming() const { return take_ != nullptr; }
  // More work was handed out.
  void Published();
  void EndStream();

 private:
  void Main(u64 seen);
  void Stream();
  void Stop();

  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_, done_, more_;
  u64 generation_ = 0;
  bool stopping_ = false;
  int busy_ = 0;
  const std::function<bool()>* take_ = nullptr;
  // Bumped at each hand-out; a worker sleeps only while it stays the value
  // it saw before finding nothing to take.
  alignas(64) std::atomic<u64> handed_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<bool> ending_{false};
};

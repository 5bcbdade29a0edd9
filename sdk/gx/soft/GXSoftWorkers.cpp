#include "sdk/gx/soft/GXSoftWorkers.h"

SoftWorkers::~SoftWorkers() { Stop(); }

void SoftWorkers::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  stopping_ = false;
}

void SoftWorkers::Resize(int count) {
  if (count < 1) count = 1;
  if (count == Count()) return;
  Stop();
  // A new worker waits for the next job, not one already done.
  const u64 now = generation_;
  for (int i = 1; i < count; ++i) threads_.emplace_back([this, now] { Main(now); });
}

void SoftWorkers::Take() {
  for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < n_;
       i = next_.fetch_add(1, std::memory_order_relaxed)) {
    (*job_)(i);
  }
}

void SoftWorkers::Main(u64 seen) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    wake_.wait(g, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    g.unlock();
    Take();
    g.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void SoftWorkers::Run(int n, const std::function<void(int)>& job) {
  if (threads_.empty()) {
    for (int i = 0; i < n; ++i) job(i);
    return;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    job_ = &job;
    n_ = n;
    next_.store(0, std::memory_order_relaxed);
    busy_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  Take();
  std::unique_lock<std::mutex> g(lock_);
  done_.wait(g, [&] { return busy_ == 0; });
  job_ = nullptr;
}

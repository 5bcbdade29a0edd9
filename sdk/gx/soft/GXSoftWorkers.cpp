#include "sdk/gx/soft/GXSoftWorkers.h"

#include "sdk/os/OSSignals.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

void SoftWorkers_Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

namespace {

// Pauses an idle worker spins for more work before it sleeps: long enough to
// catch a hand-out that follows soon, short enough that on a busy machine it
// leaves the core to others.
constexpr int kIdleSpins = 256;

thread_local int tWorkerIndex = 0;

}  // namespace

int SoftWorkers::Index() { return tWorkerIndex; }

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
  OSButtonSignalsHeld held;
  for (int i = 1; i < count; ++i) {
    threads_.emplace_back([this, now, i] {
      tWorkerIndex = i;
      Main(now);
    });
  }
}

void SoftWorkers::Stream() {
  for (;;) {
    // Seen before the take: nothing is handed out after the end, so a take
    // that then finds nothing free leaves nothing undone.
    const bool ending = ending_.load();
    const u64 seen = handed_.load();
    if ((*take_)()) continue;
    if (ending) return;
    // A short spin catches the next hand-out without a sleep and a wake.
    bool more = false;
    for (int i = 0; i < kIdleSpins && !more; ++i) {
      SoftWorkers_Pause();
      more = handed_.load(std::memory_order_relaxed) != seen || ending_.load(std::memory_order_relaxed);
    }
    if (more) continue;
    std::unique_lock<std::mutex> g(lock_);
    sleepers_.fetch_add(1);
    more_.wait(g, [&] { return handed_.load() != seen || ending_.load(); });
    sleepers_.fetch_sub(1);
  }
}

void SoftWorkers::Main(u64 seen) {
  std::unique_lock<std::mutex> g(lock_);
  for (;;) {
    wake_.wait(g, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    g.unlock();
    Stream();
    g.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void SoftWorkers::BeginStream(const std::function<bool()>& take) {
  {
    std::lock_guard<std::mutex> g(lock_);
    take_ = &take;
    ending_.store(false);
    busy_ = static_cast<int>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
}

void SoftWorkers::Published() {
  handed_.fetch_add(1);
  // A worker counts itself a sleeper before it last looks at handed_, so
  // one that missed this bump is seen here.
  if (sleepers_.load() > 0) {
    { std::lock_guard<std::mutex> g(lock_); }
    more_.notify_all();
  }
}

void SoftWorkers::EndStream() {
  {
    std::lock_guard<std::mutex> g(lock_);
    ending_.store(true);
  }
  more_.notify_all();
  while ((*take_)()) {
  }
  std::unique_lock<std::mutex> g(lock_);
  done_.wait(g, [&] { return busy_ == 0; });
  take_ = nullptr;
  ending_.store(false);
}

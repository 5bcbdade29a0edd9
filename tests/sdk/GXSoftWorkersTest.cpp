// The rasteriser's workers and the thread that hands them work wait for each
// other at every turn of a stream: a worker for work or the stream's end, the
// hander for the workers at the end. Each wait is held here from the other
// side, in every order the two can meet in, and each must be woken by what
// it waits for: a wake-up lost shows as a stream that never ends, which the
// test's guard turns into a failure in seconds instead of a hung run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sdk/gx/soft/GXSoftWorkers.h"
#include "tests/fixtures/TestTime.h"

namespace {

using namespace std::chrono_literals;

// Ends the test program, naming the case, when a case has not ended in time:
// a thread held for good cannot be joined, and the run would hang instead.
class Guard {
 public:
  explicit Guard(const char* what) : what_(what), thread_([this] { Watch(); }) {}
  ~Guard() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lk(lock_);
    if (ended_.wait_for(lk, TestTime_Stretch(20s), [this] { return done_; })) return;
    std::fprintf(stderr, "SoftWorkers: %s: a wait was never woken\n", what_);
    std::abort();
  }
  const char* what_;
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// Work handed out a piece at a time: pieces [0, handed) may be taken, each
// by one thread; `hold` keeps the taker of one piece until let go.
struct Work {
  std::atomic<int> handed{0}, next{0}, done{0};
  std::vector<std::atomic<int>> times = std::vector<std::atomic<int>>(4096);
  int held = -1;                     // the piece whose taker is held
  std::atomic<bool> holding{false};  // its taker is in it
  std::atomic<bool> go{true};
  std::function<bool()> take = [this] {
    int i = next.load();
    do {
      if (i >= handed.load()) return false;
    } while (!next.compare_exchange_weak(i, i + 1));
    if (i == held) {
      holding.store(true);
      while (!go.load()) std::this_thread::sleep_for(1ms);
    }
    times[size_t(i)].fetch_add(1);
    done.fetch_add(1);
    return true;
  };
  void Hand(SoftWorkers& w, int n) {
    handed.fetch_add(n);
    w.Published();
  }
};

// A stream whose pieces come in bursts with pauses long enough for every
// worker to go to sleep between them, and one that ends at once.
TEST(SoftWorkers, EveryWaitOfAStreamIsWokenByWhatItWaitsFor) {
  struct Case {
    const char* what;
    int workers;   // the pool, the handing thread included
    int bursts;    // hand-outs in the stream
    int burst;     // pieces each
    int pauseUs;   // between hand-outs
    bool holdOne;  // a worker is held in a piece until the end has begun
  };
  const Case kCases[] = {
      {"workers asleep at each hand-out", 4, 20, 7, 3000, false},
      {"hand-outs faster than the workers wake", 4, 200, 3, 0, false},
      {"the end before any worker has woken", 8, 1, 50, 0, false},
      {"a worker held in its piece as the end begins", 4, 5, 10, 1000, true},
      {"a worker held, alone in the pool", 2, 5, 10, 1000, true},
      {"no hand-out at all", 4, 0, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Guard guard(c.what);
    SoftWorkers workers;
    workers.Resize(c.workers);
    ASSERT_EQ(workers.Count(), c.workers);
    Work work;
    if (c.holdOne) {
      work.held = 0;
      work.go.store(false);
    }
    workers.BeginStream(work.take);
    for (int b = 0; b < c.bursts; ++b) {
      work.Hand(workers, c.burst);
      if (c.pauseUs) std::this_thread::sleep_for(std::chrono::microseconds(c.pauseUs));
    }
    std::thread letGo;
    if (c.holdOne) {
      // Held by a worker, not by the handing thread, which is not taking yet.
      while (!work.holding.load()) std::this_thread::sleep_for(1ms);
      letGo = std::thread([&] {
        std::this_thread::sleep_for(50ms);
        work.go.store(true);
      });
    }
    workers.EndStream();
    if (letGo.joinable()) letGo.join();
    EXPECT_FALSE(workers.Streaming());
    EXPECT_EQ(work.done.load(), c.bursts * c.burst) << "EndStream returned before the work was done";
    for (int i = 0; i < c.bursts * c.burst; ++i) EXPECT_EQ(work.times[size_t(i)].load(), 1) << "piece " << i;
  }
}

// Streams back to back, the pool resized between some, each hand-out at a
// moment drawn by the seed: any order in which a worker's sleep and a
// hand-out, or its return and the end, can meet.
TEST(SoftWorkers, StreamsBackToBackEndWhateverTheOrderOfTheirWaits) {
  Guard guard("streams back to back");
  std::mt19937 random(20261218);
  SoftWorkers workers;
  for (int stream = 0; stream < 600; ++stream) {
    if (stream % 150 == 0) workers.Resize(2 + stream / 150);
    Work work;
    workers.BeginStream(work.take);
    const int bursts = int(random() % 4);
    for (int b = 0; b < bursts; ++b) {
      work.Hand(workers, 1 + int(random() % 5));
      if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
    }
    workers.EndStream();
    ASSERT_EQ(work.done.load(), work.handed.load()) << "stream " << stream;
  }
}

}  // namespace

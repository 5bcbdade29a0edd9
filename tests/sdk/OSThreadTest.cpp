#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sdk/os/OS.h"

namespace os_thread_test {

namespace {

using namespace std::chrono_literals;

// A console thread running a test's lambda.
struct Task {
  std::function<void*()> body;
  OSThread thread{};

  explicit Task(std::function<void*()> b, u16 attr = 0) : body(std::move(b)) {
    EXPECT_TRUE(OSCreateThread(&thread, &Task::Entry, this, nullptr, 8192, 12, attr));
    EXPECT_EQ(OSResumeThread(&thread), 1);
  }
  // A test that stops early still ends its thread before the body and the
  // locals it holds go.
  ~Task() {
    if (thread.impl) OSCancelThread(&thread);
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  static void* Entry(void* self) { return static_cast<Task*>(self)->body(); }
  void* Join() {
    void* result = nullptr;
    EXPECT_TRUE(OSJoinThread(&thread, &result));
    return result;
  }
  // Joins the thread if it ends within the timeout; otherwise stops it, so a
  // lost wake-up fails the test instead of hanging it.
  bool Finish() {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!OSIsThreadTerminated(&thread) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    bool ended = OSIsThreadTerminated(&thread);
    if (ended && !(thread.attr & OS_THREAD_ATTR_DETACH))
      Join();
    else
      OSCancelThread(&thread);
    return ended;
  }
};

// True when a thread other than the caller can take the mutex right now.
bool OthersCanLock(OSMutex* m) {
  bool got = false;
  std::thread probe([&] {
    got = OSTryLockMutex(m);
    if (got) OSUnlockMutex(m);
  });
  probe.join();
  return got;
}

// Waits until `ready` holds while the caller owns the interrupt lock: a thread
// that set its flag under the lock and then slept has given the lock back only
// by going to sleep, so it is asleep now.
void WaitUntilAsleep(const std::function<bool()>& ready) {
  for (;;) {
    BOOL level = OSDisableInterrupts();
    bool done = ready();
    OSRestoreInterrupts(level);
    if (done) return;
    std::this_thread::yield();
  }
}

TEST(OSThread, JoinGivesTheResultAndDetachedThreadsCannotBeJoined) {
  static int answer = 42;
  Task joinable([] { return static_cast<void*>(&answer); });
  EXPECT_EQ(OSResumeThread(&joinable.thread), 0);  // already running
  EXPECT_EQ(joinable.Join(), &answer);
  EXPECT_TRUE(OSIsThreadTerminated(&joinable.thread));

  std::atomic<bool> ran{false};
  Task detached(
      [&]() -> void* {
        ran = true;
        return nullptr;
      },
      OS_THREAD_ATTR_DETACH);
  EXPECT_FALSE(OSJoinThread(&detached.thread, nullptr));
  OSCancelThread(&detached.thread);  // still reaps it
  EXPECT_TRUE(ran);
}

TEST(OSThread, MutexIsRecursiveForItsOwner) {
  OSMutex m;
  OSInitMutex(&m);
  OSLockMutex(&m);
  EXPECT_TRUE(OSTryLockMutex(&m));
  EXPECT_FALSE(OthersCanLock(&m));
  OSUnlockMutex(&m);
  EXPECT_FALSE(OthersCanLock(&m));
  OSUnlockMutex(&m);
  EXPECT_TRUE(OthersCanLock(&m));
}

TEST(OSThread, CondWakesAWaiterThatRetakesTheMutexToItsDepth) {
  OSMutex m;
  OSCond c;
  OSInitMutex(&m);
  OSInitCond(&c);
  std::atomic<int> stage{0};
  bool heldAfterOneUnlock = false, freeAfterTwo = false;
  Task waiter([&]() -> void* {
    OSLockMutex(&m);
    OSLockMutex(&m);
    stage = 1;
    OSWaitCond(&c, &m);
    stage = 2;
    OSUnlockMutex(&m);
    heldAfterOneUnlock = !OthersCanLock(&m);
    OSUnlockMutex(&m);
    freeAfterTwo = OthersCanLock(&m);
    return nullptr;
  });
  // Once the main thread holds the mutex with stage 1, the waiter let go of it
  // inside OSWaitCond, that is, it is waiting.
  for (;;) {
    OSLockMutex(&m);
    bool waiting = stage == 1;
    OSUnlockMutex(&m);
    if (waiting) break;
    std::this_thread::yield();
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(stage, 1) << "a wait returned without a signal";
  OSSignalCond(&c);
  ASSERT_TRUE(waiter.Finish());
  EXPECT_EQ(stage, 2);
  EXPECT_TRUE(heldAfterOneUnlock);
  EXPECT_TRUE(freeAfterTwo);
}

TEST(OSThread, SignalsSentBeforeTheWaitAreCountedNotLost) {
  OSMutex m;
  OSCond c;
  OSInitMutex(&m);
  OSInitCond(&c);
  OSSignalCond(&c);
  OSSignalCond(&c);
  Task early([&]() -> void* {
    OSLockMutex(&m);
    OSWaitCond(&c, &m);  // both return at once: each consumes one kept signal
    OSWaitCond(&c, &m);
    OSUnlockMutex(&m);
    return nullptr;
  });
  ASSERT_TRUE(early.Finish());

  std::atomic<bool> woke{false};
  Task waiter([&]() -> void* {
    OSLockMutex(&m);
    OSWaitCond(&c, &m);  // nothing kept any more: this one must wait
    woke = true;
    OSUnlockMutex(&m);
    return nullptr;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  OSSignalCond(&c);
  EXPECT_TRUE(waiter.Finish());
  EXPECT_TRUE(woke);
}

TEST(OSThread, QueueWakeupWakesEverySleeperAndKeepsTheNextOne) {
  OSThreadQueue q;
  OSInitThreadQueue(&q);
  OSWakeupThread(&q);
  Task early([&]() -> void* {
    OSSleepThread(&q);  // the wake-up sent before the sleep is kept
    return nullptr;
  });
  ASSERT_TRUE(early.Finish());

  std::atomic<int> asleep{0}, woke{0};
  auto sleeper = [&]() -> void* {
    BOOL level = OSDisableInterrupts();
    ++asleep;
    OSSleepThread(&q);
    ++woke;
    OSRestoreInterrupts(level);
    return nullptr;
  };
  Task a(sleeper), b(sleeper);
  WaitUntilAsleep([&] { return asleep == 2; });
  OSWakeupThread(&q);  // wakes both
  OSWakeupThread(&q);  // nobody is asleep any more: kept
  EXPECT_TRUE(a.Finish());
  EXPECT_TRUE(b.Finish());
  EXPECT_EQ(woke, 2);
  EXPECT_EQ(q.pending, 1u);
  Task next([&]() -> void* {
    OSSleepThread(&q);
    return nullptr;
  });
  EXPECT_TRUE(next.Finish());
}

TEST(OSThread, SleepReleasesTheInterruptLockCompletelyAndRetakesItsDepth) {
  OSThreadQueue q;
  OSInitThreadQueue(&q);
  std::atomic<bool> asleep{false};
  BOOL results[3] = {};
  Task sleeper([&]() -> void* {
    OSDisableInterrupts();
    OSDisableInterrupts();
    OSDisableInterrupts();
    asleep = true;
    OSSleepThread(&q);
    // Depth 3 again: after two restores one level is left, after three none.
    OSRestoreInterrupts(FALSE);
    OSRestoreInterrupts(FALSE);
    results[0] = OSDisableInterrupts();  // FALSE: still held
    OSRestoreInterrupts(FALSE);
    OSRestoreInterrupts(TRUE);
    results[1] = OSDisableInterrupts();  // TRUE: it was free
    results[2] = OSEnableInterrupts();   // FALSE: it was held
    return nullptr;
  });
  WaitUntilAsleep([&] { return asleep.load(); });
  BOOL level = OSDisableInterrupts();  // the sleeper holds none of it
  EXPECT_TRUE(level);
  OSWakeupThread(&q);
  OSRestoreInterrupts(level);
  ASSERT_TRUE(sleeper.Finish());
  EXPECT_FALSE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_FALSE(results[2]);
}

TEST(OSThread, CancelEndsSleepsAndWaitsSoTheThreadCanReturn) {
  std::atomic<int> polls{0};
  std::atomic<bool> pollerStopped{false};
  Task poller(
      [&]() -> void* {
        while (!OSTestThreadCancel()) {
          ++polls;
          OSSleepTicks(OSSecondsToTicks(30));  // a stop request cuts the sleep short
        }
        pollerStopped = true;
        return nullptr;
      },
      OS_THREAD_ATTR_DETACH);

  OSMutex m;
  OSCond c;
  OSThreadQueue q;
  OSInitMutex(&m);
  OSInitCond(&c);
  OSInitThreadQueue(&q);
  std::atomic<bool> waiting{false};
  bool heldAfterWait = false, stopSeen = false;
  Task waiter([&]() -> void* {
    OSLockMutex(&m);
    OSLockMutex(&m);
    waiting = true;
    OSWaitCond(&c, &m);
    stopSeen = OSTestThreadCancel();
    OSUnlockMutex(&m);
    heldAfterWait = !OthersCanLock(&m);  // taken back to its depth of two
    OSUnlockMutex(&m);
    return nullptr;
  });

  std::atomic<bool> asleep{false};
  s32 depthAfterSleep = 0;
  Task sleeper([&]() -> void* {
    OSDisableInterrupts();
    OSDisableInterrupts();
    asleep = true;
    OSSleepThread(&q);
    while (!OSRestoreInterrupts(FALSE)) ++depthAfterSleep;  // gives back the levels it holds again
    return nullptr;
  });

  std::atomic<bool> cooperative{false};
  Task worker([&]() -> void* {
    while (!OSTestThreadCancel()) std::this_thread::yield();
    cooperative = true;
    return nullptr;
  });

  while (polls == 0 || !waiting) std::this_thread::yield();
  WaitUntilAsleep([&] { return asleep.load(); });
  auto begin = std::chrono::steady_clock::now();
  OSCancelThread(&poller.thread);
  OSCancelThread(&waiter.thread);
  OSCancelThread(&sleeper.thread);
  OSCancelThread(&worker.thread);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_TRUE(pollerStopped);
  EXPECT_TRUE(stopSeen);
  EXPECT_TRUE(heldAfterWait);
  EXPECT_TRUE(OthersCanLock(&m));
  EXPECT_EQ(depthAfterSleep, 2);
  EXPECT_TRUE(cooperative);
  EXPECT_FALSE(OSTestThreadCancel());
  BOOL level = OSDisableInterrupts();  // the sleeper left none of the lock behind
  EXPECT_TRUE(level);
  OSRestoreInterrupts(level);
}

TEST(OSThread, FixedStepSleepsLetOtherThreadsRun) {
  OS_SetFixedStep(true);
  OSTime start = OSGetTime();
  std::atomic<bool> flag{false};
  Task setter([&]() -> void* {
    flag = true;
    return nullptr;
  });
  while (!flag) OSSleepTicks(OSSecondsToTicks(1));  // would take seconds if each slept in full
  setter.Join();
  EXPECT_EQ(OSGetTime(), start);
  OS_SetFixedStep(false);
}

}  // namespace

}  // namespace os_thread_test

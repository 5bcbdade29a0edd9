// Threads, mutexes, conditions, thread queues and the interrupt lock.
//
// All of their state changes under one internal host mutex, held only for a
// few instructions, so a sleep can give back the interrupt lock and start
// waiting as one step: a wake-up can never slip between the two. Waiters for
// an owner (a mutex, the interrupt lock, a thread's end) share one host
// condition, notified only when somebody waits on it, so an unlock nobody
// waits for wakes no thread; a sleeper on a queue waits on its own, which
// only a wake-up of that queue (or a stop request) notifies.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"
#include "sdk/os/OSThreadWait.h"

struct OSThreadImpl {
  OSThreadFunc func = nullptr;
  void* param = nullptr;
  bool detached = false;
  bool started = false;
  std::thread host;
  std::atomic<bool> cancel{false};
  bool ended = false;  // under Sync::lock
  void* result = nullptr;
};

namespace {

struct Sleeper {
  const OSThreadQueue* queue;
  std::condition_variable wake;
};

struct Sync {
  std::mutex lock;
  std::condition_variable released;  // mutexes, the interrupt lock, thread ends
  std::condition_variable stopped;   // timed sleeps, woken early only by a stop request
  u32 releaseWaiters = 0;            // threads waiting on `released`
  std::vector<Sleeper*> sleepers;    // threads asleep on a queue
  u32 intOwner = 0;
  s32 intDepth = 0;
  std::vector<OSThreadImpl*> threads;  // every impl not yet freed
};

// Never destroyed: detached threads may still run while the process exits.
Sync& S() {
  static Sync* s = new Sync;
  return *s;
}

std::atomic<u32> gLastThreadId{0};
thread_local u32 tThreadId = 0;
thread_local OSThreadImpl* tSelf = nullptr;

u32 Me() {
  if (tThreadId == 0) tThreadId = ++gLastThreadId;
  return tThreadId;
}

bool StopRequested() { return tSelf && tSelf->cancel.load(std::memory_order_acquire); }

using Lock = std::unique_lock<std::mutex>;

void NotifyReleased(Sync& s) {
  if (s.releaseWaiters > 0) s.released.notify_all();
}

template <typename Pred>
void WaitReleased(Sync& s, Lock& lk, Pred done) {
  if (done()) return;
  ++s.releaseWaiters;
  s.released.wait(lk, done);
  --s.releaseWaiters;
}

// Gives back every level of the interrupt lock this thread holds; returns how many.
s32 ReleaseInterrupts(Sync& s) {
  if (s.intOwner != Me()) return 0;
  s32 depth = s.intDepth;
  s.intOwner = 0;
  s.intDepth = 0;
  NotifyReleased(s);
  return depth;
}

void TakeInterrupts(Sync& s, Lock& lk, s32 depth) {
  if (depth <= 0) return;
  u32 me = Me();
  WaitReleased(s, lk, [&] { return s.intOwner == 0; });
  s.intOwner = me;
  s.intDepth = depth;
}

s32 ReleaseMutex(Sync& s, OSMutex* m) {
  if (m->owner != Me()) return 0;
  s32 count = m->count;
  m->owner = 0;
  m->count = 0;
  NotifyReleased(s);
  return count;
}

void TakeMutex(Sync& s, Lock& lk, OSMutex* m, s32 count) {
  if (count <= 0) return;
  u32 me = Me();
  WaitReleased(s, lk, [&] { return m->owner == 0; });
  m->owner = me;
  m->count = count;
}

// Consumes a kept wake-up, or sleeps until the next one. A wake-up takes every
// sleeper off the queue at once, so a second one sent before they run is kept.
// In a thread asked to stop it returns at once and consumes nothing, so the
// thread's function can see OSTestThreadCancel and return.
void SleepOn(Sync& s, Lock& lk, OSThreadQueue* q) {
  if (StopRequested()) return;
  if (q->pending > 0) {
    --q->pending;
    return;
  }
  u32 seen = q->wakes;
  ++q->sleepers;
  thread_local Sleeper me;
  me.queue = q;
  s.sleepers.push_back(&me);
  me.wake.wait(lk, [&] { return q->wakes != seen || StopRequested(); });
  s.sleepers.erase(std::find(s.sleepers.begin(), s.sleepers.end(), &me));
  if (q->wakes == seen) --q->sleepers;
}

void Forget(Sync& s, OSThreadImpl* impl) {
  s.threads.erase(std::remove(s.threads.begin(), s.threads.end(), impl), s.threads.end());
  delete impl;
}

void RunThread(OSThreadImpl* impl) {
  tSelf = impl;
  void* result = impl->func(impl->param);
  Sync& s = S();
  Lock lk(s.lock);
  ReleaseInterrupts(s);
  impl->result = result;
  impl->ended = true;
  NotifyReleased(s);
}

}  // namespace

// ---- Threads ---------------------------------------------------------------

BOOL OSCreateThread(OSThread* thread, OSThreadFunc func, void* param, void*, u32, s32 priority, u16 attr) {
  if (!thread || !func) return FALSE;
  auto* impl = new OSThreadImpl;
  impl->func = func;
  impl->param = param;
  impl->detached = (attr & OS_THREAD_ATTR_DETACH) != 0;
  {
    Sync& s = S();
    Lock lk(s.lock);
    s.threads.push_back(impl);
  }
  thread->impl = impl;
  thread->priority = priority;
  thread->attr = attr;
  return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
  if (!thread || !thread->impl || thread->impl->started) return 0;
  OSThreadImpl* impl = thread->impl;
  try {
    OSButtonSignalsHeld held;
    impl->host = std::thread(RunThread, impl);
  } catch (const std::system_error&) {
    OSReport("OSResumeThread: the host cannot start another thread\n");
    return 0;
  }
  // A detached thread that ends on its own is never joined: let the host
  // reclaim it then. OSCancelThread waits for `ended` instead.
  if (impl->detached) impl->host.detach();
  impl->started = true;
  return 1;
}

BOOL OSJoinThread(OSThread* thread, void** result) {
  if (!thread || !thread->impl) return FALSE;
  OSThreadImpl* impl = thread->impl;
  if (impl->detached || !impl->started) return FALSE;
  impl->host.join();
  if (result) *result = impl->result;
  Sync& s = S();
  Lock lk(s.lock);
  Forget(s, impl);
  thread->impl = nullptr;
  return TRUE;
}

void OSCancelThread(OSThread* thread) {
  if (!thread || !thread->impl) return;
  OSThreadImpl* impl = thread->impl;
  Sync& s = S();
  {
    Lock lk(s.lock);
    impl->cancel.store(true, std::memory_order_release);
    s.released.notify_all();
    for (Sleeper* sleeper : s.sleepers) sleeper->wake.notify_one();
    s.stopped.notify_all();
  }
  if (impl == tSelf) return;  // it cannot join itself: it ends when its function returns
  if (impl->started && !impl->detached) impl->host.join();
  Lock lk(s.lock);
  if (impl->started) WaitReleased(s, lk, [&] { return impl->ended; });
  Forget(s, impl);
  thread->impl = nullptr;
}

BOOL OSTestThreadCancel() { return StopRequested() ? TRUE : FALSE; }

BOOL OSIsThreadTerminated(OSThread* thread) {
  if (!thread || !thread->impl) return TRUE;
  Sync& s = S();
  Lock lk(s.lock);
  return thread->impl->ended ? TRUE : FALSE;
}

void OS_SleepCancellable(std::chrono::nanoseconds duration) {
  Sync& s = S();
  Lock lk(s.lock);
  if (StopRequested()) return;
  if (duration.count() <= 0) {
    lk.unlock();
    std::this_thread::yield();
    return;
  }
  s.stopped.wait_for(lk, duration, [] { return StopRequested(); });
}

// ---- Mutexes -----------------------------------------------------------------

void OSInitMutex(OSMutex* mutex) {
  Sync& s = S();
  Lock lk(s.lock);
  mutex->owner = 0;
  mutex->count = 0;
}

void OSLockMutex(OSMutex* mutex) {
  Sync& s = S();
  Lock lk(s.lock);
  if (mutex->owner == Me()) {
    ++mutex->count;
    return;
  }
  TakeMutex(s, lk, mutex, 1);
}

BOOL OSTryLockMutex(OSMutex* mutex) {
  Sync& s = S();
  Lock lk(s.lock);
  u32 me = Me();
  if (mutex->owner != 0 && mutex->owner != me) return FALSE;
  mutex->owner = me;
  ++mutex->count;
  return TRUE;
}

void OSUnlockMutex(OSMutex* mutex) {
  Sync& s = S();
  Lock lk(s.lock);
  if (mutex->owner != Me()) return;
  if (--mutex->count == 0) {
    mutex->owner = 0;
    NotifyReleased(s);
  }
}

// ---- Thread queues and conditions --------------------------------------------

void OSInitThreadQueue(OSThreadQueue* queue) {
  Sync& s = S();
  Lock lk(s.lock);
  *queue = OSThreadQueue{};
}

void OSSleepThread(OSThreadQueue* queue) {
  Sync& s = S();
  Lock lk(s.lock);
  s32 depth = ReleaseInterrupts(s);
  SleepOn(s, lk, queue);
  TakeInterrupts(s, lk, depth);
}

void OSWakeupThread(OSThreadQueue* queue) {
  Sync& s = S();
  Lock lk(s.lock);
  if (queue->sleepers == 0) {
    ++queue->pending;
    return;
  }
  queue->sleepers = 0;
  ++queue->wakes;
  for (Sleeper* sleeper : s.sleepers) {
    if (sleeper->queue == queue) sleeper->wake.notify_one();
  }
}

void OSInitCond(OSCond* cond) { OSInitThreadQueue(&cond->queue); }

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
  Sync& s = S();
  Lock lk(s.lock);
  s32 count = ReleaseMutex(s, mutex);
  s32 depth = ReleaseInterrupts(s);
  SleepOn(s, lk, &cond->queue);
  TakeMutex(s, lk, mutex, count);
  TakeInterrupts(s, lk, depth);
}

void OSSignalCond(OSCond* cond) { OSWakeupThread(&cond->queue); }

// ---- Interrupts ----------------------------------------------------------------

BOOL OSDisableInterrupts() {
  Sync& s = S();
  Lock lk(s.lock);
  if (s.intOwner == Me()) {
    ++s.intDepth;
    return FALSE;
  }
  TakeInterrupts(s, lk, 1);
  return TRUE;
}

BOOL OSRestoreInterrupts(BOOL) {
  Sync& s = S();
  Lock lk(s.lock);
  if (s.intOwner != Me()) return TRUE;
  if (--s.intDepth == 0) {
    s.intOwner = 0;
    NotifyReleased(s);
  }
  return FALSE;
}

BOOL OSEnableInterrupts() {
  Sync& s = S();
  Lock lk(s.lock);
  return ReleaseInterrupts(s) == 0 ? TRUE : FALSE;
}

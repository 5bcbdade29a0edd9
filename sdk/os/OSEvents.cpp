// Alarms and the reset and power buttons: raised at any time, delivered only
// at the fixed point where the game's frame loop calls OS_DeliverEvents.
#include <time.h>

#include <atomic>
#include <mutex>

#include "sdk/os/OS.h"

namespace {

struct Alarms {
  std::mutex lock;
  OSAlarm* head = nullptr;
  u32 lastSeq = 0;
};

Alarms& A() {
  // Never deleted, so the list and its lock stay valid for threads still running while static
  // destructors run.
  static Alarms* a = new Alarms;
  return *a;
}

// Raised from signal handlers: lock-free atomics only.
std::atomic<int> gResetRaised{0};
std::atomic<int> gPowerRaised{0};
std::atomic<s64> gPowerPressedAt{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<s64>::is_always_lock_free);
std::atomic<OSResetCallback> gResetCallback{nullptr};
std::atomic<OSPowerCallback> gPowerCallback{nullptr};

// The caller holds a.lock. Addresses are compared and nothing is read from `alarm` until it is
// found, so a record that was never armed just gives false.
bool Unlink(Alarms& a, OSAlarm* alarm) {
  for (OSAlarm** p = &a.head; *p; p = &(*p)->next) {
    if (*p == alarm) {
      *p = alarm->next;
      alarm->next = nullptr;
      return true;
    }
  }
  return false;
}

void Arm(OSAlarm* alarm, OSTime fire, OSTime period, OSAlarmHandler handler) {
  Alarms& a = A();
  std::lock_guard<std::mutex> g(a.lock);
  // An alarm may be armed again while it is still listed; linking it in twice would turn the list
  // into a loop.
  Unlink(a, alarm);
  alarm->handler = handler;
  alarm->fire = fire;
  alarm->period = period;
  alarm->armSeq = ++a.lastSeq;
  alarm->next = a.head;
  a.head = alarm;
}

// Takes the earliest alarm that is due and was armed before this delivery
// began; a periodic one is re-armed for its next period after now.
OSAlarm* TakeDue(OSTime now, u32 seqLimit, OSAlarmHandler* handler) {
  Alarms& a = A();
  std::lock_guard<std::mutex> g(a.lock);
  OSAlarm* due = nullptr;
  for (OSAlarm* p = a.head; p; p = p->next) {
    // The signed difference keeps the order right when armSeq wraps: a limit of 0xFFFFFFFF against
    // an alarm armed next as 0 gives -1, so that alarm waits. Of two alarms due at the same time,
    // the one armed later is nearer the head and goes first.
    if (p->fire <= now && s32(seqLimit - p->armSeq) >= 0 && (!due || p->fire < due->fire)) due = p;
  }
  if (!due) return nullptr;
  *handler = due->handler;
  if (due->period > 0) {
    // Periods missed are skipped, not fired one by one: fire 100, period 30 and now 170 give 100 +
    // (70 / 30 + 1) * 30 = 190. The result is always past now, which lets the loop in
    // FireDueAlarms end.
    due->fire += ((now - due->fire) / due->period + 1) * due->period;
  } else {
    Unlink(a, due);
  }
  return due;
}

void FireDueAlarms() {
  OSTime now = OSGetTime();
  u32 seqLimit;
  {
    Alarms& a = A();
    std::lock_guard<std::mutex> g(a.lock);
    seqLimit = a.lastSeq;
  }
  OSAlarmHandler handler = nullptr;
  while (OSAlarm* alarm = TakeDue(now, seqLimit, &handler)) {
    // The list's lock is not held here, since it is not recursive and a handler may arm or cancel
    // alarms, its own included.
    if (handler) handler(alarm, alarm->context);
  }
}

template <typename Callback>
void Deliver(std::atomic<int>& raised, std::atomic<Callback>& callback) {
  Callback cb = callback.load();
  // The callback is tested first so that an event without one stays raised. The flag is cleared
  // before the call, so an event raised during the callback is kept for the next delivery; several
  // raises before a delivery make one call.
  if (cb && raised.exchange(0)) cb();
}

}  // namespace

void OSCreateAlarm(OSAlarm* alarm) {
  // Clearing a record that is still listed would wipe its next pointer and lose the alarms behind
  // it.
  OSCancelAlarm(alarm);
  *alarm = OSAlarm{};
}

void OSSetAlarm(OSAlarm* alarm, OSTime tick, OSAlarmHandler handler) { Arm(alarm, OSGetTime() + tick, 0, handler); }

void OSSetPeriodicAlarm(OSAlarm* alarm, OSTime start, OSTime period, OSAlarmHandler handler) {
  Arm(alarm, start, period, handler);
}

void OSSetAlarmTag(OSAlarm* alarm, u32 tag) { alarm->tag = tag; }

void OSCancelAlarm(OSAlarm* alarm) {
  Alarms& a = A();
  std::lock_guard<std::mutex> g(a.lock);
  Unlink(a, alarm);
}

void OSCancelAlarms(u32 tag) {
  // Zero is the tag OSCreateAlarm leaves, so it stands for untagged alarms and cancels none.
  if (tag == 0) return;
  Alarms& a = A();
  std::lock_guard<std::mutex> g(a.lock);
  for (OSAlarm** p = &a.head; *p;) {
    OSAlarm* alarm = *p;
    if (alarm->tag == tag) {
      *p = alarm->next;
      alarm->next = nullptr;
    } else {
      p = &alarm->next;
    }
  }
}

OSResetCallback OSSetResetCallback(OSResetCallback cb) { return gResetCallback.exchange(cb); }
OSPowerCallback OSSetPowerCallback(OSPowerCallback cb) { return gPowerCallback.exchange(cb); }

void OS_RaiseReset() { gResetRaised.store(1); }
// clock_gettime is safe in a signal handler.
void OS_NotePowerPress() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  s64 never = 0;
  // The swap succeeds only while the time is still 0, so later presses keep the first one's time.
  gPowerPressedAt.compare_exchange_strong(never, s64(now.tv_sec) * 1000000000 + now.tv_nsec);
}

void OS_RaisePower() {
  OS_NotePowerPress();
  gPowerRaised.store(1);
}
bool OS_PowerRaised() { return gPowerRaised.load() != 0; }
bool OS_ResetRaised() { return gResetRaised.load() != 0; }
s64 OS_PowerPressedAt() { return gPowerPressedAt.load(); }
void OS_ForgetPower() {
  gPowerRaised.store(0);
  gPowerPressedAt.store(0);
}

void OS_DeliverEvents() {
  BOOL level = OSDisableInterrupts();
  FireDueAlarms();
  Deliver(gResetRaised, gResetCallback);
  Deliver(gPowerRaised, gPowerCallback);
  OSRestoreInterrupts(level);
}

// The console time base: real time from the host's steady clock, or a counter
// that only the presented frames move.
#include <chrono>
#include <mutex>

#include "sdk/os/OS.h"
#include "sdk/os/OSThreadWait.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TimeBase {
  std::mutex lock;
  bool fixed = false;
  u64 ticksAtAnchor = 0;  // the counter's value at `anchor` (all of it, in fixed-step mode)
  Clock::time_point anchor = Clock::now();
};

// Never destroyed: threads may read the time while the process exits.
TimeBase& Base() {
  static TimeBase* base = new TimeBase;
  return *base;
}

// 60,750,000 ticks per second is exactly 243 ticks per 4,000 ns.
u64 NsToTicks(u64 ns) { return u64((unsigned __int128)ns * 243 / 4000); }
u64 TicksToNs(u64 ticks) { return u64((unsigned __int128)ticks * 4000 / 243); }
static_assert(OS_TIMER_CLOCK == 60750000u && OS_FRAME_TICKS == 1012500u);

u64 NowLocked(TimeBase& b) {
  if (b.fixed) return b.ticksAtAnchor;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - b.anchor).count();
  return b.ticksAtAnchor + NsToTicks(u64(ns));
}

void Reanchor(TimeBase& b, u64 ticks) {
  b.ticksAtAnchor = ticks;
  b.anchor = Clock::now();
}

}  // namespace

void OSInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    OSMem_Init();
    (void)Base();
  });
}

OSTime OSGetTime() {
  TimeBase& b = Base();
  std::lock_guard<std::mutex> g(b.lock);
  return OSTime(NowLocked(b));
}

OSTick OSGetTick() { return OSTick(OSGetTime()); }

void OS_SetFixedStep(bool fixed) {
  TimeBase& b = Base();
  std::lock_guard<std::mutex> g(b.lock);
  Reanchor(b, NowLocked(b));
  b.fixed = fixed;
}

bool OS_IsFixedStep() {
  TimeBase& b = Base();
  std::lock_guard<std::mutex> g(b.lock);
  return b.fixed;
}

void OS_SetTick(OSTick tick) {
  TimeBase& b = Base();
  std::lock_guard<std::mutex> g(b.lock);
  Reanchor(b, (NowLocked(b) & ~u64(0xFFFFFFFFu)) | tick);
}

void OS_OnFramePresented() {
  TimeBase& b = Base();
  std::lock_guard<std::mutex> g(b.lock);
  if (b.fixed) b.ticksAtAnchor += OS_FRAME_TICKS;
}

void OSSleepTicks(OSTime ticks) {
  u64 ns = ticks > 0 ? TicksToNs(u64(ticks)) : 0;
  // In fixed-step mode the sleeper cannot see time pass, so it only needs to
  // give the processor to the threads it waits for.
  if (OS_IsFixedStep() && ns > 1000000) ns = 1000000;
  OS_SleepCancellable(std::chrono::nanoseconds(ns));
}

#include "sdk/vi/VI.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/gx/GXRenderMode.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kField = std::chrono::nanoseconds(1000000000 / 60);

// What a retrace latches: the buffer and the black setting.
struct Scan {
  const void* fb = nullptr;
  bool black = false;
};

struct Display {
  // A leaf lock: held for a few instructions, never across a callback or a
  // call into the OS layer. The reset and power callbacks black the screen
  // from their own context.
  std::mutex lock;
  Scan next, flushed, shown;
  u32 retraceCount = 0;
  // Retrace waits begun, and those begun before the last retrace latched:
  // never reset, they number the game's frames.
  u64 waits = 0, shownWaits = 0;
  VIRetraceCallback pre = nullptr, post = nullptr;
  u32 width = 640, height = 480;  // of black frames, from the configured mode
  u32 tvFormat = VI_NTSC, scanMode = VI_INTERLACE, dtvStatus = 0;
  VIRecord record{};
  VIXfbSource source = nullptr;
  OSThreadQueue retraced{};  // retrace waiters sleep here, under the interrupt lock

  // Held while the hook runs, so replacing the hook waits for it.
  std::timed_mutex presentLock;
  // Set by an end of presenting that could not wait for the hook in
  // progress: the hook is not called again, whatever it left behind.
  std::atomic<bool> ended{false};
  VIPresentHook hook = nullptr;
  void* hookUser = nullptr;
  VIPresentReads reads = nullptr;
  std::atomic<bool> presenting{false};  // hook != null, read without the lock
  std::atomic<bool> readsAll{false};    // and reads == null
};

// Never destroyed: the timer thread may retrace while the process exits.
Display& D() {
  static Display* d = new Display;
  return *d;
}

// One field read or replaced under the display's lock.
template <typename T>
T Get(T Display::*field) {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  return d.*field;
}

template <typename T>
T Exchange(T Display::*field, T value) {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  T old = d.*field;
  d.*field = value;
  return old;
}

struct Timer {
  std::mutex lock;
  std::condition_variable changed;
  std::thread thread;
  // Each start is a new generation; a timer runs while its generation is the
  // current one, so one left behind by a stop that gave up never revives.
  u32 generation = 0;
  u32 ended = 0;  // the generation of the last timer that returned
  bool running = false;
};

Timer& T() {
  static Timer* t = new Timer;
  return *t;
}

// Copies the frame on screen, or black, while the interrupt lock keeps the
// graphics side from writing that buffer.
void TakeFrame(Display& d, std::vector<u8>* frame, u32* width, u32* height) {
  Scan shown;
  VIXfbSource source;
  {
    std::lock_guard<std::mutex> g(d.lock);
    shown = d.shown;
    source = d.source;
    *width = d.width;
    *height = d.height;
  }
  const u8* rgb = nullptr;
  u32 w = 0, h = 0;
  if (!shown.black && shown.fb && source) rgb = source(shown.fb, &w, &h);
  if (rgb && w && h) {
    *width = w;
    *height = h;
    frame->assign(rgb, rgb + size_t(w) * h * 3);
  } else {
    frame->assign(size_t(*width) * *height * 3, 0);
  }
}

void Retrace() {
  Display& d = D();
  static thread_local std::vector<u8> frame;
  bool presenting, reading;
  {
    std::lock_guard<std::timed_mutex> g(d.presentLock);
    presenting = d.hook != nullptr && !d.ended.load();
    reading = presenting && (!d.reads || d.reads(d.hookUser));
  }
  u32 width = 0, height = 0;
  BOOL level = OSDisableInterrupts();
  VIRetraceCallback pre, post;
  u32 count;
  {
    std::lock_guard<std::mutex> g(d.lock);
    count = ++d.retraceCount;
    ++d.record.retraces;
    pre = d.pre;
  }
  if (pre) pre(count);
  {
    std::lock_guard<std::mutex> g(d.lock);
    d.shown = d.flushed;
    d.shownWaits = d.waits;
    post = d.post;
  }
  if (reading) {
    TakeFrame(d, &frame, &width, &height);
  } else if (presenting) {
    std::lock_guard<std::mutex> g(d.lock);
    width = d.width, height = d.height;
  }
  if (post) post(count);
  OSWakeupThread(&d.retraced);
  OSRestoreInterrupts(level);

  if (!presenting) return;
  std::lock_guard<std::timed_mutex> g(d.presentLock);
  // A hook set meanwhile that reads every frame is never handed an unread one.
  if (d.hook && !d.ended.load() && (reading || d.reads))
    d.hook(reading ? frame.data() : nullptr, width, height, d.hookUser);
}

void TimerMain(u32 generation) {
  Timer& t = T();
  const Clock::time_point start = Clock::now();
  std::unique_lock<std::mutex> lk(t.lock);
  auto stopped = [&] { return t.generation != generation; };
  while (!stopped()) {
    // A late retrace skips the fields it missed instead of catching up.
    auto fields = (Clock::now() - start) / kField + 1;
    if (t.changed.wait_until(lk, start + fields * kField, stopped)) break;
    lk.unlock();
    if (!OS_IsFixedStep()) Retrace();
    lk.lock();
  }
  t.ended = generation;
  t.changed.notify_all();
}

void StartTimer() {
  Timer& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.running) return;
  t.running = true;
  OSButtonSignalsHeld held;
  t.thread = std::thread(TimerMain, ++t.generation);
  static bool registered = false;
  if (!registered) std::atexit(VI_StopHostRetrace);
  registered = true;
}

// Sleeps on the retrace queue until the count moves; the interrupt lock makes
// the test and the sleep one step, so no retrace slips between them.
void WaitForTimerRetrace() {
  StartTimer();
  Display& d = D();
  BOOL level = OSDisableInterrupts();
  u32 seen;
  {
    std::lock_guard<std::mutex> g(d.lock);
    seen = d.retraceCount;
    ++d.waits;
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> g(d.lock);
      if (d.retraceCount != seen) break;
    }
    if (OSTestThreadCancel()) break;
    OSSleepThread(&d.retraced);
  }
  OSRestoreInterrupts(level);
}

}  // namespace

void VIInit() {
  if (!OS_IsFixedStep()) StartTimer();
}

void VIConfigure(const GXRenderModeObj* mode) {
  if (!mode) return;
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.width = mode->fbWidth;
  d.height = mode->xfbHeight;
  d.scanMode = mode->tvMode & 3;
}

void VISetNextFrameBuffer(void* fb) {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.next.fb = fb;
}

void VISetBlack(BOOL black) {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.next.black = black != FALSE;
  d.record.black = black ? TRUE : FALSE;
  ++d.record.setBlackCalls;
}

void VIFlush() {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.flushed = d.next;
  ++d.record.flushes;
}

void VIWaitForRetrace() {
  {
    Display& d = D();
    std::lock_guard<std::mutex> g(d.lock);
    ++d.record.retraceWaits;
  }
  VI_WaitHostRetrace();
}

void VI_WaitHostRetrace() {
  if (OS_IsFixedStep()) {
    {
      Display& d = D();
      std::lock_guard<std::mutex> g(d.lock);
      ++d.waits;
    }
    Retrace();
  } else {
    WaitForTimerRetrace();
  }
}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback) { return Exchange(&Display::pre, callback); }

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback) { return Exchange(&Display::post, callback); }

void VISetGamma(u32 gamma) {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.record.gamma = gamma;
}

u32 VIGetScanMode() { return Get(&Display::scanMode); }

u32 VIGetDTVStatus() { return Get(&Display::dtvStatus); }

u32 VIGetTvFormat() { return Get(&Display::tvFormat); }

void VI_SetXfbSource(VIXfbSource source) { Exchange(&Display::source, source); }

void VI_SetPresentHook(VIPresentHook hook, void* user, VIPresentReads reads) {
  Display& d = D();
  std::lock_guard<std::timed_mutex> g(d.presentLock);
  d.ended.store(false);
  d.hook = hook;
  d.hookUser = user;
  d.reads = hook ? reads : nullptr;
  d.presenting.store(hook != nullptr, std::memory_order_relaxed);
  d.readsAll.store(hook != nullptr && !reads, std::memory_order_relaxed);
}

BOOL VI_EndPresenting(u32 waitMs) {
  Display& d = D();
  d.ended.store(true);
  d.presenting.store(false, std::memory_order_relaxed);
  d.readsAll.store(false, std::memory_order_relaxed);
  std::unique_lock<std::timed_mutex> g(d.presentLock, std::chrono::milliseconds(waitMs));
  if (!g.owns_lock()) return FALSE;
  d.hook = nullptr;
  d.hookUser = nullptr;
  d.reads = nullptr;
  return TRUE;
}

BOOL VI_IsPresenting() { return D().presenting.load(std::memory_order_relaxed) ? TRUE : FALSE; }

BOOL VI_ReadsEveryFrame() { return D().readsAll.load(std::memory_order_relaxed) ? TRUE : FALSE; }

void VI_SetHostVideo(u32 tvFormat, u32 scanMode, u32 dtvStatus) {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.tvFormat = tvFormat;
  d.scanMode = scanMode;
  d.dtvStatus = dtvStatus;
}

void VI_Reset() {
  Display& d = D();
  std::lock_guard<std::mutex> g(d.lock);
  d.next = d.flushed = d.shown = Scan{};
  d.retraceCount = 0;
  d.pre = d.post = nullptr;
  d.width = 640;
  d.height = 480;
  d.tvFormat = VI_NTSC;
  d.scanMode = VI_INTERLACE;
  d.dtvStatus = 0;
  d.record = VIRecord{};
}

void VI_StopHostRetrace() {
  Timer& t = T();
  std::unique_lock<std::mutex> lk(t.lock);
  if (!t.running) return;
  u32 generation = t.generation++;
  t.changed.notify_all();
  // A retrace held up by a thread that keeps the interrupt lock while the
  // program ends is left behind rather than waited for.
  bool ended = t.changed.wait_for(lk, std::chrono::seconds(1), [&] { return t.ended == generation; });
  lk.unlock();
  if (ended && t.thread.get_id() != std::this_thread::get_id()) {
    t.thread.join();
  } else {
    t.thread.detach();
  }
  lk.lock();
  t.running = false;
}

VIRecord VI_GetRecord() { return Get(&Display::record); }

u64 VI_RetraceWaits() { return Get(&Display::waits); }

u64 VI_ShownWaits() { return Get(&Display::shownWaits); }

void VI_ResetRecord() { Exchange(&Display::record, VIRecord{}); }

#include "sdk/vi/VI.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "sdk/os/OS.h"

namespace {

// The reset and power callbacks black the screen from their own context.
std::mutex gLock;
VIRecord gRecord{};
VIXfbSource gXfbSource = nullptr;
VIPresentHook gPresentHook = nullptr;
void* gPresentUser = nullptr;

}  // namespace

void VISetBlack(BOOL black) {
  std::lock_guard<std::mutex> g(gLock);
  gRecord.black = black ? TRUE : FALSE;
  ++gRecord.setBlackCalls;
}

void VIFlush() {
  std::lock_guard<std::mutex> g(gLock);
  ++gRecord.flushes;
}

void VIWaitForRetrace() {
  {
    std::lock_guard<std::mutex> g(gLock);
    ++gRecord.retraceWaits;
  }
  VI_WaitHostRetrace();
}

void VI_WaitHostRetrace() {
  if (OS_IsFixedStep()) return;
  using Clock = std::chrono::steady_clock;
  constexpr auto kField = std::chrono::nanoseconds(1000000000 / 60);
  static const Clock::time_point start = Clock::now();
  auto fields = (Clock::now() - start) / kField + 1;
  std::this_thread::sleep_until(start + fields * kField);
}

VIRecord VI_GetRecord() {
  std::lock_guard<std::mutex> g(gLock);
  return gRecord;
}

void VI_ResetRecord() {
  std::lock_guard<std::mutex> g(gLock);
  gRecord = VIRecord{};
}

void VI_SetXfbSource(VIXfbSource source) {
  std::lock_guard<std::mutex> g(gLock);
  gXfbSource = source;
}

void VI_SetPresentHook(VIPresentHook hook, void* user) {
  std::lock_guard<std::mutex> g(gLock);
  gPresentHook = hook;
  gPresentUser = user;
}

#include "sdk/vi/VI.h"

#include <mutex>

namespace {

// The reset and power callbacks black the screen from their own context.
std::mutex gLock;
VIRecord gRecord{};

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
  std::lock_guard<std::mutex> g(gLock);
  ++gRecord.retraceWaits;
}

VIRecord VI_GetRecord() {
  std::lock_guard<std::mutex> g(gLock);
  return gRecord;
}

void VI_ResetRecord() {
  std::lock_guard<std::mutex> g(gLock);
  gRecord = VIRecord{};
}

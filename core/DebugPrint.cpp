#include "core/DebugPrint.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// Read by every thread that prints; set before the game's threads start.
std::atomic<bool> gDebugPrintOn{false};

}  // namespace

void DbgPrintf(const char* format, ...) {
  if (!gDebugPrintOn.load(std::memory_order_relaxed)) return;
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // As the game's report does: a reader of a running program's log (a test
  // waiting on a line, a player's terminal) sees each line when it happens.
  std::fflush(stdout);
}

void DebugPrint_SetOn(bool on) { gDebugPrintOn.store(on, std::memory_order_relaxed); }

bool DebugPrint_IsOn() { return gDebugPrintOn.load(std::memory_order_relaxed); }

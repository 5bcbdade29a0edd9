#include "core/Assert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sdk/os/OS.h"

void BrashAssert_Fail(const char* file, int line, const char* condition, const char* why) {
  // Standard error, not the console's report: the game's own output may be
  // captured or buffered, and this line must outlive the abort.
  std::fflush(stdout);
  std::fprintf(stderr, "BRASH_ASSERT in %s on line %d: %s (%s)\n", file, line, why, condition);
  std::fflush(stderr);
  std::abort();
}

CheckFaults::CheckFaults(const char* whereFormat, ...) {
  va_list args;
  va_start(args, whereFormat);
  std::vsnprintf(where_, sizeof where_, whereFormat, args);
  va_end(args);
}

void CheckFaults::operator()(const char* whatFormat, ...) {
  if (++count_ > kShown) return;
  char what[256];
  va_list args;
  va_start(args, whatFormat);
  std::vsnprintf(what, sizeof what, whatFormat, args);
  va_end(args);
  OSReport("%s %s\n", where_, what);
}

#include "core/Assert.h"

#include <cstdio>
#include <cstdlib>

void BrashAssert_Fail(const char* file, int line, const char* condition, const char* why) {
  // Standard error, not the console's report: the game's own output may be
  // captured or buffered, and this line must outlive the abort.
  std::fflush(stdout);
  std::fprintf(stderr, "BRASH_ASSERT in %s on line %d: %s (%s)\n", file, line, why, condition);
  std::fflush(stderr);
  std::abort();
}

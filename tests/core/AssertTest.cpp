#include <gtest/gtest.h>

#include "core/Assert.h"

namespace {

// A release build names it only in a check it never evaluates.
[[maybe_unused]] int Bump(int* n) { return ++*n; }

#ifdef BRASH_ASSERTS
TEST(BrashAssertDeathTest, ReportsFileLineConditionAndWhyThenAborts) {
  int n = 0;
  BRASH_ASSERT(Bump(&n) == 1, "holds");
  EXPECT_EQ(n, 1);
  EXPECT_DEATH(BRASH_ASSERT(Bump(&n) == 5, "n counts the calls"),
               "BRASH_ASSERT in .*AssertTest.cpp on line [0-9]+: n counts the calls \\(Bump\\(&n\\) == 5\\)");
}
#else
TEST(BrashAssert, ReleaseBuildsDoNotEvaluateTheCondition) {
  int n = 0;
  BRASH_ASSERT(Bump(&n) == 5, "never evaluated");
  EXPECT_EQ(n, 0);
}
#endif

}  // namespace

/*
 * Pins the generator's output for seed 1, checks its range, and shows that opening it seeds from
 * the current tick.
 */
#include <gtest/gtest.h>

#include "core/SysRand.h"
#include "sdk/os/OS.h"

namespace {

TEST(SysRand, ReferenceSequenceInRange) {
  SysRand_Seed(1);
  const int expected[] = {16838, 5758, 10113, 17515, 31051};
  for (int e : expected) EXPECT_EQ(SysRand_Next(), e);
  SysRand_Seed(0xDEADBEEF);
  for (int i = 0; i < 1000; ++i) {
    const int r = SysRand_Next();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, SYSRAND_MAX);
  }
}

TEST(SysRand, OpenSeedsFromTheTimeBase) {
  OS_SetFixedStep(true);
  OS_SetTick(12345);
  SysRand_Open();
  const int first = SysRand_Next();
  OS_SetFixedStep(false);
  // Seeding by hand with 12345 must repeat the first draw.
  SysRand_Seed(12345);
  EXPECT_EQ(SysRand_Next(), first);
}

}  // namespace

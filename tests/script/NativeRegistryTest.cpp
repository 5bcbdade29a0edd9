// Handles of native objects: class checks, staleness, ranges and capacity.
#include <gtest/gtest.h>

#include "script/NativeRegistry.h"

namespace {

class NativeRegistryTest : public ::testing::Test {
 protected:
  // The registry is shared by the tests, so entries left behind would change the counts and the
  // entry numbers that the next test sees.
  void TearDown() override { NativeRegistry_Reset(); }
  int objects[4] = {};
};

TEST_F(NativeRegistryTest, ResolvesOnlyLiveHandlesOfTheirClass) {
  const NativeHandle a = NativeRegistry_Register(&objects[0], 10);
  const NativeHandle b = NativeRegistry_Register(&objects[1], 20);
  ASSERT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(NativeRegistry_Resolve(a, 10), &objects[0]);
  EXPECT_EQ(NativeRegistry_Resolve(a, 20), nullptr);
  EXPECT_EQ(NativeRegistry_ClassOf(b), 20u);
  EXPECT_EQ(NativeRegistry_Resolve(0, 10), nullptr);
  // The low 16 bits name entry 0xFFFF, which this test never registers, so an invented handle must
  // give null.
  EXPECT_EQ(NativeRegistry_Resolve(0xFFFFFFFFu, 10), nullptr);

  NativeRegistry_Unregister(a);
  EXPECT_EQ(NativeRegistry_Resolve(a, 10), nullptr);
  const NativeHandle c = NativeRegistry_Register(&objects[2], 10);  // reuses a's entry
  // The low 16 bits are the entry's index. The entry is reused, so only the upper bits can tell c
  // from the stale a.
  EXPECT_EQ(c & 0xFFFFu, a & 0xFFFFu);
  EXPECT_NE(c, a);
  EXPECT_EQ(NativeRegistry_Resolve(a, 10), nullptr);
  NativeRegistry_Unregister(a);  // stale: must not free c
  EXPECT_EQ(NativeRegistry_Resolve(c, 10), &objects[2]);
  // b and c remain: the second unregister of a changed nothing.
  EXPECT_EQ(NativeRegistry_Count(), 2u);
}

TEST_F(NativeRegistryTest, FreedPageUnregistersItsObjects) {
  NativeHandle h[4];
  for (int i = 0; i < 4; ++i) h[i] = NativeRegistry_Register(&objects[i], 1);
  // The end address is excluded: objects[1] and objects[2] go, objects[3] stays.
  EXPECT_EQ(NativeRegistry_UnregisterRange(&objects[1], &objects[3]), 2);
  EXPECT_NE(NativeRegistry_Resolve(h[0], 1), nullptr);
  EXPECT_EQ(NativeRegistry_Resolve(h[1], 1), nullptr);
  EXPECT_EQ(NativeRegistry_Resolve(h[2], 1), nullptr);
  EXPECT_NE(NativeRegistry_Resolve(h[3], 1), nullptr);
}

TEST_F(NativeRegistryTest, FullRegistryRefusesAndResetMakesOldHandlesStale) {
  NativeHandle first = 0;
  unsigned n = 0;
  // A full registry answers 0, which ends the loop. Registering the same object again takes a new
  // entry each time.
  while (NativeHandle h = NativeRegistry_Register(&objects[0], 1)) {
    if (!first) first = h;
    ++n;
  }
  EXPECT_EQ(n, 65535u);  // indices 1 to 0xFFFF
  NativeRegistry_Reset();
  const NativeHandle again = NativeRegistry_Register(&objects[1], 1);
  EXPECT_EQ(again & 0xFFFFu, first & 0xFFFFu);
  EXPECT_EQ(NativeRegistry_Resolve(first, 1), nullptr);
}

}  // namespace

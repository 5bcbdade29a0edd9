/*
 * Checks the mapping between host pointers and 32-bit console addresses in both directions, and
 * the arena allocators that hand out blocks from the two banks. The arenas outlive a test, so each
 * test that allocates resets them on entry and again before it returns.
 */
#include <gtest/gtest.h>

#include "sdk/os/OSMemory.h"

namespace {

TEST(OSMemory, ArenaBlocksAreAlignedConsecutiveAndInsideTheirBank) {
  OSMem_ResetArenas();
  struct Bank {
    void* (*alloc)(u32, u32);
    u32 base, size;
  } banks[] = {{OSAllocFromMEM1ArenaLo, OS_MEM1_BASE, OS_MEM1_SIZE},
               {OSAllocFromMEM2ArenaLo, OS_MEM2_BASE, OS_MEM2_SIZE}};
  for (const Bank& b : banks) {
    u8* a = static_cast<u8*>(b.alloc(13, 8));
    u8* c = static_cast<u8*>(b.alloc(8, 8));
    ASSERT_TRUE(a && c);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(c, a + 16);  // 13 rounded up to the next 8-byte boundary
    u32 ca = OS_ToConsole(a);
    EXPECT_GE(ca, b.base);
    EXPECT_LT(ca, b.base + b.size);
    EXPECT_EQ(OS_FromConsole(ca), a);
    EXPECT_EQ(OS_ToConsole(c), ca + 16);
  }
  OSMem_ResetArenas();
}

TEST(OSMemory, ArenaRefusesWhatItCannotHold) {
  OSMem_ResetArenas();
  // The refused request must also take nothing: the next one asks for the whole bank and fits only
  // while the arena is still empty.
  EXPECT_EQ(OSAllocFromMEM1ArenaLo(OS_MEM1_SIZE + 1, 32), nullptr);
  EXPECT_NE(OSAllocFromMEM1ArenaLo(OS_MEM1_SIZE, 32), nullptr);
  OSMem_ResetArenas();
}

TEST(OSMemory, NullIsAddressZero) {
  EXPECT_EQ(OS_ToConsole(nullptr), 0u);
  EXPECT_EQ(OS_FromConsole(0), nullptr);
  Ptr32<int> p;
  EXPECT_FALSE(p);
  EXPECT_EQ(p.get(), nullptr);
}

TEST(OSMemory, LockedCacheHasItsOwnAddresses) {
  LCEnable();
  EXPECT_EQ(OS_ToConsole(LCGetBase()), u32(OS_LC_BASE));
  // The range is half-open: the first address past the cache maps to nothing, and the Try form
  // answers null where OS_FromConsole aborts.
  EXPECT_EQ(OS_TryFromConsole(OS_LC_BASE + OS_LC_SIZE), nullptr);
}

using OSMemoryDeathTest = ::testing::Test;

TEST(OSMemoryDeathTest, PointerOutsideTheBanksAborts) {
  int local = 0;
  EXPECT_DEATH(OS_ToConsole(&local), "outside the console memory");
  EXPECT_DEATH(Ptr32<int>::FromAddress(0x70000000u), "outside the console memory");
  EXPECT_DEATH(OS_FromConsole(OS_MEM1_BASE + OS_MEM1_SIZE), "outside the console memory");
}

}  // namespace

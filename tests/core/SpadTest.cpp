#include <gtest/gtest.h>

#include "core/Spad.h"
#include "sdk/os/OSMemory.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

using SpadTest = FreshMemory;

TEST_F(SpadTest, ScratchRingStepsBy16AndWraps) {
  u8* base = static_cast<u8*>(Spad_Alloc(0));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(OS_ToConsole(base) % 32, 0u);
  EXPECT_EQ(Spad_Alloc(1), base);
  EXPECT_EQ(Spad_Alloc(17), base + 16);
  EXPECT_EQ(Spad_Alloc(16), base + 48);
  // Fill to 16 bytes before the end: a 16-byte span that would end exactly at
  // the end wraps to the start.
  EXPECT_EQ(Spad_Alloc(SPAD_SIZE - 64 - 16), base + 64);
  EXPECT_EQ(Spad_Alloc(16), base);
  EXPECT_EQ(Spad_Alloc(SPAD_SIZE), base);
  OutputCapture out;
  EXPECT_EQ(Spad_Alloc(SPAD_SIZE + 1), nullptr);
  EXPECT_EQ(out.Take(), "Spad_Alloc: 16385 bytes do not fit the 16384 byte scratch ring\n");
}

}  // namespace

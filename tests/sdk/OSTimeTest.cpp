/*
 * Checks the tick counter in its two modes: fixed step, where only a presented frame moves it, and
 * real time, where it follows the host clock. Ticks are unsigned 32-bit values that wrap, so
 * elapsed time is taken by subtraction and cast back to OSTick. The mode outlives a test, so the
 * fixture restores real time.
 */
#include <gtest/gtest.h>

#include "sdk/os/OS.h"

namespace {

struct OSClock : ::testing::Test {
  // Runs even after a fatal assertion, so a stopped clock cannot leak into the next test.
  void TearDown() override { OS_SetFixedStep(false); }
};

TEST_F(OSClock, TickDifferenceAcrossTheWrapIsRight) {
  OS_SetFixedStep(true);
  // This is 500001 ticks short of wrapping to zero. A frame is 60750000 / 60 = 1012500 ticks, so
  // one frame ends at 512499.
  OS_SetTick(0xFFFFFFFFu - 500000u);
  OSTick before = OSGetTick();
  OS_OnFramePresented();
  OSTick after = OSGetTick();
  EXPECT_LT(after, before);  // the counter wrapped
  EXPECT_EQ(OSTick(after - before), OS_FRAME_TICKS);
  EXPECT_EQ(after, OS_FRAME_TICKS - 500001u);
}

TEST_F(OSClock, FixedStepMovesOneSixtiethPerPresentedFrameAndOnlyThen) {
  OS_SetFixedStep(true);
  OS_SetTick(1000);
  OSTime start = OSGetTime();
  OSSleepTicks(OSMillisecondsToTicks(5));  // a sleep is no frame
  EXPECT_EQ(OSGetTime(), start);
  for (int i = 0; i < 60; ++i) OS_OnFramePresented();
  EXPECT_EQ(OSGetTime() - start, OSTime(OS_TIMER_CLOCK));  // 60 frames: exactly one second
  EXPECT_EQ(OS_FRAME_TICKS * 60u, OS_TIMER_CLOCK);
}

TEST_F(OSClock, RealTimeFollowsTheHostClockAndIgnoresFrames) {
  OS_SetFixedStep(false);
  OSTick before = OSGetTick();
  OSSleepTicks(OSMillisecondsToTicks(20));
  OSTick slept = OSTick(OSGetTick() - before);
  EXPECT_GE(slept, OSMillisecondsToTicks(20));
  EXPECT_LT(slept, OSSecondsToTicks(5));
  before = OSGetTick();
  for (int i = 0; i < 600; ++i) OS_OnFramePresented();  // ten seconds' worth, were frames counted
  EXPECT_LT(OSTick(OSGetTick() - before), OSSecondsToTicks(5));
}

TEST_F(OSClock, SwitchingModesKeepsTheCount) {
  OS_SetTick(0x7FFFFFF0u);
  OS_SetFixedStep(true);
  OSTick frozen = OSGetTick();
  EXPECT_LT(OSTick(frozen - 0x7FFFFFF0u), OSSecondsToTicks(5));
  OS_SetFixedStep(false);
  EXPECT_LT(OSTick(OSGetTick() - frozen), OSSecondsToTicks(5));
}

TEST(OSClockUnits, ConversionsUseTheTimerClock) {
  EXPECT_EQ(OSSecondsToTicks(1), 60750000);
  EXPECT_EQ(OSMillisecondsToTicks(10), 607500);
  // 1012500 / 60750 is 16.67, cut to 16.
  EXPECT_EQ(OSTicksToMilliseconds(OS_FRAME_TICKS), 16);
  EXPECT_EQ(OSMicrosecondsToTicks(8), 486);
}

}  // namespace

/*
 * Checks the per-frame time step, the logical screen size, the locked cache blocks and the
 * calendar clock. They all work through global state, so the tests set the tick, frame rate or
 * console settings first, make one call and read the globals back. The time tests run with the
 * fixed step on, so that the tick is the one the test has set, and switch it off again when done.
 */
#include <gtest/gtest.h>

#include "core/RealClock.h"
#include "platform/SystemLayer.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"

namespace {

constexpr u32 kSecond = OS_TIMER_CLOCK;

class TimeStep : public testing::Test {
 protected:
  void SetUp() override {
    OSInit();
    OS_SetFixedStep(true);
    // Zero selects the measured step; the 30 set by the fixed-rate test replaces it with 1/30, so
    // TearDown must put the zero back.
    Brashwing_vFPS = 0;
  }
  void TearDown() override {
    Brashwing_vFPS = 0;
    OS_SetFixedStep(false);
  }
};

TEST_F(TimeStep, MeasuredStepsAreClampedAndSurviveTheCounterWrapping) {
  struct Case {
    const char* name;
    u32 start;    // start tick left by the previous step
    u32 elapsed;  // ticks since then
    float step;
  };
  const Case cases[] = {
      {"first frame of a counter well past 0.1 s", 0, 10 * kSecond, 0.1f},
      {"first frame of a counter under 0.1 s", 0, kSecond / 20, 0.05f},
      {"a stall of half a second", 5000, kSecond / 2, 0.1f},
      {"one displayed frame", 5000, OS_FRAME_TICKS, 1.0f / 60},
      {"a frame across the wrap", 0xFFFFFFFFu - 500000, OS_FRAME_TICKS, 1.0f / 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Brashwing_uStartTick = c.start;
    // The sum may wrap in 32 bits: from 0xFFFFFFFF - 500000, an elapsed count above 500,001 lands
    // on a tick below the start, yet the unsigned difference is still the elapsed count.
    OS_SetTick(c.start + c.elapsed);
    float step = Brashwing_TimeStep();
    EXPECT_NEAR(step, c.step, 1e-6);
    EXPECT_EQ(Brashwing_vDelta, step);
    EXPECT_EQ(Brashwing_uStartTick, c.start + c.elapsed);
  }
  EXPECT_EQ(Brashwing_TimeStep(), 0.0f);  // no lower bound
}

TEST_F(TimeStep, AFixedRateGivesItsStepWhateverTheTime) {
  Brashwing_vFPS = 30;
  // Measured, these would give 0, 1/60 and the 0.1 limit, so a step of 1/30 each time shows that
  // the tick plays no part.
  for (u32 elapsed : {0u, u32(OS_FRAME_TICKS), 3 * kSecond}) {
    OS_SetTick(OSGetTick() + elapsed);
    EXPECT_FLOAT_EQ(Brashwing_TimeStep(), 1.0f / 30);
    EXPECT_FLOAT_EQ(Brashwing_vDelta, 1.0f / 30);
  }
}

TEST(Screen, TheConsoleAspectChoosesTheLogicalScreen) {
  struct Case {
    u8 aspect;
    float w, h;
    s32 wide;
  };
  for (Case c : {Case{SC_ASPECT_RATIO_16x9, 854, 480, 1}, Case{SC_ASPECT_RATIO_4x3, 640, 480, 0}}) {
    SCSettings sc;
    sc.aspectRatio = c.aspect;
    SC_SetSettings(sc);
    // Set to a wrong value first, so that the 640 and 480 checked below must come from the call
    // and not from an earlier case.
    ORTHO_SD_W = ORTHO_SD_H = 1;
    Brashwing_SetUpScreen();
    EXPECT_EQ(Brashwing_vScreenW, c.w);
    EXPECT_EQ(Brashwing_vScreenH, c.h);
    EXPECT_EQ(ORTHO_W, c.w);
    EXPECT_EQ(ORTHO_H, c.h);
    EXPECT_EQ(ORTHO_SD_W, 640);
    EXPECT_EQ(ORTHO_SD_H, 480);
    EXPECT_EQ(Brashwing_isWideScreen, c.wide);
    EXPECT_EQ(Brashwing_isFullScreen, 1);
  }
  SC_SetSettings(SCSettings{});
}

TEST(LockedCache, FourBlocksAndARingOfTwo) {
  OSInit();
  Brashwing_SetUpLockedCache();
  EXPECT_EQ(bIsLCEnabled, 1);
  const u32 expected[] = {0xE0000000u, 0xE0001000u, 0xE0002000u, 0xE0003000u};
  for (u32 i = 0; i < LC_BLOCKS; ++i) EXPECT_EQ(pLCBuffers[i], expected[i]);
  // The ring uses the two middle blocks, 1 and 2, and each one's other link leads back to its
  // partner.
  EXPECT_EQ(gpBuffer1->address, 0xE0001000u);
  EXPECT_EQ(gpBuffer2->address, 0xE0002000u);
  EXPECT_EQ(gpBuffer1->other, gpBuffer2);
  EXPECT_EQ(gpBuffer2->other, gpBuffer1);
}

u64 ClockTicks(const RealClock& c) {
  // Widened to 64 bits before multiplying: ten hours are 36,000 seconds, too many ticks for 32
  // bits at any clock above 119,304 a second. The date is left out, so only times within one day
  // compare.
  return (u64(c.hour.get()) * 3600 + u64(c.minute.get()) * 60 + u64(c.second.get())) * kSecond + u64(c.ticks.get());
}

TEST(SystemUpdate, TheCalendarClockAdvancesByTheWrappedDifference) {
  OSInit();
  OS_SetFixedStep(true);
  const u32 start = 0xFFFFFFFFu - 300000;
  OS_SetTick(start);
  System_Update(0);  // the clock now counts from here
  RealClock_Set(&Sys_RealTime, 2026, 12, 12, 10, 0, 0);
  OS_SetTick(start + OS_FRAME_TICKS);
  System_Update(1.0f / 60);
  EXPECT_EQ(ClockTicks(Sys_RealTime), 10ull * 3600 * kSecond + OS_FRAME_TICKS);
  OS_SetTick(start + OS_FRAME_TICKS + 2 * kSecond);
  // Two seconds of ticks pass while the step given is 0.1, and the clock gains the full two
  // seconds: it follows the tick counter, not the step.
  System_Update(0.1f);
  EXPECT_EQ(ClockTicks(Sys_RealTime), (10ull * 3600 + 2) * kSecond + OS_FRAME_TICKS);
  OS_SetFixedStep(false);
}

}  // namespace

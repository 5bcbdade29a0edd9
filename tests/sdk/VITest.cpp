#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "sdk/os/OS.h"
#include "sdk/vi/VI.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(VI, RealTimeRunsArePacedBySixtyHertzRetraces) {
  OS_SetFixedStep(false);
  VI_WaitHostRetrace();  // line up with a retrace first
  auto start = Clock::now();
  for (int i = 0; i < 6; ++i) VI_WaitHostRetrace();
  // Six retraces of a 60 Hz timer span at least five full fields after the first.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5 * 1000 / 60));
}

TEST(VI, FixedStepRunsNeverWaitForTheHostClock) {
  OS_SetFixedStep(true);
  auto start = Clock::now();
  for (int i = 0; i < 600; ++i) VI_WaitHostRetrace();
  // Paced, they would take ten seconds; unpaced, a moment, however busy the
  // cores: half of the paced time tells the two apart.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  OS_SetFixedStep(false);
}

// The end of presenting waits for a present in progress only up to its
// bound: one held in the window system is left behind, and its hook is
// never called again once it returns; a hook set afterwards presents again.
std::atomic<int> gPresents{0};
std::atomic<bool> gHoldPresent{false};
void CountedPresent(const u8*, u32, u32, void*) {
  ++gPresents;
  while (gHoldPresent.load()) usleep(1000);
}

bool WaitForPresents(int n) {
  const auto start = Clock::now();
  while (gPresents.load() < n) {
    if (Clock::now() - start > std::chrono::seconds(10)) return false;
    usleep(1000);
  }
  return true;
}

TEST(VI, TheEndOfPresentingWaitsForAHeldPresentOnlyToItsBound) {
  OS_SetFixedStep(false);
  VIInit();
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a present held" : "no present held");
    gPresents.store(0);
    gHoldPresent.store(held);
    VI_SetPresentHook(CountedPresent, nullptr);
    ASSERT_TRUE(WaitForPresents(1));
    const auto start = Clock::now();
    EXPECT_EQ(VI_EndPresenting(200), held ? FALSE : TRUE);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, 2.0);
    if (held) {
      EXPECT_GE(took, 0.2);
    }
    EXPECT_FALSE(VI_IsPresenting());
    gHoldPresent.store(false);
    const int presented = gPresents.load();
    for (int i = 0; i < 6; ++i) VI_WaitHostRetrace();
    EXPECT_EQ(gPresents.load(), presented) << "a hook ended is called again";
  }
  VI_SetPresentHook(CountedPresent, nullptr);
  EXPECT_TRUE(WaitForPresents(gPresents.load() + 1)) << "a hook set after an end presents";
  VI_SetPresentHook(nullptr, nullptr);
}

}  // namespace

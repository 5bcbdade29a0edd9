#include <gtest/gtest.h>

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

}  // namespace

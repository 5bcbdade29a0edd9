/*
 * Checks that each way of leaving the program ends the process with its own exit code, first in
 * child processes, then in this one through a hook that throws the code back.
 */
#include <gtest/gtest.h>

#include "sdk/os/OS.h"

namespace {

struct ExitCase {
  const char* name;
  void (*leave)();
  int code;
};

const ExitCase kExits[] = {
    {"restart", [] { OSRestart(0); }, OS_EXIT_RESTART},
    {"shutdown", [] { OSShutdownSystem(); }, OS_EXIT_SHUTDOWN},
    {"menu", [] { OSReturnToMenu(); }, OS_EXIT_RETURN_TO_MENU},
    {"data manager", [] { OSReturnToDataManager(); }, OS_EXIT_RETURN_TO_DATA_MANAGER},
    {"panic", [] { OSPanic("boot_wii", 276, "Game Over"); }, OS_EXIT_PANIC},
};

TEST(OSExitDeathTest, EachWayOutEndsTheProcessWithItsOwnCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const ExitCase& c : kExits) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.leave(), ::testing::ExitedWithCode(c.code), "");
  }
}

TEST(OSExitDeathTest, PanicNamesWhereAndWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is matched against the child's stderr, so file, line and formatted message must
  // appear in that order.
  EXPECT_EXIT(OSPanic("boot_wii", 276, "Game %s", "Over"), ::testing::ExitedWithCode(OS_EXIT_PANIC),
              "boot_wii.*276.*Game Over");
}

TEST(OSExit, TheHookSeesTheCodeAndAReturningHookStillEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Throwing unwinds out of the exit call before the process ends, so one process can try each
  // row.
  OS_SetExitHook([](int code) { throw code; });
  for (const ExitCase& c : kExits) {
    int seen = 0;
    try {
      c.leave();
    } catch (int code) {
      seen = code;
    }
    EXPECT_EQ(seen, c.code) << c.name;
  }
  // The threadsafe child replays this test from its top, so it too has this returning hook set
  // when it shuts down.
  OS_SetExitHook([](int) {});
  EXPECT_EXIT(OSShutdownSystem(), ::testing::ExitedWithCode(OS_EXIT_SHUTDOWN), "");
  OS_SetExitHook(nullptr);
}

}  // namespace

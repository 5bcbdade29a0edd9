// Runs the built game program headless and watches how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"

namespace {

namespace fs = std::filesystem;

class BootProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(BootProgram, AFrameBudgetEndsTheRunCleanly) {
  Program run = Start({"--headless", "--fixed-step", "--frames", "120"});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("OSPanic"), std::string::npos) << run.text;
}

TEST_F(BootProgram, AHangUpSignalResetsAndRestarts) {
  Program run = Start({"--headless", "--fixed-step"});
  ASSERT_GT(run.pid, 0);
  SignalOnceCaught(run, SIGHUP);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_RESTART) << run.text;
  size_t reset = run.text.find("ResetCallback\n");
  EXPECT_NE(reset, std::string::npos) << run.text;
  EXPECT_NE(run.text.find("call -> OSRestart(0)\n", reset == std::string::npos ? 0 : reset), std::string::npos)
      << run.text;
}

}  // namespace

// Runs the built game program headless and watches how it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"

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

// Reads the program's output until it holds text at or after `from`; the
// text's place, or npos when the time runs out first.
size_t WaitForText(Program& run, const std::string& text, size_t from, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Drain(run);
    if (const size_t at = run.text.find(text, from); at != std::string::npos) return at;
    if (std::chrono::steady_clock::now() > until) return std::string::npos;
    usleep(1000);
  }
}

// Reset starts the game again, with the options it was given, as often as it
// is pressed, until power; the process stays the one its launcher waits on.
TEST_F(BootProgram, AHangUpSignalStartsTheGameAgainUntilPower) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-reset-" + std::to_string(getpid()));
  fs::remove_all(dir);
  // The game's modes start on the strap warning, which waits for a press.
  const std::string strap = "UTGame: state 0 -> 33, sub-step 0\n";
  const std::string again = "brashwing: reset: the program starts again\n";
  Program run = Start({"--headless", "--fixed-step", "--verbose", "--nand", (dir / "nand").string(), "--capture",
                       (dir / "frames").string(), "--capture-every", "1000000"});
  ASSERT_GT(run.pid, 0);
  size_t at = WaitForText(run, strap, 0, std::chrono::seconds(60));
  EXPECT_NE(at, std::string::npos) << run.text;
  const std::string firstLine = run.text.substr(0, run.text.find('\n') + 1);
  for (int reset = 0; reset < 2 && at != std::string::npos; ++reset) {
    SCOPED_TRACE("reset " + std::to_string(reset + 1));
    kill(run.pid, SIGHUP);
    at = WaitForText(run, again, at, std::chrono::seconds(60));
    if (at == std::string::npos) break;
    EXPECT_NE(run.text.rfind("ResetCallback\ncall -> OSRestart(0)\n", at), std::string::npos) << run.text;
    EXPECT_EQ(WaitForText(run, firstLine, at, std::chrono::seconds(60)), at + again.size()) << "the same options";
    at = WaitForText(run, strap, at, std::chrono::seconds(60));
  }
  EXPECT_NE(at, std::string::npos) << "the strap warning again\n" << run.text;
  SignalOnceCaught(run, SIGTERM);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  fs::remove_all(dir);
}

// The sample disc as a player meets it: the strap warning until a press, then
// the boot movies, over which HOME opens the home-button menu; the movie stands
// still under the menu and plays on once it is closed.
TEST_F(BootProgram, TheStrapWarningGivesWayToTheMoviesOverWhichHomeOpensTheMenu) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-title-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "nand");
  // A console with nothing saved, in a flash folder of the test's own: the
  // boot makes the game's save before the movies start (at frame 299), so
  // when they start depends on what the flash holds, and on nothing else.
  // HOME reaches the game 44 frames after its press: the menu opens at frame
  // 344 and has settled by 350; the second press closes it at 414, and the
  // movie plays on until the title loads (at frame 447).
  std::ofstream(dir / "input.txt") << "130 a\n133\n300 home\n303\n370 home\n373\n";
  Program run =
      Start({"--headless", "--fixed-step", "--frames", "430", "--verbose", "--capture", dir.string(), "--capture-every",
             "10", "--input-timeline", (dir / "input.txt").string(), "--nand", (dir / "nand").string()});
  ASSERT_EQ(Wait(run, std::chrono::seconds(300)), 0) << run.text;
  auto frame = [&dir](int n) {
    std::vector<u8> rgb;
    u32 width = 0, height = 0;
    std::string error;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    EXPECT_TRUE(ReadPng((dir / name).string(), &rgb, &width, &height, &error)) << error;
    return rgb;
  };
  const std::vector<u8> strap = frame(130), menu = frame(360), menuLater = frame(400), after = frame(430);
  fs::remove_all(dir);
  // A white page with the warning's dark text in its middle.
  ASSERT_EQ(strap.size(), 640u * 480 * 3);
  EXPECT_EQ(strap[0] + strap[1] + strap[2], 3 * 255);
  u32 dark = 0;
  for (size_t i = 0; i < strap.size(); i += 3) dark += strap[i] < 64;
  EXPECT_GT(dark, 1000u);
  // Through the menu the state machine stays in the movies.
  const size_t movies = run.text.find("UTGame: state 1 -> 2, sub-step 0\n");
  const size_t open = run.text.find("EnableDPD on channel 0\n"), closed = run.text.find("DisableDPD on channel 0\n");
  ASSERT_NE(movies, std::string::npos) << run.text;
  ASSERT_NE(open, std::string::npos) << run.text;
  ASSERT_NE(closed, std::string::npos) << run.text;
  EXPECT_LT(movies, open);
  EXPECT_EQ(run.text.find("UTGame: state", movies + 1), std::string::npos) << run.text;
  EXPECT_EQ(menu, menuLater);
  EXPECT_NE(after, menuLater);
}

}  // namespace

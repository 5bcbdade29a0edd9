// Two programs on one flash folder: the first holds the folder for its run;
// the second is told so in one line at start and runs on without saving, so
// neither writes through nor clears the other's copies. Once the first has
// ended, the next program has the folder whole. A folder standing where a
// file of the save title goes is never deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace flash_program_test {

namespace {

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// True once the program is past its console's set-up, where it takes the
// flash folder, within 30 seconds.
bool SetUpWithin30s(Program& run) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (run.text.find("Memory Init") == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Drain(run);
  }
  return true;
}

}  // namespace

TEST(FlashProgram, TheSecondProgramOnAFlashFolderIsToldAndSavesNothing) {
  if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  TempDisc nand;
  const std::vector<std::string> args = {"--headless", "--fixed-step", "--frames", "30", "--nand", nand.Path()};
  std::vector<std::string> longRun = args;
  longRun[3] = "100000";
  longRun.push_back("--verbose");  // its "Memory Init" line says the first holds the folder
  Program first = Start(longRun);
  ASSERT_GT(first.pid, 0);
  ASSERT_TRUE(SetUpWithin30s(first)) << first.text;

  Program second = Start(args);
  EXPECT_EQ(Wait(second, std::chrono::seconds(60)), 0) << second.text;
  const std::string line =
      "NAND: " + nand.Path() + " is in use by another program; saved games are read, nothing is saved in this run\n";
  EXPECT_EQ(Count(second.text, line), 1) << second.text;
  EXPECT_EQ(Count(second.text, "NAND: "), 1) << second.text;

  kill(first.pid, SIGTERM);
  EXPECT_EQ(Wait(first, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << first.text;
  EXPECT_EQ(Count(first.text, "NAND: "), 0) << first.text;

  Program third = Start(args);
  EXPECT_EQ(Wait(third, std::chrono::seconds(60)), 0) << third.text;
  EXPECT_EQ(Count(third.text, "NAND: "), 0) << "the folder is free again\n" << third.text;
}

// A folder holding a file, standing where a file of the save title goes on a
// console with no title: the boot's new save, and the hit's save after it,
// say it once and keep it with what it holds, and the game plays on.
TEST(FlashProgram, AFolderWhereAFileOfTheTitleGoesIsSaidAndKept) {
  namespace fs = std::filesystem;
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  const char* const kFiles[] = {"game1.dat", "banner.bin", "globals.dat"};
  TempDisc dir;
  const std::string timeline = (SourceTree() / "tests/boot/WholeGame.timeline").string();
  std::vector<Program> runs(std::size(kFiles));
  std::vector<int> codes(std::size(kFiles), -1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const fs::path folder = fs::path(dir.Path()) / ("nand" + std::to_string(i)) / "save" / kFiles[i];
    fs::create_directories(folder);
    std::ofstream(folder / "inner") << "kept";
    threads.emplace_back([&, i] {
      runs[i] = Start({"--headless", "--fixed-step", "--frames", "2400", "--input-timeline", timeline, "--nand",
                       dir.Path() + "/nand" + std::to_string(i)});
      codes[i] = Wait(runs[i], std::chrono::seconds(300));
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    SCOPED_TRACE(kFiles[i]);
    EXPECT_EQ(codes[i], 0) << runs[i].text;
    EXPECT_EQ(Count(runs[i].text, std::string("McMgr_Wii: /save/") + kFiles[i] +
                                      " is a folder, which the game never writes; it is kept with all it holds, and "
                                      "nothing is written in its place\n"),
              1)
        << runs[i].text;
    std::ifstream in(fs::path(dir.Path()) / ("nand" + std::to_string(i)) / "save" / kFiles[i] / "inner");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
  }
}

}  // namespace flash_program_test

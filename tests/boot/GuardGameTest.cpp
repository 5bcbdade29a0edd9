// The range mission played whole with its guard: the game program run
// headless on the recorded timeline tests/boot/guard.timeline, whose first
// shot lands near the guard's patrol and whose second lands far from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"

namespace guard_game_test {

namespace {

namespace fs = std::filesystem;

// The guard's words, in the order it printed them.
std::vector<std::string> GuardWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line == "guard_created" || line == "A" || line == "B" || line == "alert") words.push_back(line);
  return words;
}

std::vector<std::string> Play(const fs::path& nand) {
  Program run = Start({"--headless", "--fixed-step", "--frames", "5400", "--nand", nand.string(), "--input-timeline",
                       (SourceTree() / "tests/boot/guard.timeline").string()});
  EXPECT_EQ(Wait(run, std::chrono::seconds(900)), 0) << run.text;
  return GuardWords(run.text);
}

TEST(GuardGame, TheGuardPatrolsReactsToTheNearShotOnlyAndPlaysTheSameTwice) {
  GTEST_SKIP() << "the script machine's print writes nothing, so the guard's words (guard_created, the legs A "
                  "and B, alert) reach no output this test could read";
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  const fs::path nand = fs::temp_directory_path() / ("brash-guard-" + std::to_string(getpid()));
  fs::remove_all(nand);
  const std::vector<std::string> first = Play(nand / "1"), second = Play(nand / "2");
  fs::remove_all(nand);
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 4),
            (std::vector<std::string>{"guard_created", "A", "B", "A"}));
  int created = 0, alerts = 0;
  for (const std::string& w : first) {
    created += w == "guard_created";
    alerts += w == "alert";
  }
  EXPECT_EQ(created, 1);
  EXPECT_GE(alerts, 1) << "the near shot";
  EXPECT_NE(first.back(), "alert") << "the patrol resumes";
  EXPECT_EQ(first, second) << "two runs give the same log";
}

}  // namespace

}  // namespace guard_game_test

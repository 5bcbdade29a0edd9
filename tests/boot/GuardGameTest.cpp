// The range mission played whole with its guard: the game program run
// headless on the recorded timeline tests/boot/guard.timeline, whose first
// shot lands near the guard's patrol and whose second lands far from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"

#if defined(__SANITIZE_ADDRESS__)
#define GUARD_GAME_ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GUARD_GAME_ADDRESS_SANITIZED 1
#endif
#endif

namespace guard_game_test {

namespace {

namespace fs = std::filesystem;

// One word the guard's script printed, at the script clock's millisecond.
struct Word {
  unsigned ms;
  std::string word;
  bool operator==(const Word&) const = default;
};

// The guard's words, in the order it printed them ("script T ms: WORD" lines
// of a run with --script-print).
std::vector<Word> GuardWords(const std::string& text) {
  std::vector<Word> words;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    unsigned ms = 0;
    char word[32] = {};
    if (std::sscanf(line.c_str(), "script %u ms: %31s", &ms, word) != 2) continue;
    const std::string w = word;
    if (w == "guard_created" || w == "A" || w == "B" || w == "alert") words.push_back({ms, w});
  }
  return words;
}

// The shots of the timeline, fired at these frames of a fixed-step run: the
// script clock counts the same sixtieths of a second.
constexpr unsigned kNearShotMs = 940 * 1000 / 60, kFarShotMs = 1540 * 1000 / 60;

std::vector<Word> Play(const fs::path& nand) {
#ifdef GUARD_GAME_ADDRESS_SANITIZED
  // The run ends in the mission: the game is taken down in order all the
  // same, and the leak checker has nothing to report.
  setenv("ASAN_OPTIONS", "detect_leaks=1:detect_stack_use_after_return=1", 1);
#endif
  Program run = Start({"--headless", "--fixed-step", "--frames", "2000", "--script-print", "--nand", nand.string(),
                       "--input-timeline", (SourceTree() / "tests/boot/guard.timeline").string()});
  EXPECT_EQ(Wait(run, std::chrono::seconds(600)), 0) << run.text;
  return GuardWords(run.text);
}

TEST(GuardGame, TheGuardPatrolsReactsToTheNearShotOnlyAndPlaysTheSameTwice) {
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  const fs::path nand = fs::temp_directory_path() / ("brash-guard-" + std::to_string(getpid()));
  fs::remove_all(nand);
  fs::create_directories(nand / "1");
  fs::create_directories(nand / "2");
  const std::vector<Word> first = Play(nand / "1"), second = Play(nand / "2");
  fs::remove_all(nand);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0].word, "guard_created");
  EXPECT_EQ(first[1].word, "A");
  EXPECT_EQ(first[2].word, "B");
  // The legs alternate until the first reaction.
  for (size_t i = 2; i < first.size() && first[i].word != "alert"; ++i)
    EXPECT_NE(first[i].word, first[i - 1].word) << "leg " << i;
  int created = 0;
  const Word* alert = nullptr;
  const Word* resumed = nullptr;
  for (const Word& w : first) {
    created += w.word == "guard_created";
    if (w.word == "alert" && !alert) alert = &w;
    if (alert && !resumed && (w.word == "A" || w.word == "B")) resumed = &w;
    EXPECT_FALSE(w.word == "alert" && w.ms >= kFarShotMs) << "the far shot, out of range, brings an alert at " << w.ms;
  }
  EXPECT_EQ(created, 1);
  ASSERT_NE(alert, nullptr) << "the near shot brings no alert";
  // The shot's flight, then a goal period of 500 ms and a frame.
  EXPECT_GT(alert->ms, kNearShotMs);
  EXPECT_LE(alert->ms, kNearShotMs + 1500u) << "the alert comes late";
  ASSERT_NE(resumed, nullptr) << "the patrol never resumes";
  EXPECT_LE(resumed->ms, alert->ms + 10000u) << "the patrol resumes late";
  EXPECT_EQ(first, second) << "two runs give the same log";
}

}  // namespace

}  // namespace guard_game_test

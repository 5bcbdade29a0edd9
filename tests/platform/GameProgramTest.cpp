// The whole game run headless on the sample disc.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"

namespace {

class GameProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a tree without the built program
    // reports a skip, not a failure.
    if (!std::filesystem::exists(GameProgram())) GTEST_SKIP() << "the game program is not built";
  }
  // Runs 60 frames with the extra options; the log of the run.
  std::string Run(const std::vector<std::string>& extra) {
    // The extra options follow these four, so a test adds to the fixed-step run of 60 frames and
    // does not replace it.
    std::vector<std::string> args = {"--headless", "--fixed-step", "--frames", "60"};
    args.insert(args.end(), extra.begin(), extra.end());
    Program run = Start(args);
    EXPECT_GT(run.pid, 0);
    // EXPECT rather than ASSERT: after a non-zero result the function still returns the text, and
    // the caller's checks can show how far the run came.
    EXPECT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    return run.text;
  }
};

// Other text may stand between the lines. ASSERT leaves only this helper, so the calling test goes
// on after a failure.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    // The search resumes behind the match, so a line listed twice must occur twice.
    at = found + line.size();
  }
}

TEST_F(GameProgramRun, BootsFromTheSampleDiscAndStartsTheGame) {
  const std::string log = Run({});
  ExpectInOrder(log, {"queued \"system.cnf\" in group 10000", "queued \"global/global\" in group 10000",
                      "queued \"global/scripts/universe.ddf\" in group 10000",
                      "queued \"global/scripts/wii.ddf\" in group 10000", "system.cnf: BASLUS-21345, video mode ntsc",
                      "pad delay 12 frames", "strings: title \"Brashwing Sample\"",
                      "root \"Game Unittest\" created in state 3"});
  // This search starts again at the top of the log: the descriptors are ordered among themselves,
  // not against the list above.
  ExpectInOrder(log, {"descriptor type PlayerInput: 36 bytes", "descriptor type WiiInput: 52 bytes",
                      "descriptor type world: 44 bytes", "descriptor type titlescreenworld: 292 bytes",
                      "descriptor type creditsscreenworld: 292 bytes", "descriptor type mcmgr_wii: 28 bytes",
                      "descriptor type halodesc: 56 bytes", "descriptor type font: 6672 bytes",
                      "descriptor type soundsettings: 1448 bytes"});
  EXPECT_EQ(log.find("no \"wiiinput\" descriptor"), std::string::npos);
}

TEST_F(GameProgramRun, FrenchConsoleLoadsTheFrenchStrings) {
  const std::string log = Run({"--language", "3"});
  ExpectInOrder(log, {"strings: title \"Brashwing Exemple\"", "root \"Game Unittest\" created in state 3"});
}

}  // namespace

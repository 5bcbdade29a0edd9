// The game program on copies of the sample disc whose scripts call the game
// in forms a disc author may write that the sample disc does not: a save
// handed its callback alone, a new game asked for with an argument. Each is
// made as the game gives it a meaning, and the game plays on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace script_forms_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::LeadsWith;
using disc_copy::ReplaceIn;

class ScriptFormsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

// Plays the copy as the timeline says, saying the scripts' prints and the
// game's states.
Program Play(const DiscCopy& copy, const char* timeline, int frames) {
  return copy.Run(timeline, frames, {"--verbose", "--script-print"});
}

// The range's hit saves to the game's slot with its callback as the one
// argument: the save is written, its callback hears it, and a later run
// continues the saved game.
TEST_F(ScriptFormsProgram, ASaveHandedItsCallbackAloneIsWrittenAndHeard) {
  DiscCopy copy;
  ASSERT_EQ(ReplaceIn(copy, "range.ds", "  missionmgr:savegame(true)\n", "  missionmgr:savegame(range_saved)\n"), "");
  std::ofstream(copy.File("global/scripts/range.ds"), std::ios::binary | std::ios::app)
      << "\nfunction range_saved() print(\"range_saved: heard\") end\n";
  // The whole game's timeline: a new game on the range, whose first shot at
  // frame 1070 hits and saves.
  Program saving = Play(copy, "WholeGame.timeline", 1400);
  ASSERT_EQ(Wait(saving, std::chrono::seconds(180)), 0) << saving.text;
  EXPECT_NE(saving.text.find("range_saved: heard\n"), std::string::npos) << saving.text;
  EXPECT_EQ(saving.text.find("missionmgr:savegame"), std::string::npos) << saving.text;
  Program loading = Play(copy, "WholeGameLoad.timeline", 1200);
  ASSERT_EQ(Wait(loading, std::chrono::seconds(180)), 0) << loading.text;
  EXPECT_NE(loading.text.find(LeadsWith(100)), std::string::npos) << loading.text;
}

// The title menu's new game asked for with an argument, which the request
// does not read: the game starts, and its first hit scores.
TEST_F(ScriptFormsProgram, ANewGameAskedForWithAnArgumentStarts) {
  DiscCopy copy;
  // Both of the title menu's new games.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(ReplaceIn(copy, "frontend.ds", "  world:donewgame()\n", "  world:donewgame(1)\n"), "");
  Program run = Play(copy, "WholeGame.timeline", 1200);
  ASSERT_EQ(Wait(run, std::chrono::seconds(180)), 0) << run.text;
  EXPECT_NE(run.text.find("UTGame: state 25 -> 4"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("range_hit:"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("world:donewgame"), std::string::npos) << run.text;
}

}  // namespace

}  // namespace script_forms_program_test

// The game program on copies of the sample disc whose range freezes time at
// its first hit and then leaves the mission by each way a script has: the
// world stands still, and every change of state that follows comes in its
// time, to the title, the next mission or the mission again, where the game
// plays on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace held_moments_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::ReplaceIn;

// A new game and a hit on the range at frame 1070.
const char kTimeline[] = "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073\n";

class HeldMomentsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }

  // The run's output, the range's hit followed by the lines given, the
  // functions given put before the hit's, pressed as given.
  static std::string Play(const std::string& atTheHit, int frames, const std::string& functions = "",
                          const char* pressed = kTimeline) {
    DiscCopy copy;
    std::string error =
        ReplaceIn(copy, "range.ds", "  missionmgr:savegame(true)\n", "  missionmgr:savegame(true)\n" + atTheHit);
    if (error.empty() && !functions.empty())
      error = ReplaceIn(copy, "range.ds", "function range_hit(", functions + "function range_hit(");
    if (!error.empty()) return error;
    TempDisc folder;
    const fs::path timeline = fs::path(folder.Path()) / "held.timeline";
    std::ofstream(timeline) << pressed;
    Program p = copy.Run(timeline.c_str(), frames, {"--verbose", "--script-print"});
    const int status = Wait(p, std::chrono::seconds(180));
    return status == 0 ? p.text : "exit " + std::to_string(status) + "\n" + p.text;
  }

  // A run with time frozen at the range's hit: the lines it runs there, and
  // what the game then says, in this order.
  struct FrozenRun {
    const char* name;
    const char* atTheHit;
    std::vector<std::string> said;
  };
  // Plays the run; the first of its lines not said in order after the shot
  // that hits, or "" when all were.
  static std::string Unsaid(const FrozenRun& run, int frames, const std::string& functions, std::string* out) {
    *out = Play(std::string("  timescale_set(0 - 1)\n") + run.atTheHit, frames, functions);
    size_t at = out->find("ProjectileInput: fires");
    if (at == std::string::npos) return "ProjectileInput: fires";
    for (const std::string& said : run.said)
      if ((at = out->find(said, at)) == std::string::npos) return said;
    return "";
  }
};

TEST_F(HeldMomentsProgram, EachWayOutOfAMissionGoesOnWithTimeFrozen) {
  const auto changes = [](std::vector<const char*> steps) {
    std::vector<std::string> said;
    for (const char* step : steps) said.push_back(std::string("UTGame: state ") + step + ",");
    return said;
  };
  const FrozenRun kRuns[] = {
      {"the quit to the title", "  world:doquittitle()\n",
       changes({"7 -> 15", "15 -> 16", "16 -> 19", "19 -> 20", "20 -> 21", "21 -> 22", "22 -> 23"})},
      {"a mission finished, to the next", "  missionmgr:getcurrentmission():finish('range')\n",
       changes({"7 -> 15", "15 -> 16", "16 -> 4", "4 -> 5", "5 -> 6", "6 -> 7"})},
      {"a mission failed, to its restart", "  missionmgr:getcurrentmission():fail()\n",
       changes({"7 -> 13", "13 -> 14", "14 -> 5", "5 -> 6", "6 -> 7"})},
      {"a restart from the checkpoint", "  missionmgr:getcurrentmission():restartcheckpoint()\n",
       changes({"7 -> 14", "14 -> 5", "5 -> 6", "6 -> 7"})},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.name);
    std::string out;
    EXPECT_EQ(Unsaid(run, 2400, "", &out), "") << out;
  }
}

// A movie, an element's effect and an iris a script starts at the range's
// hit with time frozen play on and call back, as at normal speed: a placed
// movie, a full-screen movie in the game lock (whose step ends the lock once
// it has ended), an element's fade, and an iris that closes and opens again.
TEST_F(HeldMomentsProgram, AMovieAnEffectAndAnIrisAScriptStartsWithTimeFrozenPlayOnAndCallBack) {
  const char kFunctions[] =
      "function range_movie_done() print(\"movie done\") range_movie_over = true end\n"
      "function range_lock_step(input, dt) if range_movie_over then overlay:popfunction() end end\n"
      "function range_lock_entry(input, dt)\n"
      "  overlay:pushfunction(range_lock_step)\n"
      "  overlay:playmovie(\"fmv/logo\", range_movie_done, 0, 0, 0, 0, 1, 1, 0, 'none', true)\n"
      "end\n"
      "function range_lock_exit() print(\"lock exit\") end\n"
      "function range_elem_faded() print(\"element faded\") end\n"
      "function range_iris_opened() print(\"iris opened\") end\n"
      "function range_iris_closed()\n"
      "  print(\"iris closed\")\n"
      "  overlay:irisopen(2, 'menu_panel', range_iris_opened)\n"
      "end\n";
  const FrozenRun kRuns[] = {
      {"a placed movie",
       "  overlay:playmovie(\"fmv/logo\", range_movie_done, 0, 0.25, 0.25, 0, 0.5, 0.5, 3, 'none')\n",
       {"ms: movie done\n"}},
      {"a full-screen movie in the game lock",
       "  overlay:entergamelock(range_lock_entry, range_lock_exit, 3145728, 0, 0)\n",
       {"ms: movie done\n", "ms: lock exit\n", "UTGame: state 10 -> 7,"}},
      {"an element's fade",
       "  local e = overlay:addtextnew(0.36, 0.5, 3, 'txt_title_new', 0.3, 30, 'align_left', 'normal', 1, 1, 1, 1, "
       "true)\n"
       "  e:addfadeeffect(1, 'out', false, range_elem_faded)\n",
       {"ms: element faded\n"}},
      {"an iris closed and opened",
       "  overlay:irisclose(2, 'menu_panel', range_iris_closed)\n",
       {"ms: iris closed\n", "ms: iris opened\n"}},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.name);
    std::string out;
    EXPECT_EQ(Unsaid(run, 1300, kFunctions, &out), "") << out;
    const size_t first = out.find(run.said[0]);
    EXPECT_EQ(out.find(run.said[0], first + 1), std::string::npos) << "heard once:\n" << out;
  }
}

// The screen's fade at the range's hit over a time below 0 or of none: it
// ends at once with its callback heard once, and up then opens the pause (a
// fade out's callback fades back in, as a script does).
TEST_F(HeldMomentsProgram, AScreenFadeOfATimeBelowZeroEndsAtOnceAndThePauseOpens) {
  const char kFaded[] =
      "function range_faded() print(\"faded\") end\n"
      "function range_black() print(\"black\") overlay:fadein(0.5, range_faded) end\n";
  const char kPaused[] =
      "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073\n"
      "1600 up\n1603\n";
  const struct {
    const char* call;
    const char* heard;
  } kRuns[] = {
      {"  overlay:fadein(0 - 0.5, range_faded)\n", "faded"},
      {"  overlay:fadeout(0 - 0.5, range_black)\n", "black"},
      {"  overlay:fadeout(0, range_black)\n", "black"},
  };
  for (const auto& run : kRuns) {
    SCOPED_TRACE(run.call);
    const std::string out = Play(run.call, 1700, kFaded, kPaused);
    const std::string heard = std::string("ms: ") + run.heard + "\n";
    const size_t at = out.find(heard);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(heard, at + 1), std::string::npos) << "heard once:\n" << out;
    EXPECT_NE(out.find("ms: faded\n"), std::string::npos) << out;
    EXPECT_NE(out.find("UTGame: state 7 -> 10,", at), std::string::npos) << "the pause opens:\n" << out;
  }
}

// A time scale set at the range's first hit: one the world steps whole in
// the fixed step's frame (up to 60) runs as given, unsaid; one past it is
// said once at the script's place and held to the fastest the world steps;
// either way the range plays on at that speed: the later shots hit.
TEST_F(HeldMomentsProgram, AScaleTheWorldCannotStepIsHeldAndTheRangePlaysOn) {
  const char kShots[] =
      "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073\n"
      "1300 a pointer 387 355\n1303\n1500 a pointer 387 355\n1503\n";
  const struct {
    const char* scale;
    bool said;
  } kScales[] = {{"11", false}, {"60", false}, {"1000000000", true}, {"1 / 0", true}};
  for (const auto& c : kScales) {
    SCOPED_TRACE(c.scale);
    const std::string out = Play(std::string("  timescale_set(") + c.scale + ")\n", 1700, "", kShots);
    const std::string said = "in function 'range_hit': timescale_set - ";
    const size_t at = out.find(said);
    ASSERT_EQ(at != std::string::npos, c.said) << out;
    if (c.said) {
      EXPECT_EQ(out.find(said, at + 1), std::string::npos) << "said once:\n" << out;
      EXPECT_NE(out.find("faster than the world can step in a frame of 0.0166667 s; time runs 60 times as fast\n", at),
                std::string::npos)
          << out;
    }
    int hits = 0;
    for (size_t hit = out.find("range_hit: "); hit != std::string::npos; hit = out.find("range_hit: ", hit + 1)) ++hits;
    EXPECT_EQ(hits, 3) << out;
  }
}

// The scripts' clock is the frame's own under any scale: a 2 s timer set at the
// hit with the world slowed to a tenth, or stood still, comes 2 s of play
// later, the 121st frame of a sixtieth of a second, which timestamp() counts
// in whole milliseconds, 16 a frame.
TEST_F(HeldMomentsProgram, AScriptTimerCountsUnscaledTimeAtAnyScale) {
  for (const char* scale : {"0.1", "0 - 1"}) {
    SCOPED_TRACE(scale);
    const std::string out = Play(
        std::string("  timescale_set(") + scale + ")\n  print(\"timer set\")\n  createtimer(range_timer_done, 2, 1)\n",
        1300, "function range_timer_done() print(\"timer done\") end\n");
    const auto at = [&](const char* said) -> long {
      const size_t line = out.find(std::string(" ms: ") + said);
      const size_t start = out.rfind("script ", line);
      if (line == std::string::npos || start == std::string::npos) return -1;
      return std::stol(out.substr(start + 7, line - start - 7));
    };
    const long set = at("timer set"), done = at("timer done");
    ASSERT_GE(set, 0) << out;
    ASSERT_GE(done, 0) << out;
    EXPECT_EQ((done - set) / 16, 121) << out;
  }
}

// The title menu's step asks for the game lock, which waits for a pause the
// title never makes: after 10 s it is given up, named by the call's place,
// its exit function heard, and the title menu answers again: 1 starts a new
// game.
TEST_F(HeldMomentsProgram, AGameLockAskedForOnTheTitleIsGivenUpAfterTenSecondsAndTheTitleAnswers) {
  DiscCopy copy;
  const char kStep[] = "function frontend_titlemenu_step(input, dt)\n";
  ASSERT_EQ(ReplaceIn(copy, "frontend.ds", kStep,
                      std::string("function frontend_lock_entry(input, dt) print(\"lock entry\") end\n"
                                  "function frontend_lock_exit() print(\"lock exit\") end\n") +
                          kStep +
                          "  if input.btn_a then\n"
                          "    overlay:entergamelock(frontend_lock_entry, frontend_lock_exit, 0, 0, 0)\n"
                          "    return\n"
                          "  end\n"),
            "");
  TempDisc folder;
  const fs::path timeline = fs::path(folder.Path()) / "lock.timeline";
  std::ofstream(timeline) << "130 a\n133\n760 1\n763\n790 a\n793\n1500 1\n1503\n1530 1\n1533\n";
  Program p = copy.Run(timeline.c_str(), 1800, {"--verbose", "--script-print"});
  ASSERT_EQ(Wait(p, std::chrono::seconds(180)), 0) << p.text;
  const std::string& out = p.text;
  const std::string place = "global/scripts/frontend.ds:" +
                            std::to_string(LineOf(ReadSourceFile("disc/global/scripts/frontend.ds"), kStep) + 4) +
                            ": in function 'frontend_titlemenu_step'";
  const size_t at = out.find(
      "Overlay: the game lock has waited 10 s for the game to pause; asked by "
      "overlay:entergamelock (" +
      place + "); it ends without the lock\n");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("lock entry"), std::string::npos) << out;
  EXPECT_NE(out.find("ms: lock exit\n", at), std::string::npos) << out;
  EXPECT_NE(out.find("UTGame: state 23 -> 25,", at), std::string::npos) << "the title answers:\n" << out;
}

}  // namespace

}  // namespace held_moments_program_test

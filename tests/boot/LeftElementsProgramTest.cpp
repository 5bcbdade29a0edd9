// The game program on copies of the sample disc whose scripts leave a screen
// element up where the disc's own take it down, or make one whose texture no
// disc file holds. Every change of state that waits for what a script left
// waits at most 10 s, names what holds it by its creator and the script's
// place, lets it go and goes on; the texture no file holds is said at the
// call, once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace left_elements_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::ReplaceIn;

// A text of a script replaced.
struct Edit {
  const char* script;
  const char* from;
  std::string to;
};

// One line the run says, and the change of state it goes on with after it
// (null: any, or none).
struct Said {
  std::string line;
  const char* then;
};

struct Played {
  const char* name;
  std::vector<Edit> edits;
  const char* timeline;  // remote 1, by frame
  int frames;
  std::vector<Said> said;  // in this order, each as often as listed
};

// A script's place as the game says it: the line of the disc's script on
// which the statement starts (read from the script, so that an edit of the
// disc above it moves the place with it), and its function.
std::string Place(const char* script, const std::string& statement, int after, const char* function) {
  const std::string path = std::string("global/scripts/") + script;
  const int line = LineOf(ReadSourceFile("disc/" + path), statement);
  return path + ":" + std::to_string(line > 0 ? line + after : 0) + ": in function '" + function + "'";
}

// The title menu's panel, made by frontend_menu_show and left up; a statement
// put before the menu's stands on its line.
std::string Menu() { return Place("frontend.ds", "  frontend_menu = {\n", 0, "frontend_menu_show"); }
std::string Panel() { return "overlay:addtexturestr (" + Menu() + ")"; }
// The rolling score, made by the HUD's function and left up.
std::string Score() {
  return "overlay:addrollerscore (" +
         Place("globals.ds", "range_score = overlay:addrollerscore(", 0, "hud_on_kkiaggmaooeeaaaa") + ")";
}
const std::string kReleased = "; held by 1 screen element a script left: ";

const Edit kPanelLeft = {"frontend.ds", "    menu.panel:remove()\n", ""};

// A new game and the title's menu, with the press times of the whole game's
// timeline: the range is up about 10 s later when the load waits.
const char kNewGame[] = "130 a\n133\n760 1\n763\n790 1\n793\n";

// The range finishes at its first hit: a mission to the next; then the
// pause's quit to the title.
const Edit kFinishes = {"range.ds", "  missionmgr:savegame(true)\n",
                        "  missionmgr:savegame(true)\n  missionmgr:getcurrentmission():finish('range')\n"};
const char kToTheNextThenQuit[] =
    "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073\n"
    "2600 up\n2603\n2630 down\n2633\n2660 a\n2663\n";

std::string Loads(const std::string& by) {
  return "UTGame: the mission's load has waited 10 s for 1 stream entry to go" + kReleased + by + "; it is released\n";
}

class LeftElementsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }

  // Plays the run on a copy changed as it says; its output, with the states.
  static std::string Play(const Played& run) {
    DiscCopy copy;
    for (const Edit& e : run.edits) {
      const std::string error = ReplaceIn(copy, e.script, e.from, e.to);
      if (!error.empty()) return error;
    }
    TempDisc folder;
    const fs::path timeline = fs::path(folder.Path()) / "left.timeline";
    std::ofstream(timeline) << run.timeline;
    Program p = copy.Run(timeline.c_str(), run.frames, {"--verbose", "--script-print"});
    const int status = Wait(p, std::chrono::seconds(180));
    return status == 0 ? p.text : "exit " + std::to_string(status) + "\n" + p.text;
  }

  // Each line said in order, each followed by its change of state.
  static void ExpectSaid(const std::string& out, const std::vector<Said>& said) {
    size_t at = 0;
    for (const Said& s : said) {
      at = out.find(s.line, at);
      ASSERT_NE(at, std::string::npos) << "no line \"" << s.line << "\":\n" << out;
      at += s.line.size();
      if (!s.then) continue;
      const size_t next = out.find("UTGame: state ", at);
      ASSERT_NE(next, std::string::npos) << out;
      EXPECT_EQ(out.compare(next, std::string(s.then).size(), s.then), 0) << "after " << s.line << out;
    }
  }
};

// Every change of state that waits for what a script left: the title (the
// quit to it, and the credits), a mission to the next, a new game from the
// title menu, and a saved game loaded from it.
TEST_F(LeftElementsProgram, AnElementLeftUpHoldsEachChangeTenSecondsAndIsNamedAndReleased) {
  const std::string kPanel_ = Panel(), kScore_ = Score();
  const Played kRuns[] = {
      {"a new game from the title menu, then the saved game loaded from it",
       {kPanelLeft},
       // The hit at 1670 saves the game; the pause's quit, the title menu and
       // its saved game.
       "130 a\n133\n760 1\n763\n790 1\n793\n1590 pointer 387 355\n1670 a pointer 387 355\n1673 pointer 387 355\n"
       "2200 up\n2203\n2230 down\n2233\n2260 a\n2263\n2660 1\n2663\n2690 2\n2693\n",
       3700,
       {{Loads(kPanel_), "UTGame: state 4 -> 5"},
        {"UTGame: state 23 -> 26", "UTGame: state 26 -> 4"},
        {Loads(kPanel_), "UTGame: state 4 -> 5"}}},
      {"the credits from the title menu, and back",
       {kPanelLeft},
       "130 a\n133\n760 1\n763\n790 plus\n793\n1900 b\n1903\n",
       2600,
       {{"UTGame: the title has waited 10 s for 4 stream entries to go" + kReleased + kPanel_ + "; it is released\n",
         "UTGame: state 20 -> 21"},
        {"UTGame: state 31 -> 28", "UTGame: state 28 -> 19"},
        {"UTGame: state 22 -> 23", nullptr}}},
      {"a mission to the next, then the quit to the title",
       {{"globals.ds", "    range_score:remove()\n", ""}, kFinishes},
       kToTheNextThenQuit,
       3800,
       {{"UTGame: state 16 -> 4", nullptr},
        {"UTGame: the mission's load has waited 10 s for 2 stream entries to go" + kReleased + kScore_ +
             "; it is released\n",
         "UTGame: state 4 -> 5"},
        {"UTGame: the title has waited 10 s for 5 stream entries to go" + kReleased + kScore_ + "; it is released\n",
         "UTGame: state 20 -> 21"}}},
  };
  for (const Played& run : kRuns) {
    SCOPED_TRACE(run.name);
    ExpectSaid(Play(run), run.said);
  }
}

// The sky a mission's start sets and its cleanup no longer sets back, and
// fading textures it loads and never frees, hold the stream entries of a
// mission to the next and of the quit to the title: each change names both,
// lets them go after 10 s and goes on.
TEST_F(LeftElementsProgram, TheSkyAndFadingTexturesAMissionLeftHoldEachChangeTenSecondsAndAreNamedAndReleased) {
  const char kFading[] = "  overlay:loadfadingtexture('menu_panel', 'menu_dim')\n";
  // The load stands on the line after the sky's.
  const std::string held = "; held by the fading textures a script loaded: overlay:loadfadingtexture (" +
                           Place("range.ds", "  world:changeskybox('sky_day')\n", 1, "range_startup") +
                           "); the sky a script set: world:changeskybox (" +
                           Place("range.ds", "  world:changeskybox('sky_day')\n", 0, "range_startup") +
                           "); they are released\n";
  const Played run = {
      "a mission to the next, then the quit to the title",
      {{"range.ds", "  world:changeskybox(0)\n", ""},
       {"range.ds", "  world:changeskybox('sky_day')\n", std::string("  world:changeskybox('sky_day')\n") + kFading},
       kFinishes},
      kToTheNextThenQuit,
      3800,
      {{"UTGame: state 16 -> 4", nullptr},
       {"UTGame: the mission's load has waited 10 s for ", nullptr},
       {held, "UTGame: state 4 -> 5"},
       {"UTGame: the title has waited 10 s for ", nullptr},
       {held, "UTGame: state 20 -> 21"}}};
  const std::string out = Play(run);
  ExpectSaid(out, run.said);
  EXPECT_EQ(out.find(" goes on with "), std::string::npos) << "nothing kept:\n" << out;
}

// A streamed texture no disc file holds: said once at the script's call, and
// the element waiting for it holds the mission's start 10 s, is named and let
// go, and the mission's scripts run (its start lets the loading screen go:
// the game runs). Made in the title menu before a new game, or at a hit and
// kept past the title until the saved game is loaded.
TEST_F(LeftElementsProgram, ATextureNoDiscFileHoldsIsSaidAtTheCallAndHoldsTheStartTenSeconds) {
  const char kNoSuch[] = "overlay:addtexturestr('no_such_texture', 0.3, 0.25, 0.32, 0.4, 2, 1, true)\n";
  const auto starts = [](const std::string& place) {
    return "UTGame: the mission's start has waited 10 s for the textures of 1 screen element to come" + kReleased +
           "overlay:addtexturestr (" + place + "); it is released\n";
  };
  const auto said = [](const std::string& place) {
    return place + ": overlay:addtexturestr - texture 'no_such_texture' is on no disc file; it is never drawn.\n";
  };
  const std::string kMenu = Menu();
  // The call put after the hit's line stands on the line after it.
  const std::string kHit = Place("range.ds", "  range_last_hit = value\n", 1, "range_hit");
  const Played kRuns[] = {
      {"made in the title menu",
       {{"frontend.ds", "  frontend_menu = {\n", std::string("  ") + kNoSuch + "  frontend_menu = {\n"}},
       kNewGame,
       1900,
       {{said(kMenu), "UTGame: state 23 -> 25"}, {starts(kMenu), "UTGame: state 6 -> 7"}}},
      {"made at a hit, and the saved game loaded from the title",
       {{"range.ds", "  range_last_hit = value\n", std::string("  range_last_hit = value\n  ") + kNoSuch}},
       "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n1070 a pointer 387 355\n1073 pointer 387 355\n"
       "1600 up\n1603\n1630 down\n1633\n1660 a\n1663\n2060 1\n2063\n2090 2\n2093\n",
       3400,
       {{said(kHit), "UTGame: state 7 -> 10"},
        {"UTGame: state 23 -> 26", "UTGame: state 26 -> 4"},
        {starts(kHit), "UTGame: state 6 -> 7"}}},
  };
  for (const Played& run : kRuns) {
    SCOPED_TRACE(run.name);
    const std::string out = Play(run);
    ExpectSaid(out, run.said);
    const std::string once = run.said[0].line;
    EXPECT_EQ(out.find(once, out.find(once) + 1), std::string::npos) << "said once:\n" << out;
  }
}

}  // namespace

}  // namespace left_elements_program_test

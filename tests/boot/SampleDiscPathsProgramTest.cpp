// The sample disc played along every way a player takes through it, each
// run one table row: the mission restarted by a fail or by a checkpoint's
// restart at each hit, then the pause menu's quit, a new game over the saved
// one, the saved game continued and the credits; and the fails once more with
// a mission's cleanup that leaves the minus watch up, as another mission's may
// (the scripts' booleans are gone at each mission's end, the watch is not).
// Along each path the log
// holds only the two start lines and what the scripts print: no line of
// the game's about the disc's own scripts, such as a callback that one of
// them adds again at a restart without having taken it away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace sample_disc_paths_program_test {

namespace {

namespace fs = std::filesystem;

// Remote 1's presses, by frame (a line holds until the next): the title's
// menu opens with "1" and starts a new game with "1"; two shots at the
// left-hand target, the second once a restart has brought the range back; the
// pause menu's quit ("dir_up", down, A); a new game over the saved one and its
// quit; the saved game continued ("1", "2") and its quit; the credits ("1",
// "plus").
const char kPathsTimeline[] = R"(130 a
133
760 1
763
790 1
793
990 pointer 387 355
1070 a pointer 387 355
1073 pointer 387 355
1500 a pointer 387 355
1503 pointer 387 355
1950 up pointer 387 355
1953 pointer 387 355
1980 down pointer 387 355
1983 pointer 387 355
2010 a pointer 387 355
2013
2460 1
2463
2490 1
2493
2900 up
2903
2930 down
2933
2960 a
2963
3410 1
3413
3440 2
3443
3900 up
3903
3930 down
3933
3960 a
3963
4410 1
4413
4440 plus
4443
)";
constexpr int kPathFrames = 4800;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts line after the first `after` in the script; false where it has none.
bool InsertAfter(const fs::path& script, const std::string& after, const std::string& line) {
  std::string text = Read(script);
  const size_t at = text.find(after);
  if (at == std::string::npos) return false;
  text.insert(at + after.size(), line);
  std::ofstream(script, std::ios::binary | std::ios::trunc) << text;
  return true;
}

// The script line that prints the step.
std::string Say(const std::string& indent, const std::string& step) {
  return indent + "print(\"path: " + step + "\")\n";
}

// A copy of the sample disc whose scripts print "path: ..." at each step of
// the path (which --script-print shows), and whose hit, after its save,
// calls the mission's method atHit (none when empty). With leavesWatch the
// range's cleanup and the pause's quit leave the minus watch up, as another
// mission's way out may.
bool MarkedDisc(const fs::path& disc, const std::string& atHit, bool leavesWatch) {
  fs::copy(SourceTree() / "disc", disc, fs::copy_options::recursive);
  const fs::path range = disc / "global/scripts/range.ds", front = disc / "global/scripts/frontend.ds";
  // The watch's stop taken out of the range's cleanup and of the pause's
  // quit, which stops it sooner.
  const fs::path globals = disc / "global/scripts/globals.ds";
  for (const auto& [script, before] : {std::pair{range, std::string("  world:changeskybox(0)\n")},
                                       std::pair{globals, std::string("function pause_quit()\n")}}) {
    if (!leavesWatch) break;
    std::string text = Read(script);
    const size_t at = text.find(before + "  minus_watch_stop()\n");
    if (at == std::string::npos) return false;
    text.erase(at + before.size(), std::string("  minus_watch_stop()\n").size());
    std::ofstream(script, std::ios::binary | std::ios::trunc) << text;
  }
  return InsertAfter(range, "function range_startup(m)\n", Say("  ", "range starts")) &&
         InsertAfter(range, "function range_cleanup(m)\n", Say("  ", "range ends")) &&
         InsertAfter(front, "function frontend_newgame()\n", Say("  ", "new game")) &&
         InsertAfter(front, "function frontend_continue_loaded(ok)\n", Say("  ", "continue")) &&
         InsertAfter(front, "elseif input.btn_plus then\n", Say("    ", "credits")) &&
         (atHit.empty() ||
          InsertAfter(range, "  missionmgr:savegame(true)\n", "  missionmgr:getcurrentmission():" + atHit + "()\n"));
}

struct Path {
  const char* what;
  std::string atHit;
  int restarts;  // the range's starts past the first of the new game
  bool leavesWatch = false;
  int code = -1;
  std::string log;
};

// The steps the scripts printed, and the lines other than theirs past the
// two start lines.
void Split(const std::string& log, std::vector<std::string>* steps, std::vector<std::string>* others) {
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("headless: ", 0) == 0 || line.rfind("saves go to ", 0) == 0) continue;
    const size_t at = line.find(" ms: ");
    if (line.rfind("script ", 0) != 0 || at == std::string::npos)
      others->push_back(line);
    else if (line.compare(at + 5, 6, "path: ") == 0)
      steps->push_back(line.substr(at + 11));
  }
}

TEST(SampleDiscPaths, EveryPathAPlayerTakesSaysNoErrorOfTheDiscsScripts) {
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  TempDisc dir;
  const fs::path timeline = fs::path(dir.Path()) / "paths.timeline";
  std::ofstream(timeline) << kPathsTimeline;
  Path paths[] = {{"the player's own path", "", 0, false, -1, ""},
                  {"a fail at each hit", "fail", 2, false, -1, ""},
                  {"a checkpoint's restart at each hit", "restartcheckpoint", 2, false, -1, ""},
                  {"the player's own path, the mission's ways out leaving the minus watch up", "", 0, true, -1, ""}};
  std::vector<std::thread> runs;
  for (size_t i = 0; i < std::size(paths); ++i) {
    const fs::path disc = fs::path(dir.Path()) / ("disc" + std::to_string(i));
    ASSERT_TRUE(MarkedDisc(disc, paths[i].atHit, paths[i].leavesWatch))
        << "the sample disc's scripts lack a step the test marks";
    runs.emplace_back([&, i, disc] {
      Program run =
          Start({"--headless", "--fixed-step", "--script-print", "--frames", std::to_string(kPathFrames), "--disc",
                 disc.string(), "--nand", (fs::path(dir.Path()) / ("nand" + std::to_string(i))).string(),
                 "--input-timeline", timeline.string()});
      paths[i].code = Wait(run, std::chrono::seconds(600));
      paths[i].log = run.text;
    });
  }
  for (std::thread& t : runs) t.join();
  for (const Path& p : paths) {
    SCOPED_TRACE(p.what);
    std::vector<std::string> steps, others;
    Split(p.log, &steps, &others);
    std::vector<std::string> expected = {"new game", "range starts"};
    for (int i = 0; i < p.restarts; ++i) expected.insert(expected.end(), {"range ends", "range starts"});
    expected.insert(expected.end(), {"range ends", "new game", "range starts", "range ends", "continue", "range starts",
                                     "range ends", "credits"});
    EXPECT_EQ(p.code, 0) << p.log;
    EXPECT_EQ(steps, expected) << p.log;
    EXPECT_EQ(others, std::vector<std::string>{}) << p.log;
  }
}

}  // namespace

}  // namespace sample_disc_paths_program_test

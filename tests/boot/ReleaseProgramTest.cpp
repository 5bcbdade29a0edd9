// The game program on copies of the sample disc whose scripts let go of the
// world's objects: from the title's menu, the range's start-up, a timer
// that runs every frame and the hit, each placed object the world draws, the
// target the hit hands over and a container the script made itself are
// released. The world keeps what it placed (the release refused at the
// script's line, once however often it is called), a made container goes
// with its one lock, and the game plays on to the end of its timeline.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace release_program_test {

namespace {

namespace fs = std::filesystem;

const char* const kScript = "global/scripts/range.ds";
const char* const kFrontEnd = "global/scripts/frontend.ds";

// One line of script each: the tests find what is said by the line.
const char* const kPlaced[] = {"range_floor", "range_target_a", "range_launcher"};
std::string ReleasePlaced(const std::string& name) {
  return "  local o_" + name + " = world:obj('" + name + "') if o_" + name + " then o_" + name + ":release() end\n";
}
const std::string kMade = "  local made = componentmgr:create('target', {x = 0, y = 0, z = 30}, true)\n";
const std::string kMadeFirst = "  made:release() -- the one lock it was handed\n";
const std::string kMadeAgain = "  made:release() -- again\n";
const std::string kHitTarget = "  target:release()\n";

std::string Releases(bool hit) {
  std::string body;
  for (const char* name : kPlaced) body += ReleasePlaced(name);
  body += kMade + kMadeFirst + kMadeAgain;
  if (hit) body += kHitTarget;
  return body;
}

struct Place {
  const char* what;
  const char* script;               // the one changed
  const char* function;             // where the releases run
  const char* after;                // the releases go after this text
  std::vector<const char*> placed;  // the placed objects there, refused
};

const Place kPlaces[] = {
    {"the title's menu",
     kFrontEnd,
     "frontend_menu_show",
     "function frontend_menu_show()\n",
     {"range_floor", "range_target_a"}},
    {"the range's start-up",
     kScript,
     "range_startup",
     "function range_startup(m)\n",
     {"range_floor", "range_target_a", "range_launcher"}},
    {"every frame",
     kScript,
     "range_each_frame",
     "function range_each_frame()\n",
     {"range_floor", "range_target_a", "range_launcher"}},
    {"the hit",
     kScript,
     "range_hit",
     "function range_hit(target, projectile, value, points)\n",
     {"range_floor", "range_target_a", "range_launcher"}},
};

class ReleaseProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

struct Played {
  TempDisc disc, nand;
  std::string text;  // the changed script
  Program run;
};

TEST_F(ReleaseProgram, TheWorldKeepsWhatItPlacedAndTheGamePlaysOn) {
  std::vector<std::unique_ptr<Played>> played;
  std::vector<Program> runs;
  for (const Place& p : kPlaces) {
    auto one = std::make_unique<Played>();
    fs::copy(SourceTree() / "disc", one->disc.Path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path file = fs::path(one->disc.Path()) / p.script;
    std::string text = ReadSourceFile(std::string("disc/") + p.script);
    if (std::string(p.function) == "range_each_frame") {
      // A timer of no interval and no count runs every frame from the start.
      const std::string start = "function range_startup(m)\n";
      text.insert(text.find(start) + start.size(), "  createtimer(range_each_frame, 0, 0)\n");
      text += "\nfunction range_each_frame()\nend\n";
    }
    const size_t at = text.find(p.after);
    ASSERT_NE(at, std::string::npos) << p.after;
    text.insert(at + std::strlen(p.after), Releases(std::string(p.function) == "range_hit"));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    one->text = text;
    // The whole game's timeline: the range is reached, and a shot at frame
    // 1070 hits the left-hand target.
    runs.push_back(Start({"--headless", "--fixed-step", "--script-print", "--frames", "1300", "--input-timeline",
                          (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc", one->disc.Path(),
                          "--nand", one->nand.Path() + "/n"}));
    played.push_back(std::move(one));
  }
  DrainAll(runs, std::chrono::seconds(180));
  for (size_t i = 0; i < runs.size(); ++i) {
    const Place& p = kPlaces[i];
    Program& run = runs[i];
    const std::string& text = played[i]->text;
    SCOPED_TRACE(p.what);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    // The shot hit: the world drew and the game went on past the releases.
    EXPECT_NE(run.text.find(" ms: range_target: "), std::string::npos) << run.text;
    const std::string where = std::string(p.script) + ":";
    const std::string in = ": in function '" + std::string(p.function) + "': container:release - Error, container 0x";
    for (const char* name : p.placed) {
      const std::string line = where + std::to_string(LineOf(text, ReleasePlaced(name))) + in;
      const size_t said = run.text.find(line);
      ASSERT_NE(said, std::string::npos) << name << "\n" << line << "\n" << run.text;
      EXPECT_EQ(said, run.text.rfind(line)) << "once: " << name;
      EXPECT_NE(run.text.find("is placed by the city, which holds its last lock; it stays\n", said), std::string::npos)
          << run.text;
    }
    // A made container goes with the lock it was handed; a second release
    // finds nothing to let go of.
    EXPECT_EQ(run.text.find(where + std::to_string(LineOf(text, kMadeFirst)) + ":"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find(where + std::to_string(LineOf(text, kMadeAgain)) + ": in function '" + p.function + "'"),
              std::string::npos)
        << run.text;
    if (std::string(p.function) == "range_hit") {
      EXPECT_NE(run.text.find(where + std::to_string(LineOf(text, kHitTarget)) + in), std::string::npos) << run.text;
    }
    EXPECT_EQ(run.text.find("runtime error"), std::string::npos) << run.text;
  }
}

}  // namespace

}  // namespace release_program_test

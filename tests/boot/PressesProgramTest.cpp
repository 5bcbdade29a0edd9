// The presses a player makes at awkward moments, each taken as at any other:
// A, B and up just after a scoring shot while its save writes. The game
// program runs headless on timelines this test writes, a few side by side,
// and the log (the game's states, the scripts' print) says what each press
// did. The runs cost some ten seconds of CPU, so the sanitizer builds leave
// them out.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/Sanitized.h"

namespace presses_program_test {

namespace {

namespace fs = std::filesystem;

// From the strap warning into the range as a new game (as WholeGame.timeline).
constexpr const char* kIntoTheRange = "130 a\n133\n760 1\n763\n790 1\n793\n";
// The left-hand target, where the pointer rests from 990 until the aim has
// settled on it; A at 1070 scores the first shot.
constexpr const char* kOnTarget = " pointer 387 355";
constexpr int kAimFrom = 990, kFirstShot = 1070;

// A press held for three frames, the pointer on the target.
std::string Press(int at, const char* button) {
  return std::to_string(at) + " " + button + kOnTarget + "\n" + std::to_string(at + 3) + kOnTarget + "\n";
}

struct Play {
  std::string name, timeline;
  int frames;
};

struct Played {
  int code = -1;
  std::string log;
};

// The scoring hits ("script N ms: range_hit:", with the script clock) and
// the pause's openings ("UTGame: state 7 -> 10", with none), in order.
struct Event {
  bool hit;
  unsigned ms;
};
std::vector<Event> Events(const std::string& log) {
  std::vector<Event> events;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    unsigned ms = 0;
    char what[16] = {};
    if (std::sscanf(line.c_str(), "script %u ms: %15s", &ms, what) == 2 && std::string(what) == "range_hit:")
      events.push_back({true, ms});
    else if (line == "UTGame: state 7 -> 10, sub-step 0")
      events.push_back({false, 0});
  }
  return events;
}

long HitsOf(const std::vector<Event>& events) {
  return long(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.hit; }));
}

class PressesProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    dir_ = fs::temp_directory_path() / ("brash-presses-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Plays each on a flash folder of its own, three at a time.
  std::vector<Played> PlayAll(const std::vector<Play>& plays) {
    std::vector<Played> played(plays.size());
    constexpr size_t kSideBySide = 3;
    for (size_t first = 0; first < plays.size(); first += kSideBySide) {
      const size_t end = std::min(plays.size(), first + kSideBySide);
      std::vector<Program> runs;
      for (size_t i = first; i < end; ++i) {
        const Play& p = plays[i];
        const fs::path timeline = dir_ / (p.name + ".timeline"), nand = dir_ / p.name / "nand";
        fs::create_directories(nand);
        std::ofstream(timeline) << "# Written by PressesProgramTest.\n" << p.timeline;
        std::vector<std::string> args = {"--headless", "--fixed-step",   "--frames",         std::to_string(p.frames),
                                         "--verbose",  "--script-print", "--input-timeline", timeline.string(),
                                         "--nand",     nand.string()};
        runs.push_back(Start(args));
      }
      // Each drained while the others run, so that none waits on a full pipe;
      // one still running after five minutes is left to Wait to end.
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
      for (bool running = true; running && std::chrono::steady_clock::now() < until;) {
        running = false;
        for (Program& run : runs) {
          siginfo_t info = {};
          if (run.out < 0) continue;
          Drain(run);
          if (waitid(P_PID, id_t(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) running = true;
        }
        if (running) usleep(10000);
      }
      for (size_t i = first; i < end; ++i) {
        played[i].code = Wait(runs[i - first], std::chrono::seconds(60));
        played[i].log = runs[i - first].text;
        EXPECT_EQ(played[i].code, 0) << plays[i].name << ":\n" << played[i].log;
      }
    }
    return played;
  }

  fs::path dir_;
};

// ---- A press as the hit's save writes --------------------------------------------------------

// A scoring shot saves the game some 44 to 49 frames after its press, while
// play goes on. A, B and up are pressed once after each of seventeen scoring
// shots, at +36, +37, ... +52 frames: A and B fire a second shot that scores
// too, up opens the pause, whose B, half a second on, plays on without a shot.
TEST_F(PressesProgram, EveryPressAfterAScoringShotActsAsTheHitsSaveWrites) {
  constexpr int kFirstOffset = 36, kTrials = 17, kTrialEvery = 240;
  std::vector<Play> plays;
  for (const char* button : {"a", "b", "up"}) {
    std::string t = std::string(kIntoTheRange) + std::to_string(kAimFrom) + kOnTarget + "\n";
    for (int i = 0; i < kTrials; ++i) {
      const int shot = kFirstShot + kTrialEvery * i, at = shot + kFirstOffset + i;
      t += Press(shot, "a") + Press(at, button);
      if (std::string(button) == "up") t += Press(at + 30, "b");
    }
    plays.push_back({std::string("after a hit ") + button, t, kFirstShot + kTrialEvery * kTrials});
  }
  const std::vector<Played> played = PlayAll(plays);
  for (size_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(plays[b].name);
    // A trial's two hits lie within a second and a half; trials are four
    // seconds apart.
    const std::vector<Event> events = Events(played[b].log);
    EXPECT_EQ(HitsOf(events), long(events.size())) << "a pause opened:\n" << played[b].log;
    std::vector<int> hits;
    unsigned first = 0;
    for (const Event& e : events) {
      if (!e.hit) continue;
      if (hits.empty() || e.ms - first > 2000) hits.push_back(0), first = e.ms;
      ++hits.back();
    }
    EXPECT_EQ(hits.size(), size_t(kTrials)) << played[b].log;
    for (size_t i = 0; i < hits.size(); ++i)
      EXPECT_EQ(hits[i], 2) << "pressed " << kFirstOffset + int(i) << " frames after the scoring shot";
  }
  // Up before the shot has hit (it takes 43 frames) pauses before the hit,
  // later after it: each trial is a hit and a pause in either order, and a
  // lost up shows as a second hit, B's.
  SCOPED_TRACE(plays[2].name);
  const std::vector<Event> events = Events(played[2].log);
  EXPECT_EQ(HitsOf(events), kTrials) << played[2].log;
  EXPECT_EQ(long(events.size()) - HitsOf(events), kTrials) << played[2].log;
  for (int i = 0; i < kTrials && size_t(2 * i + 1) < events.size(); ++i)
    EXPECT_NE(events[2 * i].hit, events[2 * i + 1].hit)
        << "pressed " << kFirstOffset + i << " frames after the scoring shot";
}

}  // namespace

}  // namespace presses_program_test

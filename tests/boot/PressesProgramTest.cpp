// The presses a player makes at awkward moments, each taken as at any other:
// A, B and up just after a scoring shot while its save writes, up and minus
// as the range loads and fades in, minus in the pause, HOME while the boot or
// the credits load. The game program runs headless on timelines this test
// writes, a few side by side, and the log (the game's states, the scripts'
// print) says what each press did; a few runs are captured to look at the
// menu as it opens. The runs cost some eighty seconds of CPU, so the
// sanitizer builds leave them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostCapture.h"
#include "tests/boot/PressPrograms.h"
#include "tests/fixtures/PngFile.h"

namespace presses_program_test {

namespace {

namespace fs = std::filesystem;

// From the strap warning into the range as a new game (as WholeGame.timeline).
// In the timeline's frames, those the remote is read in, the loading screen's
// black stands from 820, the range's first frame is 909: the world waits in
// that black until 913 and fades in from 914 to 944.
constexpr const char* kIntoTheRange = "130 a\n133\n760 1\n763\n790 1\n793\n";
constexpr int kLoadingBlack = 820, kRangeFirst = 909, kFadeStarts = 914, kFadeEnds = 944;
// What a press in timeline frame n opens is first drawn in presented frame
// n + 44 (the press acts in the one before).
constexpr int kPresented = 44;
// The left-hand target, where the pointer rests from 990 until the aim has
// settled on it; A at 1070 scores the first shot.
constexpr const char* kOnTarget = " pointer 387 355";
constexpr int kAimFrom = 990, kFirstShot = 1070;

// A press held for three frames (or `held`), the pointer on the target.
std::string Press(int at, const char* button, int held = 3) {
  return std::to_string(at) + " " + button + kOnTarget + "\n" + std::to_string(at + held) + kOnTarget + "\n";
}

using press_programs::PressPlay;
using press_programs::PressPlayed;
using Play = PressPlay;
using Played = PressPlayed;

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

// The last state line before the first line holding text, or "" without one.
std::string StateBefore(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos || at == 0) return "";
  const size_t state = log.rfind("UTGame: state ", at - 1);
  if (state == std::string::npos) return "";
  return log.substr(state, log.find(',', state) - state);
}

// Three side by side; every run ends cleanly.
class PressesProgram : public press_programs::PressPrograms {
 protected:
  std::vector<Played> PlayAll(const std::vector<Play>& plays) {
    const std::vector<Played> played = PressPrograms::PlayAll(plays, 3);
    for (size_t i = 0; i < plays.size(); ++i) EXPECT_EQ(played[i].code, 0) << plays[i].name << ":\n" << played[i].log;
    return played;
  }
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

// ---- Up and minus as the range loads and fades in ---------------------------------------------

// On the range's loading screen, from its first frame to its last, through
// the black it waits in and its fade in, up and minus each open the pause
// once (pressed on the loading screen, on the range's first frame), and the
// B a second on closes it without a shot (the pointer rests on the target).
// A few frames of the loading screen, every frame of the black and every
// third of the fade.
TEST_F(PressesProgram, UpAndMinusOpenThePauseFromTheRangesLoadingScreenOn) {
  std::vector<int> at = {kLoadingBlack + 5, 850, 880, kRangeFirst - 2, kRangeFirst - 1};
  for (int f = kRangeFirst; f < kFadeStarts; ++f) at.push_back(f);
  for (int f = kFadeStarts; f <= kFadeEnds; f += 3) at.push_back(f);
  std::vector<Play> plays;
  for (const char* button : {"up", "minus"})
    for (int f : at) {
      const int close = std::max(f, kRangeFirst) + 60;
      plays.push_back({std::string(button) + " at " + std::to_string(f),
                       kIntoTheRange + Press(f, button) + Press(close, "b"), close + kPresented + 40});
    }
  const std::vector<Played> played = PlayAll(plays);
  for (size_t i = 0; i < plays.size(); ++i) {
    const std::vector<Event> events = Events(played[i].log);
    EXPECT_EQ(long(events.size()) - HitsOf(events), 1) << plays[i].name << ": the pause did not open once";
    EXPECT_EQ(HitsOf(events), 0) << plays[i].name << ": the B that closes the pause fired";
    EXPECT_NE(played[i].log.find("UTGame: state 10 -> 7, sub-step 0"), std::string::npos)
        << plays[i].name << ": the B did not close the pause:\n"
        << played[i].log;
    // A script's fault, or a native's refusal, is said at its place, naming its function.
    EXPECT_EQ(played[i].log.find(": in function '"), std::string::npos) << plays[i].name << ":\n" << played[i].log;
    if (at[i % at.size()] < kRangeFirst) {
      EXPECT_EQ(StateBefore(played[i].log, "UTGame: state 7 -> 10"), "UTGame: state 6 -> 7")
          << plays[i].name << ": the pause did not open as the range started:\n"
          << played[i].log;
    }
  }
}

// ---- Minus in the pause -----------------------------------------------------------------------

// Minus plays on from the pause as it paused, whoever opened it and however
// long it is held: each press one change, never out and back in. A shot at
// the end scores, as the game plays on.
TEST_F(PressesProgram, MinusPlaysOnAsItPaused) {
  const struct {
    const char* button;
    int held;
  } presses[] = {{"minus", 3}, {"minus", 1}, {"minus", 10}, {"minus", 10}, {"up", 3}, {"minus", 3}};
  constexpr int kFirst = 1000, kEvery = 60;
  std::string t = std::string(kIntoTheRange) + std::to_string(kAimFrom) + kOnTarget + "\n";
  int at = kFirst;
  for (const auto& p : presses) t += Press(at, p.button, p.held), at += kEvery;
  t += Press(at, "a");
  const std::vector<Played> played = PlayAll({{"minus in the pause", t, at + kPresented + 60}});
  std::vector<std::string> seen;
  std::istringstream lines(played[0].log);
  for (std::string line; std::getline(lines, line);) {
    if (line == "UTGame: state 7 -> 10, sub-step 0") seen.push_back("pause");
    if (line == "UTGame: state 10 -> 7, sub-step 0") seen.push_back("play");
    if (line.find(" ms: range_hit:") != std::string::npos) seen.push_back("hit");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"pause", "play", "pause", "play", "pause", "play", "hit"}))
      << played[0].log;
}

// What a captured frame shows of the pause menu.
struct MenuSeen {
  bool panel = false;  // its panel's blue fills the margin left of the cursor
  bool words = false;  // "Paused" stands in light grey
  double floor = 0;    // the mean of the frame's lowest 80 rows, 0 to 255
  double mean = 0;     // the mean of the whole frame
};

MenuSeen LookAtMenu(const fs::path& path) {
  MenuSeen s;
  std::vector<u8> rgb;
  std::string error;
  if (!ReadScreenPng(path.string(), &rgb, &error)) {
    ADD_FAILURE() << error;
    return s;
  }
  auto at = [&](u32 x, u32 y) { return &rgb[(size_t(y) * 640 + x) * 3]; };
  int blue = 0, all = 0, white = 0;
  for (u32 y = 135; y < 325; ++y)
    for (u32 x = 165; x < 210; ++x, ++all) {
      const u8* p = at(x, y);
      blue += std::abs(p[0] - 16) <= 8 && std::abs(p[1] - 33) <= 8 && std::abs(p[2] - 66) <= 8;
    }
  for (u32 y = 160; y < 186; ++y)
    for (u32 x = 280; x < 360; ++x) {
      const u8* p = at(x, y);
      white += std::min({p[0], p[1], p[2]}) > 140 && std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) < 40;
    }
  double sum = 0, floor = 0;
  for (u32 y = 0; y < 480; ++y)
    for (u32 x = 0; x < 640; ++x) {
      const u8* p = at(x, y);
      sum += p[0] + p[1] + p[2];
      if (y >= 400) floor += p[0] + p[1] + p[2];
    }
  s.panel = blue * 10 >= all * 9;
  s.words = white > 20;
  s.floor = floor / (80.0 * 640 * 3);
  s.mean = sum / (480.0 * 640 * 3);
  return s;
}

// Up and minus on the loading screen and on the range's first frame, minus
// in the black before the fade, up and minus in the middle of it: from the
// press on, no frame shows the menu's words without its panel, or its panel
// over anything but the dimmed range it settles on (plain black, a floor not
// yet there), and no frame is brighter than the fade before it or the menu
// after it (a fade's step brighter at most); within a few frames the menu
// stands whole over the dimmed range, and stays until B.
TEST_F(PressesProgram, TheMenuOpenedAsTheRangeFadesInStandsWholeOverTheRange) {
  const struct {
    const char* button;
    int at;
  } cases[] = {{"up", 880},
               {"up", kRangeFirst},
               {"minus", kRangeFirst},
               {"minus", kRangeFirst + 1},
               {"up", (kFadeStarts + kFadeEnds) / 2},
               {"minus", (kFadeStarts + kFadeEnds) / 2 - 4}};
  // The fade in brightens the frame by some 4 of 255 a frame.
  constexpr double kFadeStep = 6;
  std::vector<Play> plays;
  for (const auto& c : cases) {
    const std::string name = std::string(c.button) + " at " + std::to_string(c.at);
    const int close = std::max(c.at, kRangeFirst) + 40;
    plays.push_back({name, kIntoTheRange + Press(c.at, c.button) + Press(close, "b"), close + kPresented, true});
  }
  const std::vector<Played> played = PlayAll(plays);
  for (size_t i = 0; i < plays.size(); ++i) {
    SCOPED_TRACE(plays[i].name);
    // A press on the loading screen acts on the range's first frame. The
    // menu may first stand whole at `pressed`, drawn the frame after the
    // press acts; the B that closes it, 40 frames on, acts in the frame
    // before its own, where the menu stands as it settled.
    const int pressed = std::max(cases[i].at, kRangeFirst) + kPresented, closed = pressed + 40 - 1;
    const fs::path frames = Frames(i);
    const MenuSeen settled = LookAtMenu(Capture_FrameName(frames.string(), u64(closed - 1)));
    if (!settled.panel || !settled.words) {
      ADD_FAILURE() << "no menu stands in frame " << closed - 1;
      continue;
    }
    double before = LookAtMenu(Capture_FrameName(frames.string(), u64(pressed - 2))).mean;
    int whole = -1;
    for (int f = pressed - 1; f < closed; ++f) {
      const MenuSeen s = LookAtMenu(Capture_FrameName(frames.string(), u64(f)));
      EXPECT_FALSE(s.words && !s.panel) << "frame " << f << " shows the menu's words without its panel";
      EXPECT_TRUE(!s.panel || s.floor > 10) << "frame " << f << " shows the menu over black";
      EXPECT_TRUE(!s.panel || std::abs(s.mean - settled.mean) < 1)
          << "frame " << f << " shows the menu over what it does not settle on: " << s.mean << " of 255, then "
          << settled.mean;
      EXPECT_LE(s.mean, std::max(before, settled.mean) + kFadeStep)
          << "frame " << f << " is brighter than the frame before it (" << before << ") and the menu (" << settled.mean
          << ")";
      before = s.mean;
      if (whole < 0 && s.panel && s.words) whole = f;
      EXPECT_TRUE(whole < 0 || (s.panel && s.words)) << "frame " << f << " lost the menu";
    }
    EXPECT_GE(whole, pressed) << "no frame shows the menu whole";
    EXPECT_LE(whole, pressed + 5) << "the menu took " << whole - pressed << " frames to show";
  }
}

// ---- HOME wherever it is pressed --------------------------------------------------------------

// HOME opens the console's menu in the black between the strap warning and
// the first movie and while the credits load and fade in, in the state it is
// pressed in; pressed while the strap warning stands, or while the range
// loads, it opens the menu as soon as the game may be held: once the warning
// has gone, on the range's first frame. A second HOME closes it and the game
// goes on.
TEST_F(PressesProgram, HomeOpensTheMenuWhereverItIsPressedOrAsSoonAsItMay) {
  const std::string credits = "130 a\n133\n760 1\n763\n790 plus\n793\n";
  const struct {
    const char* name;
    std::string before;  // the timeline up to the press
    int at;
    const char* opensIn;  // the state line the menu opens after
    const char* then;     // a state line once it has closed, or null where the state stays
  } cases[] = {
      {"the strap warning", "", 100, "UTGame: state 0 -> 33", "UTGame: state 33 -> 1"},
      {"the black before the first movie", "130 a\n133\n", 200, "UTGame: state 33 -> 1", "UTGame: state 1 -> 2"},
      {"the title's teardown before the credits", credits, 824, "UTGame: state 23 -> 29", "UTGame: state 29 -> 19"},
      {"the credits' world loading", credits, 840, "UTGame: state 19 -> 20", "UTGame: state 20 -> 21"},
      {"the credits' world starting", credits, 870, "UTGame: state 20 -> 21", "UTGame: state 21 -> 22"},
      {"the credits fading in", credits, 950, "UTGame: state 21 -> 22", "UTGame: state 22 -> 31"},
      {"the range loading", kIntoTheRange, 880, "UTGame: state 6 -> 7", nullptr},
  };
  std::vector<Play> plays;
  for (const auto& c : cases) {
    // The strap's A comes after a press before it.
    const std::string after = c.before.empty() ? "130 a\n133\n" : "";
    const int close = std::max(c.at, 130) + 200;
    plays.push_back({c.name,
                     c.before + std::to_string(c.at) + " home\n" + std::to_string(c.at + 3) + "\n" + after +
                         std::to_string(close) + " home\n" + std::to_string(close + 3) + "\n",
                     close + kPresented + 150});
  }
  const std::vector<Played> played = PlayAll(plays);
  for (size_t i = 0; i < plays.size(); ++i) {
    SCOPED_TRACE(plays[i].name);
    const std::string& log = played[i].log;
    EXPECT_EQ(StateBefore(log, "EnableDPD on channel 0\n"), cases[i].opensIn) << log;
    const size_t closed = log.find("DisableDPD on channel 0\n");
    if (closed == std::string::npos) {
      ADD_FAILURE() << "the menu did not close:\n" << log;
      continue;
    }
    if (cases[i].then) {
      EXPECT_NE(log.find(cases[i].then, closed), std::string::npos) << "the game did not go on:\n" << log;
    }
  }
}

// Yes to the home menu's reset, or to its return to the console's menu,
// leaves the dimmed question for black: no frame between them shows the
// range undimmed. Each run ends there, as a run with a frame budget does on
// reset (70) and on the return (72).
TEST_F(PressesProgram, YesToTheHomeMenusQuestionGoesFromTheQuestionToBlack) {
  const struct {
    const char* name;
    int x, y;  // the menu's button that asks
    int code;
  } cases[] = {{"reset", 455, 240, 70}, {"the console's menu", 185, 240, 72}};
  constexpr int kHome = 1000, kAsk = 1030, kYes = 1060;
  std::vector<Play> plays;
  for (const auto& c : cases) {
    const std::string at = " pointer " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
    plays.push_back({c.name,
                     kIntoTheRange + std::to_string(kHome) + " home\n" + std::to_string(kHome + 3) + "\n" +
                         std::to_string(kAsk) + " a" + at + std::to_string(kAsk + 3) + at + std::to_string(kYes) +
                         " a pointer 193 314\n" + std::to_string(kYes + 3) + "\n",
                     kYes + kPresented + 200, true});
  }
  const std::vector<Played> played = PressPrograms::PlayAll(plays);
  for (size_t i = 0; i < plays.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(played[i].code, cases[i].code) << played[i].log;
    const std::string frames = Frames(i).string();
    // The question stands whole a few frames before the yes acts; from
    // then on no frame is brighter than it, and the last is black.
    const double question = LookAtMenu(Capture_FrameName(frames, u64(kYes + kPresented - 4))).mean;
    u64 last = u64(kYes + kPresented - 4);
    while (fs::exists(Capture_FrameName(frames, last + 1))) ++last;
    for (u64 f = u64(kYes + kPresented - 4); f <= last; ++f) {
      const double mean = LookAtMenu(Capture_FrameName(frames, f)).mean;
      EXPECT_LE(mean, question + 1) << "frame " << f << " is brighter than the question (" << question << ")";
    }
    EXPECT_LT(LookAtMenu(Capture_FrameName(frames, last)).mean, 1) << "frame " << last << " is not black";
  }
}

// HOME twice while the range loads opens the menu on the range's first frame
// and closes it; then, the pointer on the target, the menu is opened and
// closed again and again by B over no button, A on the focused close with no
// pointer and A with the pointer on close, each held 1, 2, 5 and 10 frames:
// none of those presses fires a shot. A last A, the menu long closed, scores:
// the launcher was aimed on the target all along.
TEST_F(PressesProgram, ThePressThatClosesTheHomeMenuFiresNothing) {
  const char* const presses[] = {"b pointer 387 355", "a", "a pointer 564 32"};
  std::string t =
      std::string(kIntoTheRange) + "880 home\n883\n895 home\n898\n" + std::to_string(kAimFrom) + kOnTarget + "\n";
  int at = kFirstShot, closes = 0;
  for (const char* press : presses) {
    for (int held : {1, 2, 5, 10}) {
      t += Press(at, "home") + std::to_string(at + 10) + " " + press + "\n" + std::to_string(at + 10 + held) +
           kOnTarget + "\n";
      at += 10 + held + 30;
      ++closes;
    }
  }
  // The aim settles on the target again after the pointer's visits to close.
  at += kFirstShot - kAimFrom;
  t += Press(at, "a");
  const std::vector<Played> played = PlayAll({{"closing the home menu", t, at + kPresented + 60}});
  const std::string& log = played[0].log;
  auto count = [&](const std::string& line) {
    long n = 0;
    for (size_t p = log.find(line); p != std::string::npos; p = log.find(line, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(StateBefore(log, "EnableDPD on channel 0\n"), "UTGame: state 6 -> 7") << log;
  EXPECT_EQ(count("EnableDPD on channel 0\n"), closes + 1) << log;
  EXPECT_EQ(count("DisableDPD on channel 0\n"), closes + 1) << log;
  const std::vector<Event> events = Events(log);
  EXPECT_EQ(HitsOf(events), 1) << "a press that closed the menu fired, or the last A did not:\n" << log;
  EXPECT_EQ(long(events.size()), 1) << log;
}

}  // namespace

}  // namespace presses_program_test

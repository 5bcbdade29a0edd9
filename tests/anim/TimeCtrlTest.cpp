// Play clocks: passes and loops, the short way to a target across the seam,
// direction changes, unknown commands and the saved form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/TimeCtrl.h"

namespace {

constexpr float kLength = 4800;  // one second

TimeCtrl Clock() {
  TimeCtrl c;
  TimeCtrl_Init(&c, 0, kLength);
  return c;
}

TEST(TimeCtrl, StartsStoppedAtZero) {
  TimeCtrl c;
  // Length is end minus start (90 - 10 = 80) while the target is the end itself. The time begins
  // at 0, not at the start value 10.
  TimeCtrl_Init(&c, 10, 90);
  EXPECT_EQ(c.flags, TIMECTRL_STOPPED);
  EXPECT_EQ(c.time, 0.0f);
  EXPECT_EQ(c.prevTime, 0.0f);
  EXPECT_EQ(c.length, 80.0f);
  EXPECT_EQ(c.target, 90.0f);
  EXPECT_EQ(c.loops, 0.0f);
  c.time = 5;
  // A stopped clock does not advance, but the update still brings prevTime up to the time, here 5.
  EXPECT_EQ(TimeCtrl_Update(&c, 1.0f), 0);
  EXPECT_EQ(c.time, 5.0f);
  EXPECT_EQ(c.prevTime, 5.0f);
}

TEST(TimeCtrl, TwoPassesStopAtTheTargetFinished) {
  TimeCtrl c = Clock();
  TimeCtrl_Cmd(&c, TIMECTRL_PLAY, 2);
  // Each update is 1200 ticks. The fourth reaches 4800 with a pass left, so it reports 1 and wraps
  // to 0. The eighth ends the last pass and stays at 4800 instead of wrapping. The ninth finds the
  // clock stopped and reports nothing.
  const int reached[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float times[] = {1200, 2400, 3600, 0, 1200, 2400, 3600, 4800, 4800};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(TimeCtrl_Update(&c, 0.25f), reached[i]) << "update " << i + 1;
    EXPECT_EQ(c.time, times[i]) << "update " << i + 1;
    EXPECT_EQ((c.flags & TIMECTRL_FINISHED) != 0, i >= 7) << "update " << i + 1;
  }
  EXPECT_EQ(c.flags, TIMECTRL_STOPPED | TIMECTRL_FINISHED);
}

TEST(TimeCtrl, EndlessClockWrapsEveryPass) {
  TimeCtrl c = Clock();
  TimeCtrl_Cmd(&c, TIMECTRL_PLAY, 0);
  int passes = 0;
  for (int i = 0; i < 100; ++i) {
    passes += TimeCtrl_Update(&c, 0.375f);  // 1800 ticks
    EXPECT_LT(c.time, kLength);
    if (i == 2) {
      EXPECT_EQ(c.time, 600.0f);  // fmod(5400, 4800)
    }
  }
  // 180000 ticks hold 37.5 lengths, and the half pass left over is not counted.
  EXPECT_EQ(passes, 37);  // 100 x 1800 / 4800
  EXPECT_EQ(c.flags & (TIMECTRL_STOPPED | TIMECTRL_FINISHED), 0u);
}

TEST(TimeCtrl, ZeroLengthClockWrapsToItsStart) {
  TimeCtrl c;
  TimeCtrl_Init(&c, 0, 0);
  TimeCtrl_Cmd(&c, TIMECTRL_PLAY, 0);
  // fmod by a zero length would give NaN, so the wrap is held to exactly 0 here, and the update
  // still counts as a pass.
  EXPECT_EQ(TimeCtrl_Update(&c, 0.1f), 1);
  EXPECT_EQ(c.time, 0.0f);
}

// Runs until the pass ends; how often the time jumped back against the way
// the clock runs (the seam), and every time it passed.
struct Pass {
  int seams = 0, updates = 0;
  std::vector<float> times;
};
Pass RunToTarget(TimeCtrl* c) {
  Pass r;
  // The cap ends the loop for a clock that never arrives; the caller's bound on updates then
  // fails. The update that reaches the target is not included in the count.
  for (; r.updates < 100; ++r.updates) {
    const float before = c->time;
    // Direction is read before the update, since the jump is judged against the way the clock was
    // running when it stepped.
    const bool reverse = c->flags & TIMECTRL_REVERSE;
    const int reached = TimeCtrl_Update(c, 0.07f);  // 336 ticks: the last update overshoots
    r.times.push_back(c->time);
    if (!reached && (reverse ? c->time > before : c->time < before)) ++r.seams;
    if (reached) break;
  }
  return r;
}

TEST(TimeCtrl, PlayToTheShortWay) {
  struct Case {
    float from, to;
    u32 flags;  // after the command
    int seams;
  };
  // Positions are fractions of the length. From 0.9 to 0.25 is 0.35 forward across the seam
  // against 0.65 back, so the clock goes forward and wraps. From 0.1 to 0.8 is 0.3 backward across
  // the seam against 0.7 forward, so it reverses and wraps.
  const Case cases[] = {
      {0.9f, 0.25f, TIMECTRL_WRAP, 1},                    // forward across the seam
      {0.9f, 0.6f, TIMECTRL_REVERSE, 0},                  // backward
      {0.1f, 0.8f, TIMECTRL_REVERSE | TIMECTRL_WRAP, 1},  // backward across the seam
      {0.1f, 0.4f, 0, 0},                                 // plain forward
  };
  for (const Case& k : cases) {
    const std::string where = std::to_string(k.from) + " to " + std::to_string(k.to);
    TimeCtrl c = Clock();
    TimeCtrl_Cmd(&c, TIMECTRL_SET, k.from);
    TimeCtrl_Cmd(&c, TIMECTRL_PLAYTOSHORTEST, k.to);
    EXPECT_EQ(c.flags, k.flags) << where;
    const Pass r = RunToTarget(&c);
    EXPECT_EQ(r.seams, k.seams) << where;
    EXPECT_LT(r.updates, 20) << where;  // well under a whole loop
    // Steps of 336 ticks need not land on the target, so the clock must settle on it exactly
    // rather than stop past it.
    EXPECT_EQ(c.time, k.to * kLength) << where;
    EXPECT_EQ(c.flags & (TIMECTRL_STOPPED | TIMECTRL_FINISHED), TIMECTRL_STOPPED | TIMECTRL_FINISHED) << where;
  }
}

TEST(TimeCtrl, DirectionCommands) {
  TimeCtrl c = Clock();
  TimeCtrl_Cmd(&c, TIMECTRL_PLAYTO, 1);
  TimeCtrl_Update(&c, 0.25f);
  TimeCtrl_Update(&c, 0.25f);
  // The command returns the current time, 2 x 1200. Reversing also moves the target to 0, so two
  // more updates finish the pass there.
  EXPECT_EQ(TimeCtrl_Cmd(&c, TIMECTRL_DIRECTION, -1), 2400.0f);
  EXPECT_EQ(c.flags, TIMECTRL_REVERSE);
  EXPECT_EQ(TimeCtrl_Update(&c, 0.25f), 0);
  EXPECT_EQ(TimeCtrl_Update(&c, 0.25f), 1);
  EXPECT_EQ(c.time, 0.0f);
  EXPECT_EQ(c.flags, TIMECTRL_REVERSE | TIMECTRL_STOPPED | TIMECTRL_FINISHED);

  // Forward again keeps the clock stopped and finished.
  TimeCtrl_Cmd(&c, TIMECTRL_DIRECTION, 1);
  EXPECT_EQ(c.flags, TIMECTRL_STOPPED | TIMECTRL_FINISHED);
  EXPECT_EQ(c.target, kLength);
}

TEST(TimeCtrl, TargetBehindThePlayHeadRunsDown) {
  struct Case {
    int command;
    float arg, time;
    u32 flags;
    float target;
  };
  // Every flag set before the command; each command clears stopped, reverse
  // and finished, then sets reverse when the target is behind.
  const Case cases[] = {
      {TIMECTRL_PLAYTO, 0.25f, 2400, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP | TIMECTRL_REVERSE, 1200},
      {TIMECTRL_FORWARDBY, 0.25f, 2400, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP, 3600},
      {TIMECTRL_BACKBY, 0.25f, 2400, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP | TIMECTRL_REVERSE, 1200},
      {TIMECTRL_STOP, 0, 2400, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP | TIMECTRL_STOPPED, 3000},
      {9, 5, 2400, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP, 3000},
      {9, 5, 3500, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP | TIMECTRL_REVERSE, 3000},
      {-1, 0, 3500, TIMECTRL_LOOPSSAVED | TIMECTRL_WRAP | TIMECTRL_REVERSE, 3000},
  };
  for (const Case& k : cases) {
    TimeCtrl c = Clock();
    c.flags = 0x1F;
    c.time = k.time;
    c.target = 3000;
    c.loops = 4;
    EXPECT_EQ(TimeCtrl_Cmd(&c, k.command, k.arg), k.time) << k.command;
    EXPECT_EQ(c.flags, k.flags) << k.command;
    EXPECT_EQ(c.target, k.target) << k.command;
    // Stop and commands outside 0 to 7 leave the loop count at 4; the three that set a new target
    // make it a single pass.
    EXPECT_EQ(c.loops, k.command == TIMECTRL_STOP || k.command > 7 || k.command < 0 ? 4.0f : 1.0f) << k.command;
  }
}

std::vector<u8> Bytes(const TimeCtrlSave& s) {
  const u8* p = reinterpret_cast<const u8*>(&s);
  return {p, p + sizeof s};
}

TEST(TimeCtrl, SavedFormKeepsLoopsOrTarget) {
  struct Case {
    std::string name;
    int command;
    float arg;
    std::vector<u8> saved;
    float loops, target;
  };
  // The saved form is three big-endian words: flags, time (0x44960000 is 1200) and one shared
  // word. With flag 4 set that word is the loop count (0x40400000 is 3); without it, the target
  // (0x45160000 is 2400).
  const Case cases[] = {
      {"endless", TIMECTRL_PLAY, 0, {0, 0, 0, 4, 0x44, 0x96, 0, 0, 0, 0, 0, 0}, 0, kLength},
      {"three passes", TIMECTRL_PLAY, 3, {0, 0, 0, 4, 0x44, 0x96, 0, 0, 0x40, 0x40, 0, 0}, 3, kLength},
      {"one pass", TIMECTRL_PLAYTO, 0.5f, {0, 0, 0, 0, 0x44, 0x96, 0, 0, 0x45, 0x16, 0, 0}, 1, 2400},
  };
  for (const Case& k : cases) {
    TimeCtrl c = Clock();
    TimeCtrl_Cmd(&c, k.command, k.arg);
    TimeCtrl_Update(&c, 0.25f);  // 1200
    TimeCtrlSave save;
    // The fill makes a byte that the save leaves unwritten show up in the comparison.
    std::memset(&save, 0xAA, sizeof save);
    TimeCtrl_Save(&c, &save);
    EXPECT_EQ(Bytes(save), k.saved) << k.name;

    TimeCtrl loaded = Clock();
    // Only one of loops and target is stored, so loading supplies the other: the full length as
    // target, or a single loop. prevTime is set to the loaded time.
    TimeCtrl_Load(&loaded, &save);
    EXPECT_EQ(loaded.flags, k.saved[3]) << k.name;
    EXPECT_EQ(loaded.time, 1200.0f) << k.name;
    EXPECT_EQ(loaded.prevTime, 1200.0f) << k.name;
    EXPECT_EQ(loaded.loops, k.loops) << k.name;
    EXPECT_EQ(loaded.target, k.target) << k.name;
    int passes = 0;
    for (int i = 0; i < 40; ++i) passes += TimeCtrl_Update(&loaded, 0.25f);
    // Forty updates add 48000 ticks to the loaded 1200, and 49200 / 4800 gives 10 whole passes for
    // the endless clock. The others stop after their own count.
    EXPECT_EQ(passes, k.loops == 0 ? 10 : int(k.loops)) << k.name;
    EXPECT_EQ((loaded.flags & TIMECTRL_FINISHED) != 0, k.loops != 0) << k.name;
  }
}

}  // namespace

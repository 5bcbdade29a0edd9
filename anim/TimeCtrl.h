// Play clocks: the play head of a prop or camera animation. A clock runs
// forward or backward at real time, stops at a target, loops a number of
// times or forever, and can reach a target the short way round across the
// loop seam. Times are ticks (4800 a second); command arguments are fractions
// of the length.
#pragma once
#include "core/BigEndian.h"

enum : u32 {
  TIMECTRL_STOPPED = 0x1,
  TIMECTRL_REVERSE = 0x2,     // time runs down
  TIMECTRL_LOOPSSAVED = 0x4,  // in a save: the third word is the loop count
  TIMECTRL_FINISHED = 0x8,    // the last pass ended
  TIMECTRL_WRAP = 0x10,       // run once across the loop seam before heading for the target
};

enum {
  TIMECTRL_PLAY = 0,  // arg: passes, 0 endless
  TIMECTRL_PLAYTO = 1,
  TIMECTRL_PLAYTOSHORTEST = 2,
  TIMECTRL_FORWARDBY = 3,
  TIMECTRL_BACKBY = 4,
  TIMECTRL_SET = 5,
  TIMECTRL_STOP = 6,
  TIMECTRL_DIRECTION = 7,  // arg < 0 run down to 0, > 0 run up to the length
};

struct TimeCtrl {
  u32 flags;
  f32 time;
  f32 prevTime;
  f32 start;
  f32 end;
  f32 length;
  f32 target;  // where the current pass ends
  f32 loops;   // passes left, 0 endless
};

// The saved form: the third word is the loop count with TIMECTRL_LOOPSSAVED,
// else the target of the one pass left.
struct TimeCtrlSave {
  be_u32 flags;
  be_f32 time;
  be_f32 loopsOrTarget;
};
static_assert(sizeof(TimeCtrlSave) == 12);

void TimeCtrl_Init(TimeCtrl* ctrl, float start, float end);
// Returns the current time (meaningless after TIMECTRL_PLAYTOSHORTEST).
float TimeCtrl_Cmd(TimeCtrl* ctrl, int command, float arg);
// Advances by dt seconds; 1 when a pass ended in this update.
int TimeCtrl_Update(TimeCtrl* ctrl, float dt);
void TimeCtrl_Save(const TimeCtrl* ctrl, TimeCtrlSave* save);
void TimeCtrl_Load(TimeCtrl* ctrl, const TimeCtrlSave* save);

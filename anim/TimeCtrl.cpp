/*
 * Moves a play head through time: a command sets the target, the direction and the passes left,
 * and each update then steps the head and tests whether the pass is over. Of the commands only
 * TIMECTRL_SET moves the head itself. TimeCtrl_Init must come first, since commands and loading
 * both rely on its length.
 */
#include "anim/TimeCtrl.h"

#include <cmath>

void TimeCtrl_Init(TimeCtrl* ctrl, float start, float end) {
  *ctrl = {TIMECTRL_STOPPED, 0.0f, 0.0f, start, end, end - start, end, 0.0f};
}

float TimeCtrl_Cmd(TimeCtrl* ctrl, int command, float arg) {
  if (!(command == TIMECTRL_DIRECTION && arg > 0.0f))
    ctrl->flags &= ~(TIMECTRL_STOPPED | TIMECTRL_REVERSE | TIMECTRL_FINISHED);
  switch (command) {
    case TIMECTRL_PLAY:
      ctrl->target = ctrl->length;
      ctrl->loops = arg;
      break;
    case TIMECTRL_PLAYTO:
      ctrl->target = arg * ctrl->length;
      ctrl->loops = 1.0f;
      break;
    case TIMECTRL_PLAYTOSHORTEST: {
      ctrl->target = arg * ctrl->length;
      ctrl->loops = 1.0f;
      const f32 half = 0.5f * ctrl->length + ctrl->start;
      if (ctrl->time > ctrl->target) {
        // With a start of 0 and a length of 4800, half is 2400. From 4000 to 480 is 3520, so the
        // head runs up across the seam; from 4000 to 3000 is 1000, so it runs down.
        ctrl->flags |= ctrl->time - ctrl->target < half ? TIMECTRL_REVERSE : TIMECTRL_WRAP;
      } else if (ctrl->target - ctrl->time > half) {
        ctrl->flags |= TIMECTRL_REVERSE | TIMECTRL_WRAP;  // back across the seam
      }
      // Skips the test after the switch, which would turn an upward run across the seam into a
      // downward one.
      return ctrl->time;
    }
    case TIMECTRL_FORWARDBY:
      ctrl->target = ctrl->time + arg * ctrl->length;
      ctrl->loops = 1.0f;
      break;
    case TIMECTRL_BACKBY:
      ctrl->target = ctrl->time - arg * ctrl->length;
      ctrl->loops = 1.0f;
      break;
    case TIMECTRL_SET:
      ctrl->time = ctrl->prevTime = ctrl->target = arg * ctrl->length;
      ctrl->loops = 1.0f;
      break;
    case TIMECTRL_STOP:
      ctrl->flags |= TIMECTRL_STOPPED;
      break;
    case TIMECTRL_DIRECTION:
      if (arg < 0.0f) {
        ctrl->target = 0.0f;
        ctrl->flags |= TIMECTRL_REVERSE;
      } else if (arg > 0.0f) {
        ctrl->flags &= ~TIMECTRL_REVERSE;
        ctrl->target = ctrl->length;
      }
      break;
    default:
      break;
  }
  // A target behind the play head is reached by running down to it.
  if (ctrl->time > ctrl->target) ctrl->flags |= TIMECTRL_REVERSE;
  return ctrl->time;
}

int TimeCtrl_Update(TimeCtrl* ctrl, float dt) {
  ctrl->prevTime = ctrl->time;
  if (ctrl->flags & TIMECTRL_STOPPED) return 0;
  const bool reverse = ctrl->flags & TIMECTRL_REVERSE;
  const f32 step = 4800.0f * dt;
  ctrl->time = reverse ? ctrl->time - step : ctrl->time + step;

  // The target is not tested until the seam is crossed, because the head would already count as
  // past it.
  if (ctrl->flags & TIMECTRL_WRAP) {
    if (!reverse && ctrl->time >= ctrl->end) {
      ctrl->time = ctrl->start;
      ctrl->flags &= ~TIMECTRL_WRAP;
    } else if (reverse && ctrl->time <= ctrl->start) {
      ctrl->time = ctrl->end;
      ctrl->flags &= ~TIMECTRL_WRAP;
    }
    return 0;
  }

  const bool reached = reverse ? ctrl->time <= ctrl->target || ctrl->time <= ctrl->start
                               : ctrl->time >= ctrl->target || ctrl->time >= ctrl->end;
  if (!reached) return 0;
  // An endless clock holds 0 and skips the count. With 2 passes, the first end leaves 1 and starts
  // over; the second leaves 0 and stops the head exactly on the target.
  if (ctrl->loops > 0.0f) {
    ctrl->loops -= 1.0f;
    if (ctrl->loops <= 0.0f) {
      ctrl->loops = 0.0f;
      ctrl->flags |= TIMECTRL_STOPPED | TIMECTRL_FINISHED;
      ctrl->time = ctrl->target;
    }
  }
  if (ctrl->flags & TIMECTRL_FINISHED) return 1;

  // A downward pass restarts exactly at the end; an upward one keeps its overshoot, so 5000 with a
  // length of 4800 becomes 200.
  if (reverse) {
    ctrl->time = ctrl->end;
    ctrl->target = ctrl->start;
  } else {
    // A clock of no length has nowhere to wrap to but its start.
    ctrl->time = ctrl->length == 0.0f ? ctrl->start : std::fmod(ctrl->time, ctrl->length);
    ctrl->target = ctrl->length;
  }
  return 1;
}

void TimeCtrl_Save(const TimeCtrl* ctrl, TimeCtrlSave* save) {
  // One word holds either the count or the target. A single pass needs only its target; for the
  // rest, loading takes the length as target.
  const bool keepLoops = ctrl->loops > 1.0f || ctrl->loops == 0.0f;
  save->flags = keepLoops ? ctrl->flags | TIMECTRL_LOOPSSAVED : ctrl->flags & ~TIMECTRL_LOOPSSAVED;
  save->time = ctrl->time;
  save->loopsOrTarget = keepLoops ? ctrl->loops : ctrl->target;
}

void TimeCtrl_Load(TimeCtrl* ctrl, const TimeCtrlSave* save) {
  ctrl->flags = save->flags;
  // The range is not part of the save, so the clock must already have its start, end and length.
  ctrl->time = ctrl->prevTime = save->time;
  if (ctrl->flags & TIMECTRL_LOOPSSAVED) {
    ctrl->loops = save->loopsOrTarget;
    ctrl->target = ctrl->length;
  } else {
    ctrl->loops = 1.0f;
    ctrl->target = save->loopsOrTarget;
  }
}

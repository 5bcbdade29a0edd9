// A change of the game's state that waits for what scripts left on the screen
// to go (a rolling score or a streamed texture left up holds its stream
// entries; an element whose texture never comes waits for good) would hold
// the game there for good with nothing said. Each such wait lasts at most
// kScriptWaitBound of game time: past it one line names the change, what it
// waited for and each element that holds it by its creator and the script's
// place that made it, and the elements are released, so that the change goes
// on. Main thread only.
#pragma once
#include "script/ScriptWait.h"

// What a change waits for.
enum : int {
  OVERLAY_LEFT_STREAMS,   // the elements that hold stream entries, in a layer or waiting for their textures
  OVERLAY_LEFT_STREAMED,  // the elements of the streamed list
  OVERLAY_LEFT_WAITING,   // the elements waiting for their textures
};

struct OverlayLeftWait {
  DScriptWait wait;
  u8 waiting;  // a wait runs: it started in an earlier frame and has not ended
};

// Whether the change waits on this frame: false once `gone`, which ends the
// wait. Otherwise the frame's time is added, and in the frame that passes the
// bound the line is said (naming `change`, "UTGame: the title") and the
// elements of the kind (OVERLAY_LEFT_...) released; where no element holds it,
// the line says so and the change waits on, unsaid.
bool OverlayLeftWait_Holds(OverlayLeftWait* wait, float dt, bool gone, int left, const char* change);

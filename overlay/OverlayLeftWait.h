// A change of the game's state that waits for what scripts left behind to go
// (a rolling score or a streamed texture left up, the sky a mission set and
// never set back, fading textures never freed, all hold their stream entries;
// an element whose texture never comes waits for good) would hold the game
// there for good with nothing said. Each such wait lasts at most
// kScriptWaitBound of game time: past it one line names the change, what it
// waited for and each holder by the call and the script's place that made
// it; the holders are released, what no holder the game knows keeps is named
// as kept, and the change goes on. Main thread only.
#pragma once
#include <cstddef>

#include "script/ScriptWait.h"

// What a change waits for.
enum : int {
  OVERLAY_LEFT_STREAMS,   // the stream entries: elements in a layer or waiting, the fading textures, the caller's
  OVERLAY_LEFT_STREAMED,  // the elements of the streamed list
  OVERLAY_LEFT_WAITING,   // the elements waiting for their textures
};

struct OverlayLeftWait {
  DScriptWait wait;
  u8 waiting;  // a wait runs: it started in an earlier frame and has not ended
};

// A holder of stream entries that the caller owns and a script can leave
// (the game's sky): it says itself ("the sky a script set: world:changeskybox
// (place)") and answers whether it holds anything, and lets go.
struct OverlayLeftHolder {
  bool (*say)(void* user, char* out, size_t size);
  void (*release)(void* user);
  void* user;
};

// Whether the change waits on this frame: false once `gone`, which ends the
// wait, and false from the frame that passes the bound. Otherwise the frame's
// time is added. In the frame that passes the bound the line is said (naming
// `change`, "UTGame: the title"), the holders of the kind (OVERLAY_LEFT_...,
// and `more` with the stream entries) released, and, for the stream entries,
// those still held by nothing the game may let go named in a second line.
bool OverlayLeftWait_Holds(OverlayLeftWait* wait, float dt, bool gone, int left, const char* change,
                           const OverlayLeftHolder* more = nullptr);

// How a line names what a script made: "overlay:addrollerscore
// (global/scripts/globals.ds:176: in function 'f')", the place as
// DScriptMgr::RunningPlace gave it (none: the call alone).
void OverlayLeftWait_SayMade(const char* call, const char* place, char* out, size_t size);

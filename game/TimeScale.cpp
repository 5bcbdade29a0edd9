#include "game/TimeScale.h"

#include <cstdio>
#include <cstring>

#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

namespace {

char gSetAt[160] = "";   // the place of the script that set the scale; empty for a camera's note
float gSet = 1.0f;       // the value it gave
bool gHeldSaid = false;  // a hold of that value has been said

// "... 20 is faster than the world can step in a frame of 0.1 s; time runs
// 10 times as fast".
void SayHeld(char* out, size_t size, float dt) {
  std::snprintf(out, size, "%g is faster than the world can step in a frame of %g s; time runs %g times as fast",
                double(gSet), double(dt), double(HavokPhysics::kLongestFrame / dt));
}

// A scale is said once while its holds go on: at the script's place when it
// holds in the frame that sets it, else at the first frame it holds.
void SetFromScript(float value) {
  const bool saidBefore = gHeldSaid;
  TimeScale::SetDeltaMultiplier(value);
  DScriptMgr::RunningPlace(gSetAt, sizeof gSetAt);
  for (size_t n = std::strlen(gSetAt); n > 0 && (gSetAt[n - 1] == ' ' || gSetAt[n - 1] == ':');) gSetAt[--n] = 0;
  gSet = value;
  const float dt = TimeScale::mvUnscaledDelta;
  if (!TimeScale::Holds(dt)) return;
  gHeldSaid = true;
  if (saidBefore) return;
  char held[160];
  SayHeld(held, sizeof held, dt);
  VM::Error("timescale_set - %s\n", held);
}

void DSet(int, int retSlot) {
  if (!VM::IsNumber(0))
    VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  else
    SetFromScript(VM::GetNumber(0));
  VM::ReturnNil(retSlot);
}

}  // namespace

void TimeScale::SetDeltaMultiplier(float value) {
  if (value == -1.0f)
    mvMultiplier = 0.0f;
  else if (value > 0.0f)
    mvMultiplier = value;
  else
    mvMultiplier = 1.0f;
  gSetAt[0] = 0;
  gHeldSaid = gHeldSaid && Holds(mvUnscaledDelta);
}

bool TimeScale::Holds(float dt) { return dt > 0.0f && dt * mvMultiplier > HavokPhysics::kLongestWholeFrame; }

float TimeScale::ScaledDelta(float dt) {
  mvUnscaledDelta = dt;
  if (!(dt > 0.0f)) return 0.0f;
  if (!Holds(dt)) return dt * mvMultiplier;
  if (!gHeldSaid && gSetAt[0]) {
    char held[160];
    SayHeld(held, sizeof held, dt);
    OSReport("timescale_set (%s) - %s\n", gSetAt, held);
    gHeldSaid = true;
  }
  return HavokPhysics::kLongestFrame;
}

void TimeScale::RegisterTarnikFunctions() { DScriptMgr::AddFunction("timescale_set", 1, DSet, nullptr, "|a"); }

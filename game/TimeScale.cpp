#include "game/TimeScale.h"

#include "script/ScriptMgr.h"
#include "script/VM.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

namespace {

// A scale past what the world steps is said at the script's place, once
// while it stays held.
void SetFromScript(float value) {
  const bool heldBefore = TimeScale::mvMultiplier == TimeScale::kMostMultiplier;
  if (TimeScale::SetDeltaMultiplier(value) && !heldBefore)
    VM::Error("timescale_set - %g is faster than the world can step; time runs %g times as fast\n", double(value),
              double(TimeScale::kMostMultiplier));
}

void DSet(int, int retSlot) {
  if (!VM::IsNumber(0))
    VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  else
    SetFromScript(VM::GetNumber(0));
  VM::ReturnNil(retSlot);
}

}  // namespace

bool TimeScale::SetDeltaMultiplier(float value) {
  const bool held = value > kMostMultiplier;
  if (value == -1.0f)
    mvMultiplier = 0.0f;
  else if (value > 0.0f)
    mvMultiplier = held ? kMostMultiplier : value;
  else
    mvMultiplier = 1.0f;
  return held;
}

void TimeScale::RegisterTarnikFunctions() { DScriptMgr::AddFunction("timescale_set", 1, DSet, nullptr, "|a"); }

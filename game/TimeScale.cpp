#include "game/TimeScale.h"

#include "script/ScriptMgr.h"
#include "script/VM.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

namespace {

void DSet(int, int retSlot) {
  if (!VM::IsNumber(0))
    VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  else
    TimeScale::SetDeltaMultiplier(VM::GetNumber(0));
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
}

void TimeScale::RegisterTarnikFunctions() { DScriptMgr::AddFunction("timescale_set", 1, DSet, nullptr, "|a"); }

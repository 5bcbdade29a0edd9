// The global script functions a goal's plan function calls to build its plan
// node by node, and the goal function calls to propose goals. Each acts on
// the NPC whose goals are running (AiNpc::spAiNpc); outside a goal update
// they build nothing and report. The constructors of moving nodes live in
// AiScriptMoveActions.cpp; the readers they share are here.
#pragma once
#include <climits>
#include <cstdint>

#include "ai/plan/ActionBase.h"
#include "script/VM.h"

class AiNpc;

namespace AiScriptActions {

// Registers the functions and the number globals; once, with the AI manager.
void SetupScriptFunctions();
// The moving nodes' share of SetupScriptFunctions.
void SetupMoveFunctions();

struct ScriptFunction {
  const char* name;
  int nargs;  // -1 for any number
  VM::NativeFn fn;
  intptr_t userdata = 0;       // what the function reads as its userdata
  const char* args = nullptr;  // the kinds of its arguments (see DScriptMgr::AddFunction)
};
void AddFunctions(const ScriptFunction* table, int count);

// Angles and turn rates that scripts give in degrees.
constexpr f32 DEG_TO_RAD = 0.017453292f;
// Arrival distance when none is given, squared.
constexpr f32 DEFAULT_ARRIVAL_SQ = 4.0f;

// The NPC whose goals run; null, with a report naming the function, outside
// a goal update.
AiNpc* CurrentNpc(const char* function);
// The NPC's name for messages.
const char* NameOf(const AiNpc* npc);
// Appends to the NPC's plan; a null node (the pool was full) appends nothing.
void Append(AiNpc* npc, ActionBase* node);

// Argument readers: a slot past nargs reads as absent.
// A number, else def.
f32 Number(int nargs, int slot, f32 def);
// A whole number, def when absent or no number; one past lo..hi (the range
// of the field that keeps it) is said as a wrong argument and gives def.
s32 Int(int nargs, int slot, s32 def, s32 lo = INT_MIN, s32 hi = INT_MAX);
// The value's 32-bit payload: userdata as given, booleans 0 or 1; absent
// or nil is 0.
u32 Raw(int nargs, int slot);
// A switch (VMNativeArgs_Flag); absent is off.
bool Flag(int nargs, int slot);
// An identifier: userdata as given, a number truncated, else 0 (a number
// past 32 bits said as a wrong argument).
u32 Id(int nargs, int slot);
// A distance, squared once here; def is already squared.
f32 DistanceSq(int nargs, int slot, f32 defSq);

// Where a node should go or look: an entry, or a point.
struct Target {
  enum : u8 { NONE, ENTRY, POSITION };
  u8 kind = NONE;
  // Null for a handle gone stale: the entry has gone.
  AiWorldDbEntry* entry = nullptr;
  V_t position{};
};
// Userdata as an entry, a table as its "x", "y", "z"; anything else NONE.
Target ReadTarget(int nargs, int slot);
// The same; a NONE is reported with message, its %s the NPC's name.
Target ReadTargetOrReport(AiNpc* npc, int nargs, int slot, const char* message);

// The face node of "gen_face" and "macro_movetoface"; radians. Null for a
// target of kind NONE or a full pool.
ActionBase* NewFace(AiNpc* npc, const Target& target, f32 turnRate, f32 offset, u32 finish);

}  // namespace AiScriptActions

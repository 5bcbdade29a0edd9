// The script constructors of the nodes that move the NPC or set where it
// goes. Each reads and checks its arguments here and hands them to one
// builder per node; a builder answers null when the pool is full.
#include <climits>
#include <cstdint>
#include <iterator>

#include "ai/AiNpc.h"
#include "ai/plan/ActionDirectMoveTo.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/ActionSetPosHome.h"
#include "ai/plan/AiScriptActions.h"
#include "ai/plan/MovInteract.h"
#include "ai/plan/MovMoveTo.h"
#include "ai/plan/MovSetPos.h"
#include "script/ScriptMgr.h"

namespace AiScriptActions {
namespace {

// The values every "mov_moveto"-like constructor reads.
struct MoveToArgs {
  f32 speed;
  f32 arrivalSq;
  int side;
};

// The avoidance side a moving node keeps in a byte: 0 when absent, and one no
// byte holds said as a wrong argument (0 taken); a byte past 3 goes as given.
int Side(int nargs, int slot) { return Int(nargs, slot, 0, 0, UCHAR_MAX); }

// ---- Node builders ---------------------------------------------------------

// Stands in for a position or jump node whose entry had gone before the plan
// was built (its script handle was stale): it answers at once what that node
// answers for an entry that has gone, rather than taking a null entry for a
// fixed position at the origin.
class ActionEntryGone final : public ActionBase {
 public:
  ActionEntryGone(AiNpcVariables* vars, int result) : ActionBase(vars), mnResult(result) {}
  int Update() override { return mnResult; }

  int mnResult;
};

// Both forms of a node that takes an entry or a fixed position.
template <typename Node, typename... Rest>
ActionBase* NewAtTarget(AiNpc* npc, const Target& target, Rest... rest) {
  if (target.kind == Target::ENTRY) return ActionMemPool::New<Node>(&npc->mVars, target.entry, rest...);
  return ActionMemPool::New<Node>(&npc->mVars, &target.position, rest...);
}

ActionBase* NewMacroMove(AiNpc* npc, const MoveToArgs& a) {
  return ActionMemPool::New<MovMoveTo>(&npc->mVars, a.speed, 0.5f, a.arrivalSq, a.side);
}
ActionBase* NewInteract(AiNpc* npc, u32 container) {
  return ActionMemPool::New<MovInteract>(&npc->mVars, int(container));
}
ActionBase* NewMoveTo(AiNpc* npc, const MoveToArgs& a) {
  return ActionMemPool::New<MovMoveTo>(&npc->mVars, a.speed, 0.5f, a.arrivalSq, a.side);
}
ActionBase* NewMoveToFlexible(AiNpc* npc, const MoveToArgs& a) {
  return ActionMemPool::New<MovMoveToFlexible>(&npc->mVars, a.speed, 0.5f, a.arrivalSq, a.side);
}
ActionBase* NewRunAwayTo(AiNpc* npc, f32 minSpeed, f32 nearDist, f32 farDist, f32 arrivalSq, int side) {
  return ActionMemPool::New<MovRunAwayTo>(&npc->mVars, minSpeed, nearDist, farDist, 1.0f, arrivalSq, side);
}
ActionBase* NewDirectMoveTo(AiNpc* npc, const MoveToArgs& a) {
  return ActionMemPool::New<ActionDirectMoveTo>(&npc->mVars, a.speed, 1.0f, a.arrivalSq);
}
// An entry that has gone leaves the position node aborted and the jump
// unstarted.
ActionBase* NewSetPos(AiNpc* npc, const Target& target) {
  if (target.kind == Target::ENTRY && !target.entry) return ActionMemPool::New<ActionEntryGone>(&npc->mVars, 4);
  return NewAtTarget<MovSetPos>(npc, target);
}
ActionBase* NewSetPosBackOff(AiNpc* npc, AiWorldDbEntry* entry, f32 distance) {
  return ActionMemPool::New<MovSetPosBackOff>(&npc->mVars, entry, distance);
}
// The node keeps only 16 bits of the mode, so it is kept as on or off.
ActionBase* NewSetPosClosest(AiNpc* npc, const Target& target, u32 mode) {
  return NewAtTarget<MovSetPosClosest>(npc, target, mode != 0 ? 1 : 0);
}
ActionBase* NewSetPosHome(AiNpc* npc) { return ActionMemPool::New<ActionSetPosHome>(&npc->mVars); }
ActionBase* NewSetPosInteract(AiNpc* npc, u32 container) {
  return ActionMemPool::New<MovSetPosInteract>(&npc->mVars, int(container));
}
// The body never reads the jump mode; its bits pass through as they came.
ActionBase* NewJumpTo(AiNpc* npc, const Target& target, u32 mode, f32 height, f32 waitAfter) {
  if (target.kind == Target::ENTRY && !target.entry) return ActionMemPool::New<ActionEntryGone>(&npc->mVars, 2);
  return NewAtTarget<MovJumpTo>(npc, target, int(mode), height, waitAfter);
}

// ---- Constructors ------------------------------------------------------------

// Speed, side and arrival from "mov_moveto"(speed, side, arrival); false, with
// the report, when the count leaves no speed to read.
bool ReadMoveTo(AiNpc* npc, int nargs, MoveToArgs* out) {
  if (nargs < 1 || nargs > 3) {
    VM::Error("AiBackupMgr::GetMoveToParameters Ai[%s] -> ERROR: wrong number of arguments!\n", NameOf(npc));
    return false;
  }
  *out = {Number(nargs, 0, 0.0f), DistanceSq(nargs, 2, DEFAULT_ARRIVAL_SQ), Side(nargs, 1)};
  return true;
}

void DMacroMoveToFace(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("DMacroMoveToFace");
  if (!npc) return;
  if (nargs != 5) {
    VM::Error("AiBackupMgr::DMacroMoveToFace Ai[%s] -> ERROR: wrong number of arguments!\n", NameOf(npc));
    return;
  }
  const MoveToArgs move{Number(nargs, 0, 0.0f), DistanceSq(nargs, 2, DEFAULT_ARRIVAL_SQ), Side(nargs, 4)};
  const Target target = ReadTarget(nargs, 3);
  if (target.kind == Target::NONE) return;
  ActionBase* moveNode = NewMacroMove(npc, move);
  if (!moveNode) return;
  // The face turns at the speed given for the move.
  ActionBase* faceNode = NewFace(npc, target, move.speed, 0.0f, 0);
  ActionBase* macro = faceNode ? ActionMemPool::New<MacroMoveToFace>(&npc->mVars, moveNode, faceNode) : nullptr;
  if (!macro) {
    ActionMemPool::DeleteAction(moveNode);
    ActionMemPool::DeleteAction(faceNode);
    return;
  }
  Append(npc, macro);
}

void DInteract(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("Interact")) Append(npc, NewInteract(npc, Id(nargs, 0)));
}

// "mov_moveto", "mov_movetoflexible" and "mov_directmoveto": the function's
// userdata picks the builder.
ActionBase* (*const kMoveToBuilders[])(AiNpc*, const MoveToArgs&) = {NewMoveTo, NewMoveToFlexible, NewDirectMoveTo};

void DMoveTo(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("MoveTo");
  MoveToArgs a;
  const auto builder = kMoveToBuilders[reinterpret_cast<intptr_t>(VM::GetCurrentFunctionUserdata())];
  if (npc && ReadMoveTo(npc, nargs, &a)) Append(npc, builder(npc, a));
}

void DRunAwayTo(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("RunAwayTo");
  if (!npc) return;
  // Any other count takes every default, without a word.
  const int n = nargs <= 5 ? nargs : 0;
  Append(npc, NewRunAwayTo(npc, Number(n, 0, 0.3f), Number(n, 1, 5.0f), Number(n, 2, 20.0f),
                           DistanceSq(n, 4, DEFAULT_ARRIVAL_SQ), Side(n, 3)));
}

void DSetPos(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("SetPos");
  const Target target = ReadTarget(nargs, 0);
  if (npc && target.kind != Target::NONE) Append(npc, NewSetPos(npc, target));
}

void DSetPosBackOff(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("SetPosBackOff");
  const Target target = ReadTarget(nargs, 0);
  if (npc && target.kind == Target::ENTRY) Append(npc, NewSetPosBackOff(npc, target.entry, Number(nargs, 1, 10.0f)));
}

void DSetPosClosest(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("SetPosClosest");
  if (!npc) return;
  const Target target =
      ReadTargetOrReport(npc, nargs, 0, "AiScriptActions::SetPosClosest Ai[%s] -> ERROR: No entity or position set!\n");
  if (target.kind != Target::NONE) Append(npc, NewSetPosClosest(npc, target, Flag(nargs, 1) ? 1 : 0));
}

void DSetPosHome(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("SetPosHome")) Append(npc, NewSetPosHome(npc));
}

void DSetPosInteract(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("SetPosInteract")) Append(npc, NewSetPosInteract(npc, Id(nargs, 0)));
}

void DJumpTo(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("JumpTo");
  const Target target = ReadTarget(nargs, 0);
  if (npc && target.kind != Target::NONE)
    Append(npc, NewJumpTo(npc, target, Raw(nargs, 1), Number(nargs, 2, 0.0f), Number(nargs, 3, 0.0f)));
}

const ScriptFunction kMoveFunctions[] = {
    {"macro_movetoface", -1, DMacroMoveToFace, 0, "|aaaa;nan[ut]n"},
    {"mov_interact", 1, DInteract, 0, "[un]"},
    {"mov_moveto", -1, DMoveTo, 0, ";n|nn"},
    {"mov_movetoflexible", -1, DMoveTo, 1, ";n|nn"},
    {"mov_runawayto", -1, DRunAwayTo, 0, "|nnnnn"},
    {"mov_directmoveto", -1, DMoveTo, 2, ";n|an"},
    {"mov_setpos", 1, DSetPos, 0, "[ut]"},
    {"mov_setposbackoff", -1, DSetPosBackOff, 0, "u|n"},
    {"mov_setposclosest", -1, DSetPosClosest, 0, "a|a"},
    {"mov_setposhome", 0, DSetPosHome, 0, ""},
    {"mov_setposinteract", 1, DSetPosInteract, 0, "[un]"},
    {"mov_jumpto", 4, DJumpTo, 0, "[ut]|ann"},
};

}  // namespace

void SetupMoveFunctions() { AddFunctions(kMoveFunctions, int(std::size(kMoveFunctions))); }

}  // namespace AiScriptActions

// The script constructors of the nodes that move the NPC or set where it
// goes. Each reads and checks its arguments here and hands them to one
// builder per node; a builder answers null while its node does not exist.
#include <cstdint>
#include <iterator>

#include "ai/AiNpc.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/AiScriptActions.h"
#include "core/LeastForm.h"
#include "script/ScriptMgr.h"

namespace AiScriptActions {
namespace {

// The values every "mov_moveto"-like constructor reads.
struct MoveToArgs {
  f32 speed;
  f32 arrivalSq;
  int side;
};

// ---- Node builders ---------------------------------------------------------

ActionBase* NewMacroMove(AiNpc*, const MoveToArgs&) {
  LEAST_FORM("macro_movetoface node");  // MovMoveTo(speed, 0.5, arrivalSq, side)
  return nullptr;
}
ActionBase* NewInteract(AiNpc*, u32) {
  LEAST_FORM("mov_interact node");  // MovInteract(container)
  return nullptr;
}
ActionBase* NewMoveTo(AiNpc*, const MoveToArgs&) {
  LEAST_FORM("mov_moveto node");  // MovMoveTo(speed, 0.5, arrivalSq, side)
  return nullptr;
}
ActionBase* NewMoveToFlexible(AiNpc*, const MoveToArgs&) {
  LEAST_FORM("mov_movetoflexible node");  // MovMoveToFlexible(speed, 0.5, arrivalSq, side)
  return nullptr;
}
ActionBase* NewRunAwayTo(AiNpc*, f32, f32, f32, f32, int) {
  LEAST_FORM("mov_runawayto node");  // MovRunAwayTo(minSpeed, near, far, 1.0, arrivalSq, side)
  return nullptr;
}
ActionBase* NewDirectMoveTo(AiNpc*, const MoveToArgs&) {
  LEAST_FORM("mov_directmoveto node");  // ActionDirectMoveTo(speed, 1.0, arrivalSq)
  return nullptr;
}
ActionBase* NewSetPos(AiNpc*, const Target&) {
  LEAST_FORM("mov_setpos node");  // MovSetPos(target)
  return nullptr;
}
ActionBase* NewSetPosBackOff(AiNpc*, AiWorldDbEntry*, f32) {
  LEAST_FORM("mov_setposbackoff node");  // MovSetPosBackOff(entry, distance)
  return nullptr;
}
ActionBase* NewSetPosClosest(AiNpc*, const Target&, u32) {
  LEAST_FORM("mov_setposclosest node");  // MovSetPosClosest(target, mode)
  return nullptr;
}
ActionBase* NewSetPosHome(AiNpc*) {
  LEAST_FORM("mov_setposhome node");  // ActionSetPosHome
  return nullptr;
}
ActionBase* NewSetPosInteract(AiNpc*, u32) {
  LEAST_FORM("mov_setposinteract node");  // MovSetPosInteract(container)
  return nullptr;
}
ActionBase* NewJumpTo(AiNpc*, const Target&, u32, f32, f32) {
  LEAST_FORM("mov_jumpto node");  // MovJumpTo(target, mode, height, waitAfter)
  return nullptr;
}

// ---- Constructors ------------------------------------------------------------

// Speed, side and arrival from "mov_moveto"(speed, side, arrival); false, with
// the report, when the count leaves no speed to read.
bool ReadMoveTo(AiNpc* npc, int nargs, MoveToArgs* out) {
  if (nargs < 1 || nargs > 3) {
    VM::Error("AiBackupMgr::GetMoveToParameters Ai[%s] -> ERROR: wrong number of arguments!\n", NameOf(npc));
    return false;
  }
  *out = {Number(nargs, 0, 0.0f), DistanceSq(nargs, 2, DEFAULT_ARRIVAL_SQ), int(Number(nargs, 1, 0.0f))};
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
  const MoveToArgs move{Number(nargs, 0, 0.0f), DistanceSq(nargs, 2, DEFAULT_ARRIVAL_SQ), int(Number(nargs, 4, 0.0f))};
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
                           DistanceSq(n, 4, DEFAULT_ARRIVAL_SQ), int(Number(n, 3, 0.0f))));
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
  if (target.kind != Target::NONE) Append(npc, NewSetPosClosest(npc, target, Raw(nargs, 1)));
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
    {"macro_movetoface", -1, DMacroMoveToFace},
    {"mov_interact", 1, DInteract},
    {"mov_moveto", -1, DMoveTo, 0},
    {"mov_movetoflexible", -1, DMoveTo, 1},
    {"mov_runawayto", -1, DRunAwayTo},
    {"mov_directmoveto", -1, DMoveTo, 2},
    {"mov_setpos", 1, DSetPos},
    {"mov_setposbackoff", -1, DSetPosBackOff},
    {"mov_setposclosest", -1, DSetPosClosest},
    {"mov_setposhome", 0, DSetPosHome},
    {"mov_setposinteract", 1, DSetPosInteract},
    {"mov_jumpto", 4, DJumpTo},
};

}  // namespace

void SetupMoveFunctions() { AddFunctions(kMoveFunctions, int(std::size(kMoveFunctions))); }

}  // namespace AiScriptActions

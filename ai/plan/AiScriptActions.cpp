#include "ai/plan/AiScriptActions.h"

#include <climits>
#include <cstdint>
#include <iterator>

#include "ai/AiNpc.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActThrowAt.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/ActionPlayAnimation.h"
#include "ai/plan/GenFace.h"
#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "core/ReverseCrc32Mgr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace AiScriptActions {

AiNpc* CurrentNpc(const char* function) {
  AiNpc* npc = AiNpc::spAiNpc;
  if (!npc) VM::Error("AiScriptActions::%s -> ERROR: No ai is running its goals, nothing built!\n", function);
  return npc;
}

const char* NameOf(const AiNpc* npc) {
  return Ostvale::ReverseCrc32MgrSingleton::Instance()->Get(Ostvale::Crc32(int(npc->mnNameCrc)));
}

void Append(AiNpc* npc, ActionBase* node) { npc->mGoals.mPlan.AddAction(node); }

f32 Number(int nargs, int slot, f32 def) { return slot < nargs && VM::IsNumber(slot) ? VM::GetNumber(slot) : def; }

s32 Int(int nargs, int slot, s32 def, s32 lo, s32 hi) {
  s32 n = def;
  if (slot < nargs && VM::IsNumber(slot) && !VMNativeArgs_Int(slot, &n, lo, hi)) return def;
  return n;
}

u32 Raw(int nargs, int slot) {
  if (slot >= nargs || VM::GetStack(slot)->type == VM::TYPE_NIL) return 0;
  return VM::GetUserdata(slot);
}

bool Flag(int nargs, int slot) { return slot < nargs && VMNativeArgs_Flag(slot); }

u32 Id(int nargs, int slot) {
  if (slot >= nargs) return 0;
  if (VM::IsUserdata(slot)) return VM::GetUserdata(slot);
  s64 id = 0;
  return VM::IsNumber(slot) && VMNativeArgs_Whole(VM::GetStack(slot), INT_MIN, UINT32_MAX, &id) ? u32(id) : 0;
}

f32 DistanceSq(int nargs, int slot, f32 defSq) {
  if (slot >= nargs || !VM::IsNumber(slot)) return defSq;
  const f32 d = VM::GetNumber(slot);
  return d * d;
}

Target ReadTarget(int nargs, int slot) {
  Target t;
  if (slot >= nargs) return t;
  if (VM::IsUserdata(slot)) {
    t.kind = Target::ENTRY;
    t.entry = AiWorldDbEntry::FromHandle(VM::GetUserdata(slot));
  } else if (VM::IsTable(slot)) {
    const VM::VMObject* table = VM::GetTable(slot);
    if (!table) return t;
    t.kind = Target::POSITION;
    DScriptMgr::Table2PosAngle(table, &t.position, nullptr);
  }
  return t;
}

Target ReadTargetOrReport(AiNpc* npc, int nargs, int slot, const char* message) {
  const Target t = ReadTarget(nargs, slot);
  if (t.kind == Target::NONE) VM::Error(message, NameOf(npc));
  return t;
}

ActionBase* NewFace(AiNpc* npc, const Target& target, f32 turnRate, f32 offset, u32 finish) {
  switch (target.kind) {
    case Target::ENTRY:
      return ActionMemPool::New<GenFace>(&npc->mVars, target.entry, turnRate, offset, finish);
    case Target::POSITION:
      return ActionMemPool::New<GenFace>(&npc->mVars, &target.position, turnRate, offset);
    default:
      return nullptr;
  }
}

namespace {

// The userdata words that pick the order of "mov_playanimations".
const u32 kOrderSequential = Ostvale::Crc32("sequential").GetValue();
const u32 kOrderRandom = Ostvale::Crc32("random").GetValue();

constexpr f32 kDefaultTurnRate = 5.0f;  // radians per second

void DIdle(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("Idle"))
    Append(npc, ActionMemPool::New<ActionPlayAnimation>(&npc->mVars, 0u, 0u, 0u, 1, 0));
}

void DPlayAnimation(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("PlayAnimation");
  if (!npc) return;
  // Every value has a default, so a wrong count still plays what it can read.
  if (nargs == 2 || nargs > 5)
    VM::Error("AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n", NameOf(npc));
  const u32 anim = Id(nargs, 0);
  const bool inOut = nargs >= 3;
  const u32 animIn = inOut ? Id(nargs, 1) : 0, animOut = inOut ? Id(nargs, 2) : 0;
  const int loops = Int(nargs, 3, 1);
  const int restart = 4 < nargs && VM::IsBool(4) ? VM::GetBool(4) : 0;
  Append(npc, ActionMemPool::New<ActionPlayAnimation>(&npc->mVars, anim, animIn, animOut, loops, restart));
}

void DPlayAnimations(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("PlayAnimations");
  if (!npc) return;
  if (nargs != 4) {
    VM::Error("AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n", NameOf(npc));
    return;
  }
  int order = ActionPlayAnimation::ORDER_SEQUENTIAL;
  const u32 word = VM::IsUserdata(1) ? VM::GetUserdata(1) : 0;
  if (word == kOrderRandom) {
    order = ActionPlayAnimation::ORDER_RANDOM;
  } else if (word != kOrderSequential) {
    VM::Error(
        "AiScriptActions::PlayAnimation Ai[%s] -> ERROR: 2nd argument isn't a recoginzed userdata put 'sequential' "
        "or 'random' here! (%s; they play in sequence)\n",
        NameOf(npc), NamesGiven_Show(word).text);
  }
  // The table has no default: without one there is nothing to play.
  VM::VMObject* table = VM::IsTable(0) ? VM::GetTable(0) : nullptr;
  if (!table) return;
  const int rounds = Int(nargs, 2, 0);
  const int restart = VM::IsBool(3) ? VM::GetBool(3) : 0;
  Append(npc, ActionMemPool::New<ActionPlayAnimation>(&npc->mVars, table, order, rounds, restart));
}

// "mov_creategoal" and "act_creategoal".
void DCreateGoal(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("CreateGoal");
  if (!npc) return;
  VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 2, "mov_creategoal");
  AiGoal* goal = npc->mGoals.AddGoal(Int(nargs, 0, 0), Number(nargs, 1, 0.0f), function);
  // Append takes a lock per entry and ignores gone ones and those past the
  // goal's room.
  for (int slot = 3; goal && slot < nargs; ++slot)
    goal->Append(VM::IsUserdata(slot) ? AiWorldDbEntry::FromHandle(VM::GetUserdata(slot)) : nullptr);
}

void DFaceFront(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("FaceFront")) Append(npc, ActionMemPool::New<ActionFaceFront>(&npc->mVars));
}

void DThrow(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("DThrow");
  if (!npc) return;
  const Target target = ReadTargetOrReport(
      npc, nargs, 0, "AiScriptActions::DThrow Ai[%s] -> ERROR: 1st argument isn't a table nor an object!\n");
  if (target.kind == Target::NONE) return;
  // An entry gone before the throw is built leaves nothing to throw at; the
  // node would be done at once.
  if (target.kind == Target::ENTRY && !target.entry) return;
  const V_t* at = target.kind == Target::POSITION ? &target.position : nullptr;
  Append(npc, ActionMemPool::New<ActThrowAt>(&npc->mVars, target.entry, at, Number(nargs, 1, 0.0f),
                                             Number(nargs, 2, 0.0f), Number(nargs, 3, 0.0f), Number(nargs, 4, 0.0f),
                                             Number(nargs, 5, 0.0f), Number(nargs, 6, 0.0f)));
}

void DFace(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("Face");
  if (!npc) return;
  // The target has no default: a wrong count builds nothing.
  if (nargs < 1 || nargs > 4) {
    VM::Error("AiBackupMgr::Face Ai[%s] -> ERROR: wrong number of arguments!\n", NameOf(npc));
    return;
  }
  const f32 turnRate = Number(nargs, 1, kDefaultTurnRate / DEG_TO_RAD) * DEG_TO_RAD;
  const f32 offset = Number(nargs, 2, 0.0f) * DEG_TO_RAD;
  const u32 finish = Flag(nargs, 3) ? 1 : 0;
  if (VM::IsNumber(0)) {
    Append(npc, ActionMemPool::New<GenFace>(&npc->mVars, VM::GetNumber(0) * DEG_TO_RAD, turnRate, offset));
    return;
  }
  const Target target = ReadTargetOrReport(
      npc, nargs, 0, "AiScriptActions::Face Ai[%s] -> ERROR: First argument isn't an object, position or a number!\n");
  if (target.kind == Target::NONE) return;
  Append(npc, NewFace(npc, target, turnRate, offset, finish));
}

void DIgnoreAvoidance(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("IgnoreAvoidance"))
    Append(npc, ActionMemPool::New<GenIgnoreAvoidance>(&npc->mVars, Flag(nargs, 0) ? 1 : 0));
}

void DLookAround(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  // The node turns its angles into radians when it starts.
  if (AiNpc* npc = CurrentNpc("LookAround"))
    Append(npc, ActionMemPool::New<ActionLookAround>(&npc->mVars, Number(nargs, 0, 0.0f), Number(nargs, 1, 0.0f),
                                                     Number(nargs, 2, 0.0f)));
}

void DReevaluateGoals(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("ReevaluateGoals")) Append(npc, ActionMemPool::New<GenReevaluateGoals>(&npc->mVars, npc));
}

void DRestartPlan(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("RestartPlan"))
    Append(npc, ActionMemPool::New<ActionRestartPlan>(&npc->mVars, Int(nargs, 0, 0, SHRT_MIN, SHRT_MAX)));
}

void DSetMood(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("SetMood");
  // A forced mood stays until whoever forced it lets it go.
  if (!npc || (npc->mnAiFlags & AINPC_MOOD_FORCED)) return;
  Append(npc, ActionMemPool::New<ActionSetMood>(&npc->mVars, u32(Int(nargs, 0, 0))));
}

void DScriptCall(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = CurrentNpc("ScriptCall");
  if (!npc) return;
  VM::VMObject* function = DScriptMgr::HandedFunction(nargs, 0, "gen_scriptcall");
  Append(npc, ActionMemPool::New<GenScriptCall>(&npc->mVars, function));
}

void DPlayVO(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("PlayVO"))
    Append(npc, ActionMemPool::New<GenPlayVO>(&npc->mVars, Id(nargs, 0), Flag(nargs, 1) ? 1 : 0));
}

void DWait(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = CurrentNpc("Wait")) Append(npc, ActionMemPool::New<ActionWait>(&npc->mVars, Number(nargs, 0, 0.0f)));
}

const ScriptFunction kActionFunctions[] = {
    {"mov_idle", 0, DIdle, 0, ""},
    {"mov_playanimation", -1, DPlayAnimation, 0, "|aaaaa"},
    {"mov_playanimations", -1, DPlayAnimations, 0, "|aaa;tan[bn]"},
    {"mov_creategoal", -1, DCreateGoal, 0, "anf*"},
    {"act_facefront", 0, DFaceFront, 0, ""},
    {"act_throw", 7, DThrow, 0, "annnnnn"},
    {"act_creategoal", -1, DCreateGoal, 0, "anf*"},
    {"gen_face", -1, DFace, 0, "|anna"},
    {"gen_ignoreavoidance", 1, DIgnoreAvoidance, 0, "a"},
    {"gen_lookaround", 3, DLookAround, 0, "nnn"},
    {"gen_reevaluategoals", 0, DReevaluateGoals, 0, ""},
    {"gen_restartplan", -1, DRestartPlan, 0, "|n"},
    {"gen_setmood", 1, DSetMood, 0, "n"},
    {"gen_scriptcall", 1, DScriptCall, 0, "f"},
    {"gen_playvo", 2, DPlayVO, 0, "[un]|a"},
    {"gen_wait", 1, DWait, 0, "n"},
};

void SetNumberGlobal(u32 id, f32 value) {
  VM::VarType v;
  VM::SetNumber(&v, value);
  VM::SetVar(id, &v);
}

const struct {
  const char* name;  // null: known by its identifier only
  u32 id;
  f32 value;
} kActionGlobals[] = {
    {"mood_default", 0, 0}, {"mood_cautious", 0, 1},  {"mood_afraid", 0, 2},    {"mood_aggressive", 0, 3},
    {"mood_shocked", 0, 4}, {"mood_alert", 0, 5},     {"mood_raining", 0, 6},   {"stand", 0, 0},
    {"crouch", 0, 1},       {nullptr, 0x4BE0C4D4, 0}, {nullptr, 0x6A64A2B4, 1}, {nullptr, 0x319FEBC8, 2},
};

}  // namespace

void AddFunctions(const ScriptFunction* table, int count) {
  for (int i = 0; i < count; ++i)
    DScriptMgr::AddFunction(table[i].name, table[i].nargs, table[i].fn, reinterpret_cast<void*>(table[i].userdata),
                            table[i].args);
}

void SetupScriptFunctions() {
  AddFunctions(kActionFunctions, int(std::size(kActionFunctions)));
  SetupMoveFunctions();
  for (const auto& g : kActionGlobals) SetNumberGlobal(g.name ? Ostvale::Crc32(g.name).GetValue() : g.id, g.value);
}

}  // namespace AiScriptActions

// The script classes of the leaf, the masker and the transition. Every
// method answers nil; misuse is reported through the script machine.
#include <cstdio>
#include <iterator>

#include "anim/AnimTableDesc.h"
#include "anim/AnimTree.h"
#include "core/ReverseCrc32Mgr.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "script/ScriptMgr.h"
#include "script/ScriptSites.h"

namespace {

constexpr u32 kBlendMaskType = 0xBCF06440;  // identifier of "characterblendmask"

// One table per class, shared by its nodes: GetTarnikClass passes the pointer's address to
// ClassTable, and AnimTree_ReleaseScriptClasses releases it.
VM::VMObject* gLeafClass = nullptr;
VM::VMObject* gMaskerClass = nullptr;
VM::VMObject* gTransitionClass = nullptr;

// Finds the object a method was called on. The cast relies on typeId alone, so T must be the class
// that identifier belongs to. A null result has already been reported, and the caller just
// returns.
template <typename T>
T* This(int retSlot, u32 typeId, const char* className, const char* method) {
  // Set before anything can fail, so an early return leaves nil; gettime and getduration then
  // overwrite it with a number.
  VM::ReturnNil(retSlot);
  auto* self = static_cast<T*>(TarnikObject::GetThis(int(typeId)));
  if (!self) TarnikObject::ReportMissing(className, method);
  return self;
}

AnimTreeSkelAnim* Leaf(int retSlot, const char* method) {
  return This<AnimTreeSkelAnim>(retSlot, ANIMTREESKELANIM_TYPE_ID, "AnimTreeSkelAnim", method);
}

// A slot past the arguments counts as nil here, so callers that accept nil also test nargs >= 2 to
// tell setanim(nil) from setanim().
bool IsNil(int nargs, int slot) { return slot >= nargs || VM::GetStack(slot)->type == VM::TYPE_NIL; }
bool IsUserdataArg(int nargs, int slot) { return slot < nargs && VM::IsUserdata(slot); }
bool IsBoolArg(int nargs, int slot) { return slot < nargs && VM::IsBool(slot); }
bool IsNumberArg(int nargs, int slot) { return slot < nargs && VM::IsNumber(slot); }

// The name a file or the script wrote; the identifier where neither is kept.
const char* NameOf(u32 id) {
  auto* names = Ostvale::ReverseCrc32MgrSingleton::Instance();
  if (const char* known = names->Find(Ostvale::Crc32(id))) return known;
  if (const char* quoted = ScriptSites_QuotedName(id)) return quoted;
  return names->Get(Ostvale::Crc32(id));
}

// The name reaches the method as userdata holding its identifier, not as a string. An unknown one
// is reported and the leaf keeps the animation it has, while an explicit nil clears it.
void DSetAnim(int nargs, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DSetAnim");
  if (!leaf) return;
  if (IsUserdataArg(nargs, 1)) {
    const u32 id = VM::GetUserdata(1);
    const SkelAnim* anim = DB_GetSkelAnim(id);
    if (!anim) {
      VM::Error("Error, couldn't find animation '%s'", NameOf(id));
      return;
    }
    leaf->SetAnim(anim);
  } else if (nargs >= 2 && IsNil(nargs, 1)) {
    leaf->SetAnim(nullptr);
  } else {
    VM::Error("Error, syntax is treeanim:setanim('animation_name'/nil)");
  }
}

// Touches one bit and leaves the rest: pausing a looping leaf takes flags from 0x2 to 0x3, and
// lifting the pause brings back 0x2.
void SetFlag(AnimTreeSkelAnim* leaf, u32 flag, bool on) {
  if (on)
    leaf->flags |= flag;
  else
    leaf->flags &= ~flag;
}

// Phase and speed are left as they are. Since SetAnim keeps the stopped flag, a paused leaf stays
// paused through a change of animation until setpause(false).
void DSetPause(int nargs, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DSetPause");
  if (!leaf) return;
  if (!IsBoolArg(nargs, 1)) return VM::Error("Error, syntax is treeanim:setpause(true/false)");
  SetFlag(leaf, ANIMLEAF_STOPPED, VM::GetBool(1) != 0);
}

void DSetLoop(int nargs, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DSetLoop");
  if (!leaf) return;
  if (!IsBoolArg(nargs, 1)) return VM::Error("Error, syntax is treeanim:setloop(true/false)");
  SetFlag(leaf, ANIMLEAF_LOOP, VM::GetBool(1) != 0);
}

void DSetSpeed(int nargs, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DSetSpeed");
  if (!leaf) return;
  if (!IsNumberArg(nargs, 1)) return VM::Error("Error, syntax is treeanim:setspeed(speed)");
  leaf->speed = VM::GetNumber(1);
}

// Stores the phase as given, with no range check. The end flag is not touched, whereas SetAnim
// clears it.
void DSetTime(int nargs, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DSetTime");
  if (!leaf) return;
  if (!IsNumberArg(nargs, 1)) return VM::Error("Error, syntax is treeanim:settime(time)");
  leaf->phase = VM::GetNumber(1);
}

void DGetTime(int, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DGetTime");
  if (leaf) VM::ReturnNumber(retSlot, leaf->phase);
}

void DGetDuration(int, int retSlot) {
  AnimTreeSkelAnim* leaf = Leaf(retSlot, "DGetDuration");
  if (leaf) VM::ReturnNumber(retSlot, leaf->GetDuration());
}

// An unknown mask is reported and the old one stays in force; only an explicit nil takes the mask
// away.
void DSetMask(int nargs, int retSlot) {
  auto* masker = This<AnimTreeMasker>(retSlot, ANIMTREEMASKER_TYPE_ID, "AnimTreeMasker", "DSetMask");
  if (!masker) return;
  if (IsUserdataArg(nargs, 1)) {
    const u32 id = VM::GetUserdata(1);
    auto* desc = static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(int(id), int(kBlendMaskType)));
    if (!desc) {
      VM::Error("Error, couldn't find mask named '%s'", NameOf(id));
      return;
    }
    masker->SetMask(desc);
  } else if (nargs >= 2 && IsNil(nargs, 1)) {
    masker->SetMask(nullptr);
  } else {
    VM::Error("Error, syntax is masker:setmask('mask_name')");
  }
}

// The sign needs no check here, because StartTransition takes zero or less as a cut.
void DStart(int nargs, int retSlot) {
  auto* transition = This<AnimTreeTransition>(retSlot, ANIMTREETRANSITION_TYPE_ID, "AnimTreeTransition", "DStart");
  if (!transition) return;
  if (!IsNumberArg(nargs, 1)) return VM::Error("Error, syntax is transition:start(time)");
  transition->StartTransition(VM::GetNumber(1));
}

// The counts include slot 0: setanim reads its argument from slot 1 and lists 2, while gettime
// takes none and lists 1.
const DScriptMethod kLeafMethods[] = {
    {"setanim", 2, DSetAnim, nullptr, "a"},        {"setpause", 2, DSetPause, nullptr, "a"},
    {"setloop", 2, DSetLoop, nullptr, "a"},        {"setspeed", 2, DSetSpeed, nullptr, "a"},
    {"settime", 2, DSetTime, nullptr, "a"},        {"gettime", 1, DGetTime, nullptr, ""},
    {"getduration", 1, DGetDuration, nullptr, ""},
};
// This is the same class name that GetTarnikClass gives to ClassTable below, so change both
// together.
DSCRIPT_NATIVES("animtreeskelanim", kLeafMethods);
const DScriptMethod kMaskerMethods[] = {{"setmask", 2, DSetMask, nullptr, "a"}};
DSCRIPT_NATIVES("animtreemasker", kMaskerMethods);
const DScriptMethod kTransitionMethods[] = {{"start", 2, DStart, nullptr, "a"}};
DSCRIPT_NATIVES("animtreetransition", kTransitionMethods);

}  // namespace

VM::VMObject* AnimTreeSkelAnim::GetTarnikClass() {
  return DScriptMgr::ClassTable(&gLeafClass, "animtreeskelanim", kLeafMethods, int(std::size(kLeafMethods)));
}

VM::VMObject* AnimTreeMasker::GetTarnikClass() {
  return DScriptMgr::ClassTable(&gMaskerClass, "animtreemasker", kMaskerMethods, int(std::size(kMaskerMethods)));
}

VM::VMObject* AnimTreeTransition::GetTarnikClass() {
  return DScriptMgr::ClassTable(&gTransitionClass, "animtreetransition", kTransitionMethods,
                                int(std::size(kTransitionMethods)));
}

void AnimTree_ReleaseScriptClasses() {
  // The pointer of a new class belongs in this list too, or its table is not released with the
  // others.
  for (VM::VMObject** table : {&gLeafClass, &gMaskerClass, &gTransitionClass}) VM::ReleaseObject(table);
}

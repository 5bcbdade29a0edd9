// The "ai" script class: what scripts ask of an NPC and its body.
#include <climits>
#include <cmath>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiServices.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiVoManager.h"
#include "core/Crc32.h"
#include "core/NamesGiven.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "platform/TriggerMgr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

// Scripts work in degrees and the brain in radians; the natives convert at this border.
constexpr f32 kNpcRadToDeg = 57.2957763671875f;
constexpr f32 kNpcDegToRad = 0.0174532924f;
constexpr f32 kNpcPi = 3.14159274f;
constexpr f32 kNpcTwoPi = 6.28318548f;
constexpr int kAlertState = 10;
const char* const kNoPerson = "ERROR: Ai doesn't have a person\n";

// One class table serves all NPCs. GetTarnikClass makes it on first use and DestroyTarnikClass
// releases it.
VM::VMObject* gNpcClass = nullptr;

// Turns a name into the id form in which scripts pass names and tables are keyed, so the two can
// be compared as numbers.
u32 NpcId(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// The object the script called the method on. It can be null, so each native tests it before use.
AiNpc* NpcThis() { return static_cast<AiNpc*>(TarnikObject::GetThis(int(AiNpc::TYPE_ID))); }

// Into [-pi, pi] by one turn at most, as the headings scripts see are.
f32 NpcWrap(f32 a) {
  // 3.5 becomes about -2.783, while 10 becomes 3.717 and is still outside: callers must pass
  // angles less than a turn and a half from zero. Exactly pi or -pi is left as it is.
  if (a > kNpcPi) return a - kNpcTwoPi;
  if (a < -kNpcPi) return a + kNpcTwoPi;
  return a;
}

// The body, or null after the no-person report.
PersonSim* NpcBody(AiNpc* npc) {
  // The report does not end the native, so callers still have to test the result for null.
  if (!npc->mpPerson) VM::Error("%s", kNoPerson);
  return npc->mpPerson;
}

// A stored callback: a function replaces it (locked), anything else clears it.
void SetNpcCallback(VM::VMObject** slot, const VM::VarType* value) {
  // The slot owns one reference, so the old callback's is given back even when the new value is no
  // function and the slot ends up empty.
  if (*slot) VM::UnlockObject(*slot);
  *slot = nullptr;
  if (VM::IsFunction(value)) {
    *slot = VM::GetFunction(value);
    if (*slot) VM::LockObject(*slot);
  }
}

void DNpcRemove(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = NpcThis()) {
    // The mission is left at once, while the removal itself is put to the spatial manager as a
    // request; DDestroy calls AiRemove directly instead.
    npc->RemMission();
    AiSpatialMgr::AiRemoveRequest(npc);
  }
}

void DDestroy(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = NpcThis()) AiSpatialMgr::AiRemove(npc);
}

void DRemoveFromMission(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = NpcThis()) npc->RemMission();
}

void DForceUpdate(int, int retSlot) {
  VM::ReturnNil(retSlot);
  // Only a flag: the brain's next free update evaluates with force, which drops the current goal,
  // so even the same winner gets a new plan. While steering holds the goals the flag waits.
  if (AiNpc* npc = NpcThis()) npc->mnAiFlags |= AINPC_FORCE_UPDATE;
}

void DNpcChangeGoal(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  // The count includes the object in slot 0, so 3 means that both ids were given.
  if (!npc || nargs < 3 || !VM::IsUserdata(1) || !VM::IsUserdata(2)) return;
  // Init resets the goal manager. When a goal or plan function makes this call, the update running
  // it sees the reset count move and stops, and the new init function runs at the next update.
  npc->mGoals.Init(npc, int(VM::GetUserdata(1)), int(VM::GetUserdata(2)));
}

// A faction mask from a script: names are parsed; a number is taken by its
// value rather than its float bits (4 is the mask 0x4; out of a word's range,
// no bits); nil no bits; anything else by its raw word.
u32 NpcFactionMask(const VM::VarType* v) {
  if (v->type == VM::TYPE_STRING) {
    const char* text = VM::StringText(VM::ValueObject(v));
    return text ? u32(TriggerMgr::ParseCollisionFilterStr(text)) : 0;
  }
  if (VM::IsNumber(v)) {
    // 4 gives the mask 0x4, where its float bits would be 0x40800000; 4.7 also gives 0x4. Negative
    // numbers, NaN and 4294967296 upwards give 0, as converting them to u32 would be undefined.
    const f32 n = VM::GetNumber(v);
    return n >= 0 && n < 4294967296.0f ? u32(n) : 0;
  }
  return v->type == VM::TYPE_NIL ? 0 : v->payload;
}

// The perception's next update makes the changed faction live.
void NpcFaction(int which, bool add) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  const u32 mask = NpcFactionMask(VM::GetStack(1));
  // The wanted filter is read back, not the live one, so several calls before the perception's
  // next update add up. From 0x6, the mask 0x3 gives 0x7 when added and 0x4 when removed.
  // mnEnemyMask stays the class's own.
  const u32 was = npc->mWorldDb.GetWantedFilter(which);
  npc->mWorldDb.SetWantedFilter(which, add ? was | mask : was & ~mask);
}

void DNpcAddFriends(int, int) { NpcFaction(AiWorldDb::FILTER_FRIENDS, true); }
void DNpcAddEnemies(int, int) { NpcFaction(AiWorldDb::FILTER_ENEMIES, true); }
void DNpcAddNeutral(int, int) { NpcFaction(AiWorldDb::FILTER_NEUTRAL, true); }
void DNpcRemFriends(int, int) { NpcFaction(AiWorldDb::FILTER_FRIENDS, false); }
void DNpcRemEnemies(int, int) { NpcFaction(AiWorldDb::FILTER_ENEMIES, false); }
void DNpcRemNeutral(int, int) { NpcFaction(AiWorldDb::FILTER_NEUTRAL, false); }

void DSetDeathCB(int, int) {
  // A call with nil clears the callback. The new one serves from the next death on: Update queues
  // it only when it first handles the death.
  if (AiNpc* npc = NpcThis()) SetNpcCallback(&npc->mVars.mpDeathCB, VM::GetStack(1));
}

void DSetDeleteCB(int, int) {
  // Remove queues this callback with the NPC's table before it clears that table.
  if (AiNpc* npc = NpcThis()) SetNpcCallback(&npc->mVars.mpDeleteCB, VM::GetStack(1));
}

void DIsDead(int, int retSlot) {
  AiNpc* npc = NpcThis();
  // An NPC that is gone or has no body answers false, so false does not prove that it lives.
  TarnikObject_ReturnBool(retSlot, npc && npc->mpPerson && AiServices_Get().isDead(npc->mpPerson));
}

void DIsStuck(int, int retSlot) {
  AiNpc* npc = NpcThis();
  // Either flag is enough: blocked and stuck are told apart in the steering flags but not for
  // scripts.
  TarnikObject_ReturnBool(retSlot, npc && (npc->mVars.mnSteerFlags & (AISTEER_BLOCKED | AISTEER_STUCK)));
}

void DGetHomeAngle(int, int retSlot) {
  // Wrapped before the conversion, so a stored 4.712 radians reads as about -90 degrees, not 270.
  if (AiNpc* npc = NpcThis()) VM::ReturnNumber(retSlot, NpcWrap(npc->mVars.mfHomeHeading) * kNpcRadToDeg);
}

void DSetHomeAngle(int, int) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  const VM::VarType* arg = VM::GetStack(1);
  if (VM::IsNumber(arg)) {
    // 270 degrees is 4.712 radians and is stored as -1.571.
    npc->mVars.mfHomeHeading = NpcWrap(VM::GetNumber(arg) * kNpcDegToRad);
  } else if (VM::IsTable(arg)) {
    V_t pos;
    f32 heading = 0;
    // Only the table's heading is used; its position goes to a local and the home position stays.
    // The heading is not converted from degrees as the plain number is.
    DScriptMgr::Table2PosAngle(VM::GetTable(arg), &pos, &heading);
    npc->mVars.mfHomeHeading = NpcWrap(heading);
  } else {
    VM::Error("ERROR: no number or position table passed in!\n");
  }
}

void DHome2AngleDif(int, int retSlot) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  const f32 body = npc->mpPerson ? AiServices_Get().angle(npc->mpPerson) : 0;
  // Both headings are wrapped first, which keeps their difference within two pi, so the single
  // turn of the outer wrap is enough. Home at 170 and body at -170 degrees differ by 340, wrapped
  // to -20, and the answer is 20.
  VM::ReturnNumber(retSlot, std::fabs(NpcWrap(NpcWrap(npc->mVars.mfHomeHeading) - NpcWrap(body))) * kNpcRadToDeg);
}

void DGetHomePosition(int, int retSlot) {
  if (AiNpc* npc = NpcThis())
    VM::ReturnTable(
        retSlot, DScriptMgr::PosAngle2Table(&npc->mVars.mvHomePos, NpcWrap(npc->mVars.mfHomeHeading) * kNpcRadToDeg));
}

void DSetHomePosition(int, int) {
  AiNpc* npc = NpcThis();
  // The null heading asks for the position alone, so the home angle stays as it was.
  if (npc && VM::IsTable(1)) DScriptMgr::Table2PosAngle(VM::GetTable(1), &npc->mVars.mvHomePos, nullptr);
}

void DHome2PositionLen(int, int retSlot) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  const V_t* at = npc->GetPosition();
  const V_t& home = npc->mVars.mvHomePos;
  // Height counts too: an NPC straight above its home is not at distance 0.
  const f32 dx = at->x - home.x, dy = at->y - home.y, dz = at->z - home.z;
  VM::ReturnNumber(retSlot, std::sqrt(dx * dx + dy * dy + dz * dz));
}

void DSetPriority(int, int) {
  AiNpc* npc = NpcThis();
  s32 prio = 0;
  // The limit is what the u8 in mnPrio holds. The goal period is kept here, unlike with the
  // priority key of changeclass, so this call does not change how often goals are evaluated.
  if (npc && VM::IsNumber(1) && VMNativeArgs_Int(1, &prio, 0, UCHAR_MAX)) npc->SetPrio(prio, true);
}

// Forced: the body probes the ground itself and the brain neither follows
// the sectors nor applies its ground plane. A never-physical NPC has no
// ground to probe.
void DNpcSetForceRaycast(int, int) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  // Only a real boolean true switches it on; nil, a number or a missing argument switches it off.
  const bool on = VM::IsBool(1) && VM::GetAsBool(1) && !(npc->mnAiFlags & AINPC_NEVER_PHYSICAL);
  if (on)
    npc->mnAiFlags |= AINPC_FORCE_RAYCAST;
  else
    npc->mnAiFlags &= ~u32(AINPC_FORCE_RAYCAST);
  // The body is told in both cases, so its own setting follows the flag that Update reads.
  if (npc->mpPerson) AiServices_Get().setForceRaycast(npc->mpPerson, on);
}

void DIsForceRaycast(int, int retSlot) {
  AiNpc* npc = NpcThis();
  TarnikObject_ReturnBool(retSlot, npc && (npc->mnAiFlags & AINPC_FORCE_RAYCAST));
}

void DSetIgnoreAvoidance(int, int) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  // Both tests are needed: GetAsBool alone would let values that are not booleans through.
  // Anything but a boolean true clears the flag.
  if (VM::GetAsBool(1) && VM::IsBool(1))
    npc->mVars.mnSteerFlags |= AISTEER_IGNORE_AVOIDANCE;
  else
    npc->mVars.mnSteerFlags &= u16(~AISTEER_IGNORE_AVOIDANCE);
}

// True when an NPC that takes the body's group for an enemy stands within
// the radius. The radius stays a distance, fractions and all; the cells it
// reaches are a whole number made of it, so one no integer holds (infinite,
// NaN, past the range) is said at the script's place and answers nil.
void DNpcCheckAreaForEnemies(int, int retSlot) {
  s32 whole = 0;
  // The conversion only proves that an integer can hold the radius; its result is not used, and
  // the search below gets the number itself.
  if (VM::IsNumber(1) && !VMNativeArgs_Int(1, &whole)) {
    VM::ReturnNil(retSlot);
    return;
  }
  AiNpc* npc = NpcThis();
  // Stays false without an NPC, a body or a number, so these cases answer that no enemy is near.
  bool found = false;
  if (npc && npc->mpPerson && VM::IsNumber(1))
    found = !AiSpatialMgr::IsPositionClearOfEnemies(npc->GetPosition(), AiServices_Get().group(npc->mpPerson),
                                                    VM::GetNumber(1));
  TarnikObject_ReturnBool(retSlot, found);
}

void DPerson(int, int retSlot) {
  // Set first, so each early return leaves nil behind; a body's table replaces it.
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc) return;
  if (PersonSim* body = NpcBody(npc)) VM::ReturnTable(retSlot, AiServices_Get().table(body));
}

void DIsAlert(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc) return;
  // Without a body the answer is the nil from above, not false, and a report is made.
  if (PersonSim* body = NpcBody(npc)) TarnikObject_ReturnBool(retSlot, AiServices_Get().state(body) == kAlertState);
}

void DNpcBeam(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc) return;
  // The object counts as one argument, so 2 is the least for a call with a position.
  if (nargs < 2 || !VM::IsTable(1)) {
    VM::Error("ERROR: Syntax is ai:beam(position)\n");
    return;
  }
  PersonSim* body = NpcBody(npc);
  if (!body) return;
  V_t pos;
  f32 heading = 0;
  DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &heading);
  AiServices_Get().beam(body, &pos, heading, 1);
  // The body may have landed in another sector, or off the map.
  npc->ConnectToAreaMap(npc->GetPosition());
  // The stored edges belong to the place the body left, so they are found anew for the sector it
  // is in now.
  npc->UpdateMapAreaEdges(int(npc->mnSector));
}

void DPosition(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  // NpcBody is called for its report. GetPosition would fall back to the NPC's own point, but a
  // script gets nil instead of a position without a body.
  if (!npc || !NpcBody(npc)) return;
  VM::ReturnTable(retSlot, DScriptMgr::PosAngle2Table(npc->GetPosition(), 0));
}

void DAngle(int, int retSlot) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  // The body's angle, not the heading it is turning to, so the value can change from frame to
  // frame during a gradual turn.
  if (PersonSim* body = NpcBody(npc)) VM::ReturnNumber(retSlot, NpcWrap(AiServices_Get().angle(body)) * kNpcRadToDeg);
}

// The zone kind is the argument's payload, of whatever kind the script hands.
void DNpcInZone(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc) return;
  if (PersonSim* body = NpcBody(npc))
    TarnikObject_ReturnBool(retSlot, AiServices_Get().isInZone(body, int(VM::GetStack(1)->payload)));
}

// A mood forced by script outlasts the moods the action code sets.
void DNpcSetMood(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc) return;
  PersonSim* body = NpcBody(npc);
  s32 mood = 0;
  // Ignored without a report while a forced mood holds, until forcemood is called with something
  // that is no number.
  if (body && VM::IsNumber(1) && !(npc->mnAiFlags & AINPC_MOOD_FORCED) && VMNativeArgs_Int(1, &mood))
    AiServices_Get().setMood(body, mood);
}

void DNpcForceMood(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc) return;
  PersonSim* body = NpcBody(npc);
  if (!body) return;
  if (VM::IsNumber(1)) {
    s32 mood = 0;
    // A number that does not convert changes neither the mood nor the flag.
    if (!VMNativeArgs_Int(1, &mood)) return;
    AiServices_Get().setMood(body, mood);
    npc->mnAiFlags |= AINPC_MOOD_FORCED;
  } else {
    // Only the hold is lifted: the body keeps the mood it has until someone sets another.
    npc->mnAiFlags &= ~u32(AINPC_MOOD_FORCED);
  }
}

// The optional booleans after the name; one of another type reports its
// syntax and counts as false.
int NpcAttachFlag(int nargs, int slot, const char* syntax) {
  // Slot 0 is the object, so with two arguments slot 2 was not given; that is no error and means
  // false.
  if (nargs <= slot) return 0;
  if (VM::IsBool(slot)) return VM::GetBool(slot) != 0;
  VM::Error("%s", syntax);
  return 0;
}

void DNpcAttach(int nargs, int) {
  AiNpc* npc = NpcThis();
  if (!npc) return;
  if (nargs < 2 || !VM::IsUserdata(1)) {
    VM::Error("*** DAttach - Error, syntax is ai:attach('object_name') ***\n");
    return;
  }
  const u32 name = VM::GetUserdata(1);
  // A missing container is reported but does not return yet, so mistakes in the flags are reported
  // by the same call. The test further down then stops the attach.
  ComponentContainer* container = ComponentContainerMgr::FindContainer(int(name));
  if (!container)
    VM::Error(
        "*** DAttach - Error, Object %s not found. If this is a marker, make sure you assigned root|marker or other "
        "components to it.\n",
        NamesGiven_Show(name).text);
  const int useOrientation =
      NpcAttachFlag(nargs, 2, "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n");
  const int useVelocity = NpcAttachFlag(
      nargs, 3, "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***\n");
  if (!npc->mpPerson || !container) return;
  AiServices_Get().attach(npc->mpPerson, container, useOrientation, useVelocity);
  // Sent only when a fifth argument is there; otherwise the body's setting is left alone.
  if (nargs > 4) AiServices_Get().setExternalMatrix(npc->mpPerson, VMNativeArgs_Flag(4));
}

void DNpcDetach(int, int) {
  AiNpc* npc = NpcThis();
  if (npc && npc->mpPerson) AiServices_Get().detach(npc->mpPerson);
}

// Lines are keyed by where the NPC stands and voiced through its own lookup.
void DPlayVo(int nargs, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc || nargs < 2 || !VM::IsUserdata(1)) return;
  // Anything other than a function in slot 2 means no callback, and the line is still played.
  VM::VMObject* callback = nargs >= 3 && VM::IsFunction(VM::GetStack(2)) ? VM::GetFunction(2) : nullptr;
  const int extra = nargs >= 4 ? int(VMNativeArgs_Flag(3)) : 0;
  AiVoManager::Play(npc->GetPosition(), npc, npc->mVars.mpVoLookup, Ostvale::Crc32(int(VM::GetUserdata(1))), callback,
                    extra);
}

void DQueueVo(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc || !VM::IsUserdata(1)) return;
  // Takes no callback and passes 0 as the last argument, where DPlayVo passes what the script
  // gave.
  AiVoManager::QueuePlay(npc->GetPosition(), npc, npc->mVars.mpVoLookup, Ostvale::Crc32(int(VM::GetUserdata(1))), 0);
}

void DFlushVo(int, int retSlot) {
  VM::ReturnNil(retSlot);
  if (AiNpc* npc = NpcThis()) {
    // The queue is emptied before the stop, so no waiting line is left to follow the one that is
    // cut off. Both calls go by the NPC's position now.
    AiVoManager::FlushQueue(npc->GetPosition());
    AiVoManager::Stop(npc->GetPosition());
  }
}

// The body's own lookup, for lines the body speaks; the NPC's lookup stays.
void DNpcChangeVoLookup(int, int) {
  AiNpc* npc = NpcThis();
  if (!npc || !npc->mpPerson) return;
  const VM::VarType* v = VM::GetStack(1);
  // A value that is no function reaches the body as null.
  AiServices_Get().changeVoLookup(npc->mpPerson, VM::IsFunction(v) ? VM::GetFunction(v) : nullptr);
}

void DSetTargetAlpha(int, int) {
  AiNpc* npc = NpcThis();
  if (!npc || !VM::IsNumber(1)) return;
  // Nothing fades here: the flag makes Update move the body's alpha at the class's rate until it
  // meets this value and then drop the flag.
  npc->mfTargetAlpha = VM::GetNumber(1);
  npc->mnAiFlags |= AINPC_FADING;
}

// A key of the change table that is present and not nil.
const VM::VarType* NpcKey(VM::VMObject* table, const char* name) {
  // Callers treat a null as "leave this as it is", so a script names only what it wants changed,
  // and a nil cannot clear a callback through the change table.
  const VM::VarType* v = VM::GetTableVar(table, NpcId(name));
  return v && v->type != VM::TYPE_NIL ? v : nullptr;
}

void DChangeClass(int, int retSlot) {
  VM::ReturnNil(retSlot);
  AiNpc* npc = NpcThis();
  if (!npc || !VM::IsTable(1)) return;
  VM::VMObject* table = VM::GetTable(1);
  // Each key is optional and handled by itself: a wrong value in one does not keep the later ones
  // from being applied.
  if (const VM::VarType* v = NpcKey(table, "name")) {
    if (VM::IsUserdata(v)) {
      npc->mnNameCrc = VM::GetUserdata(v);
      // The blackboard and the body hold copies of the name, so all three change together.
      npc->mVars.mnName = npc->mnNameCrc;
      if (npc->mpPerson) AiServices_Get().setName(npc->mpPerson, int(npc->mnNameCrc));
    } else {
      VM::Error("Mission::DChangeClass - Error, table.name must be a userdata");
    }
  }
  // A value of another kind is passed over silently. A valid id restarts the goals as well,
  // because SetClass calls Init on the goal manager.
  if (const VM::VarType* v = NpcKey(table, "aiclass"))
    if (VM::IsUserdata(v)) npc->SetClass(VM::GetUserdata(v));
  if (const VM::VarType* v = NpcKey(table, "visionmode")) {
    if (!VM::IsUserdata(v)) {
      VM::Error("Mission::DAiCreateTable - Error, table.visionmode must be a userdata / crc32");
    } else {
      const u32 mode = VM::GetUserdata(v);
      // Normal is set before the mode is looked at, so an unknown mode ends as normal along with
      // its report and does not leave the old mode standing.
      npc->mnVisionMode = AINPC_VISION_NORMAL;
      if (mode == NpcId("mode_simplified"))
        npc->mnVisionMode = AINPC_VISION_SIMPLIFIED;
      else if (mode == NpcId("mode_sphere"))
        npc->mnVisionMode = AINPC_VISION_SPHERE;
      else if (mode != NpcId("mode_normal"))
        VM::Error(
            "Mission::DAiCreateTable - Error, table.visionmode unrecognized mode! (%s is none of "
            "'mode_normal', 'mode_simplified' and 'mode_sphere'; the vision is normal)",
            NamesGiven_Show(mode).text);
    }
  }
  if (const VM::VarType* v = NpcKey(table, "person"))
    if (npc->mpPerson && VM::IsUserdata(v)) AiServices_Get().changeDesc(npc->mpPerson, VM::GetUserdata(v));
  if (const VM::VarType* v = NpcKey(table, "animtable"); v && npc->mpPerson && VM::IsUserdata(v)) {
    const u32 id = VM::GetUserdata(v);
    // Id 0 is passed on without a lookup or a report. An unknown id is reported and still passed
    // on.
    if (id != 0 && !DescMgr::FindID(int(id), int(NpcId("animtable"))))
      VM::Error("ai:changeclass - no animation table %s is in a descriptor file read; the body moves by none\n",
                NamesGiven_Show(id).text);
    AiServices_Get().changeAnimTable(npc->mpPerson, int(id));
  }
  // Unlike in CreateTarnik, a value that is no function clears the held callback.
  if (const VM::VarType* v = NpcKey(table, "deathcb")) SetNpcCallback(&npc->mVars.mpDeathCB, v);
  if (const VM::VarType* v = NpcKey(table, "deletecb")) SetNpcCallback(&npc->mVars.mpDeleteCB, v);
  if (const VM::VarType* v = NpcKey(table, "volookup")) SetNpcCallback(&npc->mVars.mpVoLookup, v);
  // Here the goal period follows the priority: 2 sets 500 ms, for example. A number outside 0 to
  // 255 leaves both alone.
  if (const VM::VarType* v = NpcKey(table, "priority"))
    if (s32 prio = 0; VM::IsNumber(v) && VMNativeArgs_Int(v, &prio, 0, UCHAR_MAX)) npc->SetPrio(prio);
  // Set even when the table has none of the keys above.
  npc->mnMode = 4;
}

// In the class table's order. A method that reads a value for truth, takes
// its raw bits, or has its own words for what it cannot use takes any kind
// there; one whose "anything else" includes nothing takes a call without it.
const DScriptMethod kNpcMethods[] = {
    {"remove", 1, DNpcRemove, nullptr, ""},
    {"destroy", 1, DDestroy, nullptr, ""},
    {"removefrommission", 1, DRemoveFromMission, nullptr, ""},
    {"forceupdate", 1, DForceUpdate, nullptr, ""},
    {"changeclass", 2, DChangeClass, nullptr, "t"},
    {"changegoal", 3, DNpcChangeGoal, nullptr, "uu"},
    {"setdeathcb", 2, DSetDeathCB, nullptr, "|a"},
    {"setdeletecb", 2, DSetDeleteCB, nullptr, "|a"},
    {"addfactionfriends", 2, DNpcAddFriends, nullptr, "a"},
    {"addfactionenemies", 2, DNpcAddEnemies, nullptr, "a"},
    {"addfactionneutral", 2, DNpcAddNeutral, nullptr, "a"},
    {"remfactionfriends", 2, DNpcRemFriends, nullptr, "a"},
    {"remfactionenemies", 2, DNpcRemEnemies, nullptr, "a"},
    {"remfactionneutral", 2, DNpcRemNeutral, nullptr, "a"},
    {"isdead", 1, DIsDead, nullptr, ""},
    {"isstuck", 1, DIsStuck, nullptr, ""},
    {"gethomeangle", 1, DGetHomeAngle, nullptr, ""},
    {"sethomeangle", 2, DSetHomeAngle, nullptr, "|a"},
    {"home2angledif", 1, DHome2AngleDif, nullptr, ""},
    {"gethomeposition", 1, DGetHomePosition, nullptr, ""},
    {"sethomeposition", 2, DSetHomePosition, nullptr, "t"},
    {"home2positionlen", 1, DHome2PositionLen, nullptr, ""},
    {"setpriority", 2, DSetPriority, nullptr, "n"},
    {"setforceraycast", 2, DNpcSetForceRaycast, nullptr, "|a"},
    {"isforceraycast", 1, DIsForceRaycast, nullptr, ""},
    {"setignoreavoidance", 2, DSetIgnoreAvoidance, nullptr, "|a"},
    {"checkareaforenemies", 2, DNpcCheckAreaForEnemies, nullptr, "|a"},
    {"person", 1, DPerson, nullptr, ""},
    {"isalert", 1, DIsAlert, nullptr, ""},
    {"beam", 2, DNpcBeam, nullptr, "|a"},
    {"position", 1, DPosition, nullptr, ""},
    {"angle", 1, DAngle, nullptr, ""},
    {"inzone", 2, DNpcInZone, nullptr, "a"},
    {"setmood", 2, DNpcSetMood, nullptr, "n"},
    {"forcemood", 2, DNpcForceMood, nullptr, "|a"},
    {"attach", -1, DNpcAttach, nullptr, "|aaaa"},
    {"detach", 1, DNpcDetach, nullptr, ""},
    {"playvo", -1, DPlayVo, nullptr, "u|[fl]a"},
    {"queuevo", 2, DQueueVo, nullptr, "u"},
    {"flushvo", 1, DFlushVo, nullptr, ""},
    {"changevolookuptable", 2, DNpcChangeVoLookup, nullptr, "[fl]"},
    {"settargetalpha", 2, DSetTargetAlpha, nullptr, "n"},
};
// In the table above, the number counts the object too: setpriority takes one argument and has 2.
// The -1 entries, attach and playvo, test nargs themselves.
DSCRIPT_NATIVES("ai", kNpcMethods);

}  // namespace

void AiNpc::InitTarnikFields(VM::VMObject* table) {
  // The base class fills its own fields first; the table of held entries is then added to the same
  // object.
  TarnikObject::InitTarnikFields(table);
  VM::VMObject* entries = VM::NewTable(nullptr);
  // The NPC works without this table: Remove looks it up again and skips the unlocking when it is
  // not there.
  if (!entries) return;
  VM::VarType v;
  VM::SetTable(&v, entries);
  // Remove walks this table and unlocks each entry whose handle still finds one, so locks that
  // scripts took do not outlive the NPC.
  VM::SetTableVar(table, ENTRY_TABLE_KEY, &v);
}

// The base class is asked as well, so an NPC also passes where a script asks for the more general
// type.
bool AiNpc::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || TarnikObject::IsTarnikType(typeId); }

VM::VMObject* AiNpc::GetTarnikClass() {
  // Built on the first request and then shared. After DestroyTarnikClass the null pointer makes
  // the next request build a new one.
  if (!gNpcClass) gNpcClass = DScriptMgr::NewClassTable("ai", kNpcMethods, int(std::size(kNpcMethods)));
  return gNpcClass;
}

void AiNpc::DestroyTarnikClass() {
  // The reference is given back only while the script machine still has its objects; the pointer
  // is cleared in either case.
  if (gNpcClass && VM::maObjects) VM::UnlockObject(gNpcClass);
  gNpcClass = nullptr;
}

void AiNpc::SetPrio(int priority, bool keepPeriod) {
  // mnPrio holds 8 bits, so the script natives limit the value to 0 to 255 before they call this.
  mnPrio = u8(priority);
  if (keepPeriod) return;
  // Everything from 3 up gets the shortest period. 0 matches no case and keeps the period as it
  // is.
  if (priority >= 3)
    mnGoalPeriod = 100;
  else if (priority == 2)
    mnGoalPeriod = 500;
  else if (priority == 1)
    mnGoalPeriod = 1000;
}

void AiNpc::SetClass(u32 id) {
  const AiClassDesc* found = AiClassDesc_Find(id);
  if (!found) {
    VM::Error("AiNpc - Error, no aiclass %s: the class defaults stand in\n", NamesGiven_Show(id).text);
    found = AiClassDesc_Defaults();
  }
  mVars.mpAiClass = found;
  mnEnemyMask = found->enemiesFaction.get();
  // The old goals, plan and blacklist go, so a plan built for the old class does not run on. If
  // one of the goal manager's script calls led here, its update stops by the reset count.
  mGoals.Init(this, int(found->goalFunction.get()), int(found->goalInit.get()));
  mWorldDb.ChangeListener(found->range.get(), found->Friends(), found->Enemies(), found->Neutral());
}

/*
 * Gives the AI code a table of plain functions through which it reaches bodies, missions,
 * hotspots, interact points and the cutscene state without calling those classes itself. Most
 * entries forward to one method or field of a PersonSim; the rest add a rule, such as the lock
 * taken on binding or the answer when something is absent. An NPC's body typically goes through
 * getBody, bindAi, unbindAi and release. The functions that read or drive a body do not test it
 * for null, so the caller must hold a real one.
 */
#include "game/GameAiServices.h"

#include "ai/AiSpatialReader.h"
#include "anim/character/Character.h"
#include "city/CityMgr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/DescMgr.h"
#include "game/CutSceneInGameMgr.h"
#include "game/Mission.h"
#include "game/MissionMgr.h"
#include "game/types/HotspotComponent.h"
#include "game/types/InteractComponent.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimMgr.h"

namespace {

int IsDead(PersonSim* body) { return body->IsDead(); }
int IsOffScreen(PersonSim* body) { return body->TstFlag(PSF_CULLED) ? 1 : 0; }
int IsPhysical(PersonSim* body) { return body->TstFlag(PSF_PHYSICAL) ? 1 : 0; }
void SetPhysical(PersonSim* body, int on) { body->SetPhysical(on); }
float Alpha(PersonSim* body) { return body->GetAlpha(); }
void SetAlpha(PersonSim* body, float alpha) { body->SetAlpha(alpha); }
void SetName(PersonSim* body, int nameCrc) { body->SetName(nameCrc); }
// Points into the body itself, so it follows the body's movement and must not be kept longer than
// the body. Velocity, GroundNormal and PerceiveMatrix work the same way.
const V_t* Position(PersonSim* body) { return &body->mvPos; }

// With the manager gone there is nothing to hand the body back to, and the call does nothing.
void Release(PersonSim* body) {
  if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->ReleasePersonSim(body);
}

int CutscenePlaying() { return CutSceneInGameMgr::IsPlaying() ? 1 : 0; }
float Angle(PersonSim* body) { return body->mfAngle; }
int State(PersonSim* body) { return body->mnState; }
VM::VMObject* Table(PersonSim* body) { return body->GetTarnikTable(); }
void MissionLeave(Mission* mission, int nameCrc) { mission->ClrAiTable(nameCrc); }

// Enters the NPC's table in the mission's AI table under its name's CRC, the key that MissionLeave
// later clears. If either table is absent, nothing is entered.
void MissionJoin(Mission* mission, int nameCrc, VM::VMObject* table) {
  VM::VMObject* ai = mission->SubTable(Mission::TABLE_AI);
  if (!ai || !table) return;
  VM::VarType v;
  VM::SetTable(&v, table);
  VM::SetTableVar(ai, u32(nameCrc), &v);
}

void Beam(PersonSim* body, const V_t* pos, float heading, int resetState) { body->Beam(pos, heading, resetState); }
void SetCutsceneMode(PersonSim* body, int on) { body->SetCutsceneMode(on); }

// The direction is set to zero before the freeze, so the body is not frozen with its last walking
// direction still in place.
void Freeze(PersonSim* body, int on) {
  if (!on) {
    body->Unfreeze();
    return;
  }
  const V_t still{};
  body->SetMoveDirection(&still);
  body->Freeze();
}

// Action nodes.
int SetMoveDirection(PersonSim* body, const V_t* direction) { return body->SetMoveDirection(direction); }
const V_t* Velocity(PersonSim* body) { return &body->mvVelocity; }
float TargetAngle(PersonSim* body) { return body->mfTargetAngle; }
const V_t* GroundNormal(PersonSim* body) { return &body->mvGroundNormal; }
// Only sets or clears a flag on the body; the angle itself is not touched here.
void SetTurnToTarget(PersonSim* body, int on) {
  if (on)
    body->SetFlag(PSF_RENDER_TARGET_ANGLE);
  else
    body->ClrFlag(PSF_RENDER_TARGET_ANGLE);
}
int Mood(PersonSim* body) { return body->mnMood; }
void SetMood(PersonSim* body, int mood) { body->mnMood = mood; }
int PlayUserAnim(PersonSim* body, int anim, int animIn, int animOut, int loops, int restart, float blendRate) {
  return body->PlayUserAnim(anim, animIn, animOut, loops, restart, blendRate);
}
int CancelUserAnim(PersonSim* body) { return body->CancelUserAnim(); }
int UserAnim(PersonSim* body) { return body->mnUserAnim; }
int DoThrow(PersonSim* body, const V_t* target, float speed) { return body->DoThrow(target, speed); }
// A PersonSim is itself a TarnikObject, so this only changes the pointer's type for callers that
// know just the base.
TarnikObject* Speaker(PersonSim* body) { return body; }
// Perception.
enum { PERCEIVE_HEAD_MARKER = 131 };
void PerceiveBodyPosition(PersonSim* body, V_t* out) { body->GetBodyPosition(out); }
void PerceiveHeadPosition(PersonSim* body, V_t* out) { body->GetHeadPosition(out); }
const Mtx_t* PerceiveMatrix(PersonSim* body) { return &body->mMtx; }
// Null unless the body has a character at its most detailed level, 0. The caller has to be ready
// for that; the head position service does not have this condition.
const Mtx_t* PerceiveEyeMarker(PersonSim* body) {
  if (!body->mpCharacter || body->mpCharacter->mnLod > 0) return nullptr;
  return body->GetMarkerMtx(PERCEIVE_HEAD_MARKER);
}
int PerceivePlayerNumber(PersonSim* body) { return body->mnPlayerNumber; }
// Without a descriptor the group is 0, which a caller cannot tell from a record whose group is 0.
u32 PerceiveGroup(PersonSim* body) { return body->mpDesc ? body->mpDesc->group.get() : 0; }
// The reader that BindAi stored; null again after UnbindAi.
AiSpatialReader* PerceiveReader(PersonSim* body) { return body->mpAiReader; }
ComponentContainer* PerceiveContainer(PersonSim* body) { return body->mpBodyContainer; }
// The cast rests on the type id handed to GetThis, so the two must name the same class.
PersonSim* PerceiveBodyOfValue(const VM::VarType* value) {
  return static_cast<PersonSim*>(TarnikObject::GetThis(value, int(PERSONSIM_TYPE_ID)));
}
// The hotspot functions below expect the component found here. Null when the container has none,
// so test it before passing it on.
Component* PerceiveHotspotOf(ComponentContainer* container) {
  return container->GetComponentByType(int(HotspotComponent::TYPE_ID));
}
// An unchecked cast: a component of another type would be read as a hotspot.
HotspotComponent* PerceiveAsHotspot(Component* c) { return static_cast<HotspotComponent*>(c); }
const V_t* PerceiveHotspotPersonPos(Component* c) { return PerceiveAsHotspot(c)->GetPersonPos(); }
int PerceiveHotspotTstArea(Component* c, const V_t* p) { return PerceiveAsHotspot(c)->TstArea(p); }
// Free means switched on and not in use; a hotspot that is off counts as not free even when nobody
// uses it.
int PerceiveHotspotFree(Component* c) {
  return PerceiveAsHotspot(c)->IsOn() && !PerceiveAsHotspot(c)->IsInUse() ? 1 : 0;
}
float PerceiveHotspotInfluence(Component* c) { return PerceiveAsHotspot(c)->GetParams().influence.get(); }
// The "ai" script class's calls on the body.
// The forced ground ray cast: the body's own probe instead of the brain's
// ground plane.
void AiBodyForceRaycast(PersonSim* body, int on) {
  if (on) {
    body->SetFlag(PSF_RAYCAST_ENABLED);
    body->ClrFlag(PSF_GROUND_OVERRIDE);
  } else {
    body->ClrFlag(PSF_RAYCAST_ENABLED);
    body->SetFlag(PSF_GROUND_OVERRIDE);
  }
}
int AiBodyInZone(PersonSim* body, int zone) { return body->IsInZone(zone); }
void AiBodyVoLookup(PersonSim* body, VM::VMObject* lookup) { body->ChangeVOLookupTable(lookup); }
void AiBodyAttach(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity) {
  body->DoAttach(container, useOrientation, useVelocity, nullptr);
}
void AiBodyExternalMatrix(PersonSim* body, int on) {
  if (on)
    body->SetFlag(PSF_EXTERNAL_MATRIX);
  else
    body->ClrFlag(PSF_EXTERNAL_MATRIX);
}
void AiBodyDetach(PersonSim* body) { body->DoDetach(); }
// Bringing an NPC's body up, binding it and driving it on the ground.
PersonSim* GetBody(int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable,
                   int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup, TarnikObject* owner) {
  PersonSimMgr* mgr = PersonSimMgr::mpMgr;
  if (!mgr) return nullptr;
  PersonSimMgr::PersonSimCreateParams p;
  p.Init(pool, person, character, animTable, texIndex, 0, fumesEmitter, fumesCannon, 0, voLookup, owner);
  return physical ? mgr->GetPersonSim(pos, heading, p) : mgr->GetPersonSimNonPhysical(pos, heading, p);
}

// Locks the body for the NPC and links the two: the reader, the owner and the callback that limits
// movement. The body starts on the ground plane it is given rather than on its own ray cast. Each
// call adds a lock, so each needs its own UnbindAi.
void BindAi(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) {
  body->Lock();
  body->mpAiReader = npc;
  body->mpOwner = npc;
  body->mpMoveConstraintCB = constraint;
  body->ClrFlag(PSF_RAYCAST_ENABLED);
  body->SetFlag(PSF_GROUND_OVERRIDE);
}

// Undoes the lock and the links but leaves the ground flags as they are. After the first call the
// reader is null, so a second one by the same NPC does not unlock again.
void UnbindAi(PersonSim* body, AiSpatialReader* npc) {
  // A body the NPC never bound holds no lock of its.
  if (body->mpAiReader != npc) return;
  body->Unlock();
  body->mpAiReader = nullptr;
  body->mpOwner = nullptr;
  body->mpMoveConstraintCB = nullptr;
}

VM::VMObject* VoTable(PersonSim* body) { return body->mpVOTable; }

void SetTurnAnims(PersonSim* body, int on) {
  if (on)
    body->SetFlag(PSF_ALLOW_TURNING_ANIMS);
  else
    body->ClrFlag(PSF_ALLOW_TURNING_ANIMS);
}

float BallRadius(PersonSim* body) { return body->GetBallRadius(); }
void DoRayCast(PersonSim* body) { body->DoRayCast(0); }
void SetGroundNormal(PersonSim* body, const V_t* normal, float height) { body->SetGroundNormal(normal, height); }
void SetAngle(PersonSim* body, float heading, int snap) { body->SetAngle(heading, snap); }
// A class change's new body set-up.
void AiBodyChangeDesc(PersonSim* body, u32 personId) {
  // Only a "person" record: one of another type is laid out otherwise.
  if (auto* desc = static_cast<const PersonSimDesc*>(DescMgr::FindID(int(personId), int(PERSONSIMDESC_TYPE_ID))))
    body->ChangeDesc(desc);
}
// Changes only the animation table; the body's descriptor is changed separately, by
// AiBodyChangeDesc.
void AiBodyChangeAnimTable(PersonSim* body, int animTable) { body->ChangeAnimTable(animTable); }

// Movement nodes.
int DoJumpToDest(PersonSim* body, const V_t* dest, float height, int mode) {
  return body->DoJumpToDest(dest, height, mode);
}
// Zero for a body without a descriptor, as is the radius below.
float ProxyLength(PersonSim* body) { return body->mpDesc ? body->mpDesc->proxyLength.get() : 0; }
float ProxyRadius(PersonSim* body) { return body->mpDesc ? body->mpDesc->proxyRadius.get() : 0; }
// The "interact" component of the container named by the id, or null.
InteractComponent* InteractOf(int container) {
  ComponentContainer* c = ComponentContainerMgr::FindContainer(container);
  return c ? static_cast<InteractComponent*>(c->GetComponentByType(int(InteractComponent::TYPE_ID))) : nullptr;
}
// Writes the standing point to out and returns 1. On -1, when there is no city or no interact
// component, out is left as it was. The facing is asked for because GetAnimPos returns both, and
// is then dropped. Whether the component is switched on is not tested here, only in UseInteract.
int InteractStandPoint(int container, V_t* out) {
  if (!CityMgrPub_GetCityMgr()) return -1;
  InteractComponent* interact = InteractOf(container);
  if (!interact) return -1;
  V_t facing;
  interact->GetAnimPos(out, &facing);
  return 1;
}
// Returns -1 without a city, 0 when the component is absent or switched off, and 1 once the body
// has been told to use it. The mode comes from the component's parameters, not from the caller.
int UseInteract(PersonSim* body, int container) {
  if (!CityMgrPub_GetCityMgr()) return -1;
  InteractComponent* interact = InteractOf(container);
  if (!interact || !interact->IsOn()) return 0;
  body->UseInteractComponent(interact, int(interact->GetParams().interactMode.get()));
  return 1;
}

// Named fields, so that each topic adds its own block.
const AiServices kServices = {
    .isDead = IsDead,
    .isOffScreen = IsOffScreen,
    .isPhysical = IsPhysical,
    .setPhysical = SetPhysical,
    .alpha = Alpha,
    .setAlpha = SetAlpha,
    .setName = SetName,
    .position = Position,
    .release = Release,
    .cutscenePlaying = CutscenePlaying,
    .angle = Angle,
    .state = State,
    .table = Table,
    .missionLeave = MissionLeave,
    .missionJoin = MissionJoin,
    .beam = Beam,
    .setCutsceneMode = SetCutsceneMode,
    .freeze = Freeze,
    // Action nodes.
    .setMoveDirection = SetMoveDirection,
    .velocity = Velocity,
    .targetAngle = TargetAngle,
    .groundNormal = GroundNormal,
    .setTurnToTarget = SetTurnToTarget,
    .mood = Mood,
    .setMood = SetMood,
    .playUserAnim = PlayUserAnim,
    .cancelUserAnim = CancelUserAnim,
    .userAnim = UserAnim,
    .doThrow = DoThrow,
    .speaker = Speaker,
    // Perception.
    .bodyPosition = PerceiveBodyPosition,
    .headPosition = PerceiveHeadPosition,
    .matrix = PerceiveMatrix,
    .eyeMarker = PerceiveEyeMarker,
    .playerNumber = PerceivePlayerNumber,
    .group = PerceiveGroup,
    .reader = PerceiveReader,
    .container = PerceiveContainer,
    .bodyOfValue = PerceiveBodyOfValue,
    .hotspotOf = PerceiveHotspotOf,
    .hotspotPersonPos = PerceiveHotspotPersonPos,
    .hotspotTstArea = PerceiveHotspotTstArea,
    .hotspotFree = PerceiveHotspotFree,
    .hotspotInfluence = PerceiveHotspotInfluence,
    // The "ai" script class.
    .setForceRaycast = AiBodyForceRaycast,
    .isInZone = AiBodyInZone,
    .changeVoLookup = AiBodyVoLookup,
    .attach = AiBodyAttach,
    .setExternalMatrix = AiBodyExternalMatrix,
    .detach = AiBodyDetach,
    // Bringing an NPC's body up, binding it and driving it on the ground.
    .getBody = GetBody,
    .bindAi = BindAi,
    .unbindAi = UnbindAi,
    .voTable = VoTable,
    .setTurnAnims = SetTurnAnims,
    .ballRadius = BallRadius,
    .doRayCast = DoRayCast,
    .setGroundNormal = SetGroundNormal,
    .setAngle = SetAngle,
    // The AI-side components.
    .currentMission = MissionMgr::GetMission,
    // Movement nodes.
    .doJumpToDest = DoJumpToDest,
    .proxyLength = ProxyLength,
    .proxyRadius = ProxyRadius,
    .interactStandPoint = InteractStandPoint,
    .useInteract = UseInteract,
    // A class change's new body set-up.
    .changeDesc = AiBodyChangeDesc,
    .changeAnimTable = AiBodyChangeAnimTable,
};

}  // namespace

// The table is constant and lasts as long as the program, so the pointer can be kept and shared
// freely.
const AiServices* Game_AiServices() { return &kServices; }

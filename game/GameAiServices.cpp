#include "game/GameAiServices.h"

#include "anim/character/Character.h"
#include "game/CutSceneInGameMgr.h"
#include "game/HotspotComponent.h"
#include "game/Mission.h"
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
const V_t* Position(PersonSim* body) { return &body->mvPos; }

void Release(PersonSim* body) {
  if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->ReleasePersonSim(body);
}

int CutscenePlaying() { return CutSceneInGameMgr::IsPlaying() ? 1 : 0; }
float Angle(PersonSim* body) { return body->mfAngle; }
int State(PersonSim* body) { return body->mnState; }
VM::VMObject* Table(PersonSim* body) { return body->GetTarnikTable(); }
void MissionLeave(Mission* mission, int nameCrc) { mission->ClrAiTable(nameCrc); }

void MissionJoin(Mission* mission, int nameCrc, VM::VMObject* table) {
  VM::VMObject* ai = mission->SubTable(Mission::TABLE_AI);
  if (!ai || !table) return;
  VM::VarType v;
  VM::SetTable(&v, table);
  VM::SetTableVar(ai, u32(nameCrc), &v);
}

void Beam(PersonSim* body, const V_t* pos, float heading, int resetState) { body->Beam(pos, heading, resetState); }
void SetCutsceneMode(PersonSim* body, int on) { body->SetCutsceneMode(on); }

void Freeze(PersonSim* body, int on) {
  if (!on) {
    body->Unfreeze();
    return;
  }
  const V_t still{};
  body->SetMoveDirection(&still);
  body->Freeze();
}

// Perception.
enum { PERCEIVE_HEAD_MARKER = 131 };

void PerceiveBodyPosition(PersonSim* body, V_t* out) { body->GetBodyPosition(out); }
void PerceiveHeadPosition(PersonSim* body, V_t* out) { body->GetHeadPosition(out); }
const Mtx_t* PerceiveMatrix(PersonSim* body) { return &body->mMtx; }

const Mtx_t* PerceiveEyeMarker(PersonSim* body) {
  if (!body->mpCharacter || body->mpCharacter->mnLod > 0) return nullptr;
  return body->GetMarkerMtx(PERCEIVE_HEAD_MARKER);
}

const V_t* PerceiveVelocity(PersonSim* body) { return &body->mvVelocity; }
int PerceivePlayerNumber(PersonSim* body) { return body->mnPlayerNumber; }
u32 PerceiveGroup(PersonSim* body) { return body->mpDesc ? body->mpDesc->group.get() : 0; }
AiSpatialReader* PerceiveReader(PersonSim* body) { return body->mpAiReader; }
ComponentContainer* PerceiveContainer(PersonSim* body) { return body->mpBodyContainer; }

PersonSim* PerceiveBodyOfValue(const VM::VarType* value) {
  return static_cast<PersonSim*>(TarnikObject::GetThis(value, int(PERSONSIM_TYPE_ID)));
}

Component* PerceiveHotspotOf(ComponentContainer* container) {
  return container->GetComponentByType(int(HotspotComponent::TYPE_ID));
}

HotspotComponent* PerceiveAsHotspot(Component* c) { return static_cast<HotspotComponent*>(c); }
const V_t* PerceiveHotspotPersonPos(Component* c) { return PerceiveAsHotspot(c)->GetPersonPos(); }
int PerceiveHotspotTstArea(Component* c, const V_t* p) { return PerceiveAsHotspot(c)->TstArea(p); }
int PerceiveHotspotFree(Component* c) {
  return PerceiveAsHotspot(c)->IsOn() && !PerceiveAsHotspot(c)->IsInUse() ? 1 : 0;
}
float PerceiveHotspotInfluence(Component* c) { return PerceiveAsHotspot(c)->GetParams().influence.get(); }

const AiServices kServices = {
    IsDead, IsOffScreen, IsPhysical, SetPhysical, Alpha, SetAlpha, SetName, Position, Release, CutscenePlaying, Angle,
    State, Table, MissionLeave, MissionJoin, Beam, SetCutsceneMode, Freeze,
    // Perception.
    PerceiveBodyPosition, PerceiveHeadPosition, PerceiveMatrix, PerceiveEyeMarker, PerceiveVelocity,
    PerceivePlayerNumber, PerceiveGroup, PerceiveReader, PerceiveContainer, PerceiveBodyOfValue, PerceiveHotspotOf,
    PerceiveHotspotPersonPos, PerceiveHotspotTstArea, PerceiveHotspotFree, PerceiveHotspotInfluence};

}  // namespace

const AiServices* Game_AiServices() { return &kServices; }

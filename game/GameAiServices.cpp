#include "game/GameAiServices.h"

#include "ai/AiSpatialReader.h"
#include "game/CutSceneInGameMgr.h"
#include "game/Mission.h"
#include "person/PersonSim.h"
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

// Bringing an NPC's body up, binding it and driving it on the ground.
PersonSim* GetBody(int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable,
                   int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup, TarnikObject* owner) {
  PersonSimMgr* mgr = PersonSimMgr::mpMgr;
  if (!mgr) return nullptr;
  PersonSimMgr::PersonSimCreateParams p;
  p.Init(pool, person, character, animTable, texIndex, 0, fumesEmitter, fumesCannon, 0, voLookup, owner);
  return physical ? mgr->GetPersonSim(pos, heading, p) : mgr->GetPersonSimNonPhysical(pos, heading, p);
}

void BindAi(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) {
  body->Lock();
  body->mpAiReader = npc;
  body->mpOwner = npc;
  body->mpMoveConstraintCB = constraint;
  body->ClrFlag(PSF_RAYCAST_ENABLED);
  body->SetFlag(PSF_GROUND_OVERRIDE);
}

void UnbindAi(PersonSim* body, AiSpatialReader* npc) {
  // A body the NPC never bound holds no lock of its.
  if (body->mpAiReader != npc) return;
  body->Unlock();
  body->mpAiReader = nullptr;
  body->mpOwner = nullptr;
  body->mpMoveConstraintCB = nullptr;
}

AiSpatialReader* AiReader(PersonSim* body) { return body->mpAiReader; }
VM::VMObject* VoTable(PersonSim* body) { return body->mpVOTable; }

void SetTurnAnims(PersonSim* body, int on) {
  if (on)
    body->SetFlag(PSF_ALLOW_TURNING_ANIMS);
  else
    body->ClrFlag(PSF_ALLOW_TURNING_ANIMS);
}

const V_t* Velocity(PersonSim* body) { return &body->mvVelocity; }
float BallRadius(PersonSim* body) { return body->GetBallRadius(); }
void DoRayCast(PersonSim* body) { body->DoRayCast(0); }
void SetGroundNormal(PersonSim* body, const V_t* normal, float height) { body->SetGroundNormal(normal, height); }
void SetAngle(PersonSim* body, float heading, int snap) { body->SetAngle(heading, snap); }

const AiServices kServices = {IsDead, IsOffScreen, IsPhysical, SetPhysical, Alpha, SetAlpha, SetName, Position, Release,
                              CutscenePlaying, Angle, State, Table, MissionLeave, MissionJoin, Beam, SetCutsceneMode,
                              Freeze,
                              // Bringing an NPC's body up, binding it and driving it on the ground.
                              GetBody, BindAi, UnbindAi, AiReader, VoTable, SetTurnAnims, Velocity, BallRadius,
                              DoRayCast, SetGroundNormal, SetAngle};

}  // namespace

const AiServices* Game_AiServices() { return &kServices; }

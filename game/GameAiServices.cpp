#include "game/GameAiServices.h"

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

// Action nodes.
int SetMoveDirection(PersonSim* body, const V_t* direction) { return body->SetMoveDirection(direction); }
const V_t* Velocity(PersonSim* body) { return &body->mvVelocity; }
float TargetAngle(PersonSim* body) { return body->mfTargetAngle; }
const V_t* GroundNormal(PersonSim* body) { return &body->mvGroundNormal; }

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
TarnikObject* Speaker(PersonSim* body) { return body; }

// clang-format off
const AiServices kServices = {IsDead,      IsOffScreen, IsPhysical,      SetPhysical, Alpha, SetAlpha, SetName,
                              Position,    Release,     CutscenePlaying, Angle,       State, Table,    MissionLeave,
                              MissionJoin, Beam,        SetCutsceneMode, Freeze,
                              // Action nodes.
                              SetMoveDirection, Velocity, TargetAngle, GroundNormal, SetTurnToTarget, Mood, SetMood,
                              PlayUserAnim, CancelUserAnim, UserAnim, DoThrow, Speaker};
// clang-format on

}  // namespace

const AiServices* Game_AiServices() { return &kServices; }

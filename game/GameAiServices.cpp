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

const AiServices kServices = {IsDead,      IsOffScreen, IsPhysical,      SetPhysical, Alpha, SetAlpha, SetName,
                              Position,    Release,     CutscenePlaying, Angle,       State, Table,    MissionLeave,
                              MissionJoin, Beam,        SetCutsceneMode, Freeze};

}  // namespace

const AiServices* Game_AiServices() { return &kServices; }

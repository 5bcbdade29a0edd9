#include "game/GameAiServices.h"

#include "game/CutSceneInGameMgr.h"
#include "person/PersonSim.h"
#include "person/PersonSimMgr.h"

namespace {

int IsDead(PersonSim* body) { return body->IsDead(); }
int IsOffScreen(PersonSim* body) { return body->TstFlag(PSF_CULLED) ? 1 : 0; }
int IsPhysical(PersonSim* body) { return body->TstFlag(PSF_PHYSICAL) ? 1 : 0; }
void SetPhysical(PersonSim* body, int on) { body->SetPhysical(on); }
float Alpha(PersonSim* body) { return body->GetAlpha(); }
void SetName(PersonSim* body, int nameCrc) { body->SetName(nameCrc); }
const V_t* Position(PersonSim* body) { return &body->mvPos; }

void Release(PersonSim* body) {
  if (PersonSimMgr::mpMgr) PersonSimMgr::mpMgr->ReleasePersonSim(body);
}

int CutscenePlaying() { return CutSceneInGameMgr::IsPlaying() ? 1 : 0; }

const AiServices kServices = {IsDead,  IsOffScreen, IsPhysical, SetPhysical,    Alpha,
                              SetName, Position,    Release,    CutscenePlaying};

}  // namespace

const AiServices* Game_AiServices() { return &kServices; }

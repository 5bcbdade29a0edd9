#include "game/CutSceneInGameMgr.h"

#include "core/LeastForm.h"

void CutSceneInGameMgr::Create() { LEAST_FORM("CutSceneInGameMgr::Create"); }
void CutSceneInGameMgr::Destroy() { LEAST_FORM("CutSceneInGameMgr::Destroy"); }
void CutSceneInGameMgr::Update(float) { LEAST_FORM("CutSceneInGameMgr::Update"); }

// No cutscene has played: there is no game camera yet.
CamGame* CutSceneInGameMgr::GetCamera() {
  LEAST_FORM("CutSceneInGameMgr::GetCamera");
  return nullptr;
}

void CutSceneInGameMgr::PassRenderInfoToOverlay() { LEAST_FORM("CutSceneInGameMgr::PassRenderInfoToOverlay"); }

// No cutscene plays: weapons are never disabled.
int CutSceneInGameMgr::IsWeaponsDisabled() {
  LEAST_FORM("CutSceneInGameMgr::IsWeaponsDisabled");
  return 0;
}

void CutSceneInGameMgr::Stop(int, CutsceneComponent*) { LEAST_FORM("CutSceneInGameMgr::Stop"); }

bool CutSceneInGameMgr::IsPlaying() {
  LEAST_FORM("CutSceneInGameMgr::IsPlaying");
  return false;
}

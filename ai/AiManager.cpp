#include "ai/AiManager.h"

#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiVoManager.h"
#include "ai/AiWorldDb.h"
#include "ai/AiWorldDbScript.h"
#include "ai/plan/ActionBase.h"
#include "ai/plan/AiScriptActions.h"
#include "core/Mem.h"

AiManager* AiManager::spAiManager = nullptr;

AiManager* AiManager::Create() {
  if (spAiManager) return spAiManager;
  spAiManager = new AiManager;
  AiSpatialMgr::Create();
  AiVoManager::Create();
  AiWorldDb::MemPoolCreate();
  AiScriptActions::SetupScriptFunctions();
  AiWorldDbScript::SetupScriptFunctions();
  AiWorldDbEntryScript::SetupScriptFunctions();
  ActionMemPool::Initialize();
  return spAiManager;
}

void AiManager::Destroy() {
  // The spatial manager makes itself on first use (an update, a camera
  // reset), with or without this one: it goes with the AI either way, or it
  // would outlive the heaps its block came from.
  if (!spAiManager) {
    AiSpatialMgr::Destroy();
    return;
  }
  AiVoManager::Destroy();
  AiSpatialMgr::Destroy();
  ActionMemPool::Destroy();
  AiWorldDb::MemPoolDestroy();
  AiNpc::DestroyTarnikClass();
  delete spAiManager;
  spAiManager = nullptr;
}

void AiManager::Flush() {
  if (!spAiManager) return;
  AiSpatialMgr::Flush();
  AiVoManager::Flush();
}

void AiManager::Update(float dt) {
  AiSpatialMgr::Update(dt);
  AiVoManager::Update(dt);
}

void AiManager::Render() { AiSpatialMgr::Render(); }

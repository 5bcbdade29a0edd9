#include "ai/AiNpc.h"

#include "ai/AiServices.h"
#include "core/LeastForm.h"

const V_t* AiNpc::GetPosition() {
  const V_t* at = mpPerson ? AiServices_Position(mpPerson) : nullptr;
  return at ? at : &mvPos;
}

bool AiNpc::ReadyToCheckPhysical() {
  if (mnClock - mnLastPhysicalCheck < PHYSICAL_CHECK_MS) return false;
  mnLastPhysicalCheck = mnClock;
  return true;
}

void AiNpc::AddMission(Mission*) { LEAST_FORM("AiNpc::AddMission"); }

void AiNpc::EnterCutsceneMode(const V_t*, float, int) {
  LEAST_FORM("AiNpc::EnterCutsceneMode");
  mnAiFlags |= AINPC_CUTSCENE_MODE;
}

void AiNpc::ExitCutsceneMode(const V_t*, float, int) {
  LEAST_FORM("AiNpc::ExitCutsceneMode");
  mnAiFlags &= ~u32(AINPC_CUTSCENE_MODE);
}

// Only the off-screen time the spatial manager grades and removes by.
void AiNpc::Update(int, float dt) {
  LEAST_FORM("AiNpc::Update");
  if (!mpPerson) return;
  mfOffScreenTime = AiServices_IsOffScreen(mpPerson) ? mfOffScreenTime + dt : 0;
}

// What the spatial manager reads goes back to a free NPC's values.
void AiNpc::Remove() {
  LEAST_FORM("AiNpc::Remove");
  if (mpPerson) AiServices_Release(mpPerson);
  mpPerson = nullptr;
  mnAiFlags = 0;
  mnPrio = mnMode = 0;
  mnNameCrc = 0;
  mnEnemyMask = 0;
  mfOffScreenTime = 0;
  mnLastPhysicalCheck = 0;
  mnGoalPeriod = 1000;
  mfTargetAlpha = 1;
  mpMission = nullptr;
  mnVisionMode = AINPC_VISION_NORMAL;
  for (VM::VMObject* cb : {mVars.mpDeathCB, mVars.mpDeleteCB, mVars.mpVoLookup})
    if (cb && VM::maObjects) VM::UnlockObject(cb);
  const u8 pool = mVars.mnPoolIndex;
  mVars.Clear();
  mVars.mnPoolIndex = pool;
  // Holders of the table find the object gone from now on.
  if (mpTarnikTable && VM::maObjects) ClrTarnikTable();
}

void AiNpc::Freeze() { LEAST_FORM("AiNpc::Freeze"); }
void AiNpc::UnFreeze() { LEAST_FORM("AiNpc::UnFreeze"); }

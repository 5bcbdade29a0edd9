#include "ai/AiNpc.h"

#include "ai/AiDesc.h"
#include "ai/AiServices.h"
#include "ai/AiVoManager.h"
#include "core/LeastForm.h"
#include "script/ScriptMgr.h"

const V_t* AiNpc::GetPosition() {
  const V_t* at = mpPerson ? AiServices_Position(mpPerson) : nullptr;
  return at ? at : &mvPos;
}

bool AiNpc::ReadyToCheckPhysical() {
  if (mnClock - mnLastPhysicalCheck < PHYSICAL_CHECK_MS) return false;
  mnLastPhysicalCheck = mnClock;
  return true;
}

void AiNpc::AddMission(Mission* mission) {
  mpMission = mission;
  if (mission) AiServices_MissionJoin(mission, int(mnNameCrc), GetTarnikTable());
}

void AiNpc::RemMission() {
  if (mpMission) AiServices_MissionLeave(mpMission, int(mnNameCrc));
  mpMission = nullptr;
}

void AiNpc::EnterCutsceneMode(const V_t* pos, float heading, int beam) {
  if (mpPerson) {
    if (beam) AiServices_Beam(mpPerson, pos, heading, 0);
    AiServices_SetCutsceneMode(mpPerson, 1);
  }
  mnAiFlags |= AINPC_CUTSCENE_MODE;
}

void AiNpc::ExitCutsceneMode(const V_t* pos, float heading, int beam) {
  LEAST_FORM("AiNpc::ExitCutsceneMode sector");
  if (mpPerson) {
    if (beam) AiServices_Beam(mpPerson, pos, heading, 0);
    AiServices_SetCutsceneMode(mpPerson, 0);
    mVars.mvHomePos = *GetPosition();
    mVars.mfHomeHeading = AiServices_Angle(mpPerson);
    if (!mVars.mnHeadingOverride) {
      mVars.mfTurnRate = 3.14159274f;
      mVars.mfTargetHeading = mVars.mfHomeHeading;
    }
  }
  mnAiFlags = (mnAiFlags | AINPC_FORCE_UPDATE) & ~u32(AINPC_CUTSCENE_MODE);
}

AiNpc* AiNpc::spAiNpc = nullptr;

namespace {

enum { BODY_DEAD_STATE = 9 };

// A delayed call of a stored callback with the NPC's script table.
void QueueCallback(VM::VMObject* callback, VM::VMObject* table) {
  if (!callback || !table) return;
  const int slot = VM::GetSafeStackIndex();
  if (!VM::HasStackRoom(slot, 1)) return;
  VM::SetTable(slot, table);
  DScriptMgr::DelayedCall(callback, 1, slot);
}

}  // namespace

void AiNpc::Update(int level, float dt) {
  PersonSim* body = mpPerson;
  if (!body) return;
  mVars.mnUpdateLevel = u32(level);
  mVars.mfDt = dt;
  mfOffScreenTime = AiServices_IsOffScreen(body) ? mfOffScreenTime + dt : 0;

  if (mnAiFlags & AINPC_FADING) {
    const f32 alpha = AiServices_Alpha(body);
    const f32 rate = mVars.mpAiClass ? f32(mVars.mpAiClass->fadeTime) : 1.0f;
    const f32 step = rate * dt;
    if (alpha == mfTargetAlpha) {
      AiServices_SetAlpha(body, mfTargetAlpha);
      mnAiFlags &= ~u32(AINPC_FADING);
    } else if (alpha < mfTargetAlpha) {
      AiServices_SetAlpha(body, alpha + step < mfTargetAlpha ? alpha + step : mfTargetAlpha);
    } else {
      AiServices_SetAlpha(body, alpha - step > mfTargetAlpha ? alpha - step : mfTargetAlpha);
    }
  }

  if (AiServices_IsDead(body) && !(mnAiFlags & AINPC_DEATH_HANDLED)) {
    mnAiFlags |= AINPC_DEATH_HANDLED | AINPC_FADING;
    mfTargetAlpha = 0;
    // A dead body perceives nothing more.
    mWorldDb.RemoveListener();
    if (mVars.mpDeathCB) QueueCallback(mVars.mpDeathCB, GetTarnikTable());
    mGoals.Reset();
  }
  if (AiServices_State(body) == BODY_DEAD_STATE) return;

  mVars.mpPerson = body;
  mWorldDb.SetVisionMode(mnVisionMode);
  mWorldDb.Update();

  const bool forced = (mnAiFlags & AINPC_FORCE_UPDATE) != 0;
  if ((forced || mnClock - mnLastGoalEval >= mnGoalPeriod) &&
      !(mVars.mnSteerFlags & (AISTEER_BUSY | AISTEER_HOLD_GOALS))) {
    mnLastGoalEval = mnClock;
    mGoals.Evaluate(forced);
    mnAiFlags &= ~u32(AINPC_FORCE_UPDATE);
  }
  spAiNpc = this;
  mGoals.Update();
  spAiNpc = nullptr;
}

// Back to a pooled NPC's values; the body goes back to its manager.
void AiNpc::Remove() {
  if (mpPerson) AiVoManager::Remove(GetPosition());
  if (mVars.mpDeleteCB) QueueCallback(mVars.mpDeleteCB, mpTarnikTable);
  for (VM::VMObject* cb : {mVars.mpDeathCB, mVars.mpDeleteCB, mVars.mpVoLookup})
    if (cb && VM::maObjects) VM::UnlockObject(cb);
  RemMission();
  if (mpTarnikTable && VM::maObjects) {
    // The locks scripts took through the table; a handle whose entry has
    // already gone back to the pool is skipped, so no page is freed twice.
    const VM::VarType* heldVar = VM::GetTableVar(mpTarnikTable, ENTRY_TABLE_KEY);
    if (VM::VMObject* held = heldVar && VM::IsTable(heldVar) ? VM::GetTable(heldVar) : nullptr)
      VM::TableCall(
          held,
          [](int, VM::VarType* v, void*) {
            if (!VM::IsUserdata(v)) return;
            if (AiWorldDbEntry* e = AiWorldDbEntry::FromHandle(VM::GetUserdata(v))) e->UnLock();
          },
          nullptr);
    // Holders of the table find the object gone from now on.
    ClrTarnikTable();
  }
  mGoals.Reset();
  mWorldDb.Clear();
  if (mpPerson) AiServices_Release(mpPerson);
  mpPerson = nullptr;
  mnAiFlags = 0;
  mnPrio = mnMode = 0;
  mnNameCrc = 0;
  mnEnemyMask = 0;
  mfOffScreenTime = 0;
  mnLastPhysicalCheck = 0;
  mnLastGoalEval = 0;
  mnGoalPeriod = 2000;
  mfTargetAlpha = 1;
  mnVisionMode = AINPC_VISION_NORMAL;
  const u8 pool = mVars.mnPoolIndex;
  mVars.Clear();
  mVars.mnPoolIndex = pool;
}

// A cutscene animates the body of an NPC in cutscene mode: it stays thawed.
void AiNpc::Freeze() {
  mWorldDb.RemoveListener();
  if (mpPerson && !(mnAiFlags & AINPC_CUTSCENE_MODE)) AiServices_Freeze(mpPerson, 1);
}

void AiNpc::UnFreeze() {
  if (mpPerson) AiServices_Freeze(mpPerson, 0);
  // A dead body's listener stays out.
  if (!(mnAiFlags & AINPC_DEATH_HANDLED)) mWorldDb.AddListener();
}

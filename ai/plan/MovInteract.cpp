/*
 * Each node asks the body to do something once, in SwitchTo, and keeps the answer in mnResult.
 * Update then polls the body's state through AiServices until the action is over. A start that is
 * refused is not reported by SwitchTo itself but by the next Update, which hands back the stored
 * result.
 */
#include "ai/plan/MovInteract.h"

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActionUtils.h"

namespace {
constexpr int kBodyInteracting = 6;
}  // namespace

void MovInteract::SwitchTo(const AiPlanSharedData*) {
  const int used = AiServices_Get().useInteract(mpVars->mpPerson, mnContainer);
  mnResult = used < 0 ? ACTION_FAILED : used == 0 ? ACTION_ABORTED : ACTION_RUNNING;
}

int MovInteract::Update() {
  if (mnResult == ACTION_FAILED || mnResult == ACTION_ABORTED) return int(mnResult);
  return AiServices_Get().state(mpVars->mpPerson) != kBodyInteracting ? ACTION_DONE : ACTION_RUNNING;
}

MovJumpTo::MovJumpTo(AiNpcVariables* vars, const V_t* position, int mode, float height, float waitAfter)
    : ActionBase(vars), mvTarget(*position), mnMode(u32(mode)), mfHeight(height), mfWaitAfter(waitAfter) {}

MovJumpTo::MovJumpTo(AiNpcVariables* vars, AiWorldDbEntry* entry, int mode, float height, float waitAfter)
    : ActionBase(vars), mpEntry(entry), mnMode(u32(mode)), mfHeight(height), mfWaitAfter(waitAfter) {
  // The lock lasts as long as the node and is given back in the destructor.
  if (mpEntry) mpEntry->Lock();
}

MovJumpTo::~MovJumpTo() {
  // Update leaves the busy flag set when the wait runs out, so it goes only here.
  mpVars->mnSteerFlags &= u16(~AISTEER_BUSY);
  if (mpEntry) mpEntry->UnLock();
}

void MovJumpTo::SwitchTo(const AiPlanSharedData*) {
  // The early returns below rely on this: the node counts as failed until the jump has been
  // accepted.
  mnResult = ACTION_FAILED;
  mnPhase = 0;
  if (mpEntry) {
    if (!mpEntry->IsValid()) return;
    const V_t* at = mpEntry->GetPosition();
    if (!at) return;
    mvTarget = *at;
  }
  PersonSim* body = mpVars->mpPerson;
  const V_t* pos = AiServices_Get().position(body);
  // Higher targets need that much more height; the stored height stays as
  // given, so a restarted plan jumps as high as the first time.
  float height = mfHeight;
  // With a height of 2, a body at y 1 and a target at y 4, the jump gets 2 + 3 = 5; a target at or
  // below the body leaves it at 2.
  if (pos && mvTarget.y > pos->y) height += mvTarget.y - pos->y;
  if (!AiServices_Get().doJumpToDest(body, &mvTarget, height, int(mnMode))) return;
  mfRemaining = mfWaitAfter;
  mpVars->mnSteerFlags |= AISTEER_BUSY;
  mnResult = ACTION_RUNNING;
}

int MovJumpTo::Update() {
  if (mnResult != ACTION_RUNNING) return mnResult;
  if (mnPhase == 0) {
    // The wait starts counting on the update after the body has left the jump state, so time in
    // the air is not taken from it.
    if (AiServices_Get().state(mpVars->mpPerson) != AIBODY_STATE_JUMP) mnPhase = 1;
  } else {
    mfRemaining -= mpVars->mfDt;
    if (mfRemaining < 0) mnResult = ACTION_DONE;
  }
  return mnResult;
}

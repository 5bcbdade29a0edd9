/*
 * Steers at a point copied from the shared data when the node becomes current, so later changes to
 * that data do not move it; each Update steers first and then tests for arrival, and leaving the
 * node stops the body.
 */
#include "ai/plan/ActionDirectMoveTo.h"

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "core/Vector.h"

ActionDirectMoveTo::ActionDirectMoveTo(AiNpcVariables* vars, float speed, float, float arrivalSquared)
    : ActionBase(vars), mfArrivalSq(arrivalSquared) {
  ActionUtilsInitMoveToVars(&mMove, speed);
}

void ActionDirectMoveTo::SwitchTo(const AiPlanSharedData* shared) {
  mvTarget = shared->mvTarget;
  mMove.mvTarget = mvTarget;
  const V_t* velocity = AiServices_Get().velocity(mpVars->mpPerson);
  mMove.mvDirection = velocity ? *velocity : V_t{};
}

void ActionDirectMoveTo::SwitchFrom(AiPlanSharedData*) { ActionUtilsStop(mpVars); }

int ActionDirectMoveTo::Update() {
  ActionUtilsMoveTo(mpVars, &mMove);
  const V_t* pos = AiServices_Get().position(mpVars->mpPerson);
  if (!pos) return ACTION_RUNNING;
  V_t d;
  V_Sub(&d, pos, &mvTarget);
  // Both sides are squared, so a radius of 2 is passed as 4. Height counts towards the distance.
  return V_Dot(&d, &d) < mfArrivalSq ? ACTION_DONE : ACTION_RUNNING;
}

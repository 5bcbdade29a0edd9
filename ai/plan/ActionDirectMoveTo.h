// The direct mover: takes the target a position node left in the plan's
// shared data and steers straight at it, without a path.
#pragma once
#include "ai/plan/ActionBase.h"
#include "ai/plan/ActionUtils.h"

// Steers straight at the target without a path.
class ActionDirectMoveTo : public ActionBase {
 public:
  // unused has no effect.
  ActionDirectMoveTo(AiNpcVariables* vars, float speed, float unused, float arrivalSquared);
  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  f32 mfArrivalSq;
  V_t mvTarget{};
  ActionUtilsMoveToVars mMove{};
};

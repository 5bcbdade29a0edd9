// The position node that sends the NPC home.
#pragma once
#include "ai/plan/ActionBase.h"

class ActionSetPosHome : public ActionBase {
 public:
  explicit ActionSetPosHome(AiNpcVariables* vars) : ActionBase(vars) {}
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override { return ACTION_DONE; }
};

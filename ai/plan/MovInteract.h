// Nodes that hand the body over to something it does by itself: using an
// interact object, and jumping to a point.
#pragma once
#include "ai/plan/ActionBase.h"

// Uses the container's interact object; done once the body stops
// interacting.
class MovInteract : public ActionBase {
 public:
  MovInteract(AiNpcVariables* vars, int container) : ActionBase(vars), mnContainer(container) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  u32 mnResult = ACTION_RUNNING;
  s32 mnContainer;
};

// Jumps to a point or an entry's position, then waits a while after the
// jump. Keeps the NPC busy from the jump on.
class MovJumpTo : public ActionBase {
 public:
  MovJumpTo(AiNpcVariables* vars, const V_t* position, int mode, float height, float waitAfter);
  MovJumpTo(AiNpcVariables* vars, AiWorldDbEntry* entry, int mode, float height, float waitAfter);
  ~MovJumpTo() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  V_t mvTarget{};
  AiWorldDbEntry* mpEntry = nullptr;  // locked while held
  u32 mnMode;
  f32 mfHeight;
  f32 mfRemaining = 0;
  f32 mfWaitAfter;
  u8 mnResult = ACTION_FAILED;  // until the jump starts
  u8 mnPhase = 0;
};

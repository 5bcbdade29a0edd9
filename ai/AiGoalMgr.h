// An NPC's goal manager: picks and runs the NPC's goals through its goal
// function and init function.
#pragma once
#include "sdk/Types.h"

struct AiNpcVariables;

class AiGoalMgr {
 public:
  // With the goal function and init function ids of the NPC's class.
  void Init(AiNpcVariables* vars, u32 goalFunction, u32 initFunction);
  // Back to the initial state; the current goal is dropped.
  void Reset();
  // Evaluates goals when asked to (forced: the current goal is reset first).
  void Evaluate(bool forced);
  void Update();

  AiNpcVariables* mpVars = nullptr;
  u32 mnGoalFunction = 0;
  u32 mnInitFunction = 0;
};

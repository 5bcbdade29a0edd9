// A goal's plan: a chain of action nodes run one after another. The plan owns
// its nodes; they come from the node pool and go back to it when the plan is
// cleared or destroyed.
#pragma once
#include "ai/plan/ActionBase.h"

// What AiPlan::Update answers.
enum : int {
  AIPLAN_RUNNING = 0,
  AIPLAN_COMPLETED = 1,
  AIPLAN_ABORTED = 2,
  AIPLAN_FAILED = 3,
};

class AiPlan {
 public:
  AiPlan() = default;
  // Gives every node back without SwitchFrom or Undo.
  ~AiPlan();
  AiPlan(const AiPlan&) = delete;
  AiPlan& operator=(const AiPlan&) = delete;

  // Appends at the tail; null (a node the pool had no page for) is ignored.
  void AddAction(ActionBase* node);
  // Empties the plan. The current node is left with SwitchFrom; when the plan
  // still had nodes after it, the nodes before it are undone, nearest first.
  void Init();
  // Runs the current node once (the head first, after SwitchTo): AIPLAN_*.
  int Update();

  ActionBase* mpHead = nullptr;
  ActionBase* mpCurrent = nullptr;
  ActionBase* mpTail = nullptr;
  AiPlanSharedData mSharedData{};
};

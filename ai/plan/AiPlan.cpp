#include "ai/plan/AiPlan.h"

namespace {
void DeletePlanChain(ActionBase* node) {
  while (node) {
    ActionBase* next = node->mpNext;
    ActionMemPool::DeleteAction(node);
    node = next;
  }
}
}  // namespace

AiPlan::~AiPlan() { DeletePlanChain(mpHead); }

void AiPlan::AddAction(ActionBase* node) {
  if (!node) return;
  node->mpNext = nullptr;
  node->mpPrev = mpTail;
  if (mpTail)
    mpTail->mpNext = node;
  else
    mpHead = node;
  mpTail = node;
}

void AiPlan::Init() {
  if (ActionBase* current = mpCurrent) {
    current->SwitchFrom(&mSharedData);
    // A plan that ran to its end has nothing to take back: its nodes' effects
    // were meant to last.
    if (current->mpNext)
      for (ActionBase* node = current->mpPrev; node; node = node->mpPrev) node->Undo();
  }
  DeletePlanChain(mpHead);
  mpHead = mpCurrent = mpTail = nullptr;
}

int AiPlan::Update() {
  if (!mpHead) return AIPLAN_RUNNING;
  if (!mpCurrent) {
    mpCurrent = mpHead;
    mpCurrent->SwitchTo(&mSharedData);
  }
  switch (mpCurrent->Update()) {
    case ACTION_ABORTED:
      return AIPLAN_ABORTED;
    case ACTION_FAILED:
      return AIPLAN_FAILED;
    case ACTION_RESTART:
      // The head is switched to again; the node that asked is not left.
      mpCurrent = nullptr;
      return AIPLAN_RUNNING;
    case ACTION_DONE:
    case ACTION_DONE_ALT:
      mpCurrent->SwitchFrom(&mSharedData);
      if (!mpCurrent->mpNext) return AIPLAN_COMPLETED;  // the last node stays current
      mpCurrent = mpCurrent->mpNext;
      mpCurrent->SwitchTo(&mSharedData);
      return AIPLAN_RUNNING;
    default:
      return AIPLAN_RUNNING;
  }
}

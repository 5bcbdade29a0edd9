#include "ai/AiGoalMgr.h"

#include "core/LeastForm.h"

void AiGoalMgr::Init(AiNpcVariables* vars, u32 goalFunction, u32 initFunction) {
  LEAST_FORM("AiGoalMgr::Init");
  mpVars = vars;
  mnGoalFunction = goalFunction;
  mnInitFunction = initFunction;
}

void AiGoalMgr::Reset() { LEAST_FORM("AiGoalMgr::Reset"); }
void AiGoalMgr::Evaluate(bool) { LEAST_FORM("AiGoalMgr::Evaluate"); }
void AiGoalMgr::Update() { LEAST_FORM("AiGoalMgr::Update"); }

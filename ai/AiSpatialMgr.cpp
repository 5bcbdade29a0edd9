#include "ai/AiSpatialMgr.h"

#include "core/LeastForm.h"

// The pool is empty until the NPC brains exist: callers give up at once.
AiNpc* AiSpatialMgr::AiAlloc(int, int) {
  LEAST_FORM("AiSpatialMgr::AiAlloc");
  return nullptr;
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc*, const AiClassDesc*, int, int, int, int, int, int, VM::VMObject*,
                                         VM::VMObject*, VM::VMObject*, VM::VMObject*, int, int, int, int, int) {
  LEAST_FORM("AiSpatialMgr::AiCreateRequestNormal");
}

void AiSpatialMgr::AiCreateRequestNormal(AiNpc*, const AiClassDesc*, int, int, int, int, int, int, VM::VMObject*,
                                         VM::VMObject*, VM::VMObject*, VM::VMObject*, int, int, int, int, const V_t*,
                                         float) {
  LEAST_FORM("AiSpatialMgr::AiCreateRequestNormal");
}

// Nothing is queued, so no NPC is listed in a mission.
void AiSpatialMgr::AiCreateRequestPurgeMission(Mission*) { LEAST_FORM("AiSpatialMgr::AiCreateRequestPurgeMission"); }

void AiSpatialMgr::InitCamera() { LEAST_FORM("AiSpatialMgr::InitCamera"); }

#include "ai/AiNpc.h"

#include "core/LeastForm.h"

void AiNpc::AddMission(Mission*) { LEAST_FORM("AiNpc::AddMission"); }
void AiNpc::DestroyTarnikClass() { LEAST_FORM("AiNpc::DestroyTarnikClass"); }

void AiNpc::EnterCutsceneMode(const V_t*, float, int) {
  LEAST_FORM("AiNpc::EnterCutsceneMode");
  mnAiFlags |= AINPC_CUTSCENE_MODE;
}

void AiNpc::ExitCutsceneMode(const V_t*, float, int) {
  LEAST_FORM("AiNpc::ExitCutsceneMode");
  mnAiFlags &= ~u32(AINPC_CUTSCENE_MODE);
}

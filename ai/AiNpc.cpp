#include "ai/AiNpc.h"

#include "core/LeastForm.h"

void AiNpc::AddMission(Mission*) { LEAST_FORM("AiNpc::AddMission"); }
void AiNpc::DestroyTarnikClass() { LEAST_FORM("AiNpc::DestroyTarnikClass"); }

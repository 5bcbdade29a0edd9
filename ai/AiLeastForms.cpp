#include "ai/AiLeastForms.h"

#include "ai/AiCreateComponent.h"
#include "core/LeastForm.h"

void AiScriptActions::SetupScriptFunctions() { LEAST_FORM("AiScriptActions::SetupScriptFunctions"); }
void AiCreateComponent::ReleaseAi(int) { LEAST_FORM("AiCreateComponent::ReleaseAi"); }

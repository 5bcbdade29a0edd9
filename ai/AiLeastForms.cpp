#include "ai/AiLeastForms.h"

#include "ai/AiCreateComponent.h"
#include "core/LeastForm.h"

void AiWorldDbScript::SetupScriptFunctions() { LEAST_FORM("AiWorldDbScript::SetupScriptFunctions"); }
void AiWorldDbEntryScript::SetupScriptFunctions() { LEAST_FORM("AiWorldDbEntryScript::SetupScriptFunctions"); }
void AiScriptActions::SetupScriptFunctions() { LEAST_FORM("AiScriptActions::SetupScriptFunctions"); }
void AiCreateComponent::ReleaseAi(int) { LEAST_FORM("AiCreateComponent::ReleaseAi"); }

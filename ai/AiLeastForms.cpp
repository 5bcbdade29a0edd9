#include "ai/AiLeastForms.h"

#include "core/LeastForm.h"

void AiScriptActions::SetupScriptFunctions() { LEAST_FORM("AiScriptActions::SetupScriptFunctions"); }

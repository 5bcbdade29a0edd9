#include "ai/AiLeastForms.h"

#include "core/LeastForm.h"

void AiWorldDb::MemPoolCreate() { LEAST_FORM("AiWorldDb::MemPoolCreate"); }
void AiWorldDb::MemPoolDestroy() { LEAST_FORM("AiWorldDb::MemPoolDestroy"); }
void AiWorldDbScript::SetupScriptFunctions() { LEAST_FORM("AiWorldDbScript::SetupScriptFunctions"); }
void AiWorldDbEntryScript::SetupScriptFunctions() { LEAST_FORM("AiWorldDbEntryScript::SetupScriptFunctions"); }
void AiScriptActions::SetupScriptFunctions() { LEAST_FORM("AiScriptActions::SetupScriptFunctions"); }
void ActionMemPool::Initialize() { LEAST_FORM("ActionMemPool::Initialize"); }
void ActionMemPool::Destroy() { LEAST_FORM("ActionMemPool::Destroy"); }

// Set-up of the AI's script function tables, each called once when the AI
// starts: the perception database's and its entries' "aidb_" and
// "aidbentry_" functions (ai/AiWorldDbScript.cpp), and the script
// constructors of the plan nodes.
#pragma once

namespace AiWorldDbScript {
void SetupScriptFunctions();
}
namespace AiWorldDbEntryScript {
void SetupScriptFunctions();
}
namespace AiScriptActions {
void SetupScriptFunctions();
}

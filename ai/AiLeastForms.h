// The AI's script tables that later work builds: the script functions of
// nodes and moods and of the perception database.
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

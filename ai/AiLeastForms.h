// The AI's script tables of the perception database.
#pragma once

namespace AiWorldDbScript {
void SetupScriptFunctions();
}
namespace AiWorldDbEntryScript {
void SetupScriptFunctions();
}

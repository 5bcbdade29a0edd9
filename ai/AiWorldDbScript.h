// The script functions of the perception database ("aidb_") and of its
// entries ("aidbentry_").
#pragma once

namespace AiWorldDbScript {
void SetupScriptFunctions();
}
namespace AiWorldDbEntryScript {
void SetupScriptFunctions();
}

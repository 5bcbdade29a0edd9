// The AI's pools and script tables that later work builds: perception
// entries, action nodes, the script functions of nodes, moods and the
// perception database.
#pragma once

namespace AiWorldDb {
void MemPoolCreate();
void MemPoolDestroy();
}  // namespace AiWorldDb
namespace AiWorldDbScript {
void SetupScriptFunctions();
}
namespace AiWorldDbEntryScript {
void SetupScriptFunctions();
}
namespace AiScriptActions {
void SetupScriptFunctions();
}
namespace ActionMemPool {
void Initialize();
void Destroy();
}  // namespace ActionMemPool

// The states of the mode machine not built yet: each stands here with its
// name and leaves the machine where it is. The boot, title and credits states
// are in UTGameTitle.cpp.
#include "core/Crc32.h"
#include "core/DebugPrint.h"
#include "core/LeastForm.h"
#include "core/Singleton.h"
#include "data/DB.h"
#include "entity/DescMgr.h"
#include "game/UTGame.h"
#include "sdk/os/OS.h"
#include "sound/SoundMgr.h"

void UTGame::UpdateStateStartup(float) { LEAST_FORM("UTGame::UpdateStateStartup"); }
void UTGame::UpdateStateWorldSelect(float) { LEAST_FORM("UTGame::UpdateStateWorldSelect"); }
void UTGame::UpdateStateLoadMission(float) { LEAST_FORM("UTGame::UpdateStateLoadMission"); }
void UTGame::UpdateStateStartMission(float) { LEAST_FORM("UTGame::UpdateStateStartMission"); }
void UTGame::UpdateStatePreRun(float) { LEAST_FORM("UTGame::UpdateStatePreRun"); }
void UTGame::UpdateStateRun(float) { LEAST_FORM("UTGame::UpdateStateRun"); }
void UTGame::UpdateStateBadStreaming(float) { LEAST_FORM("UTGame::UpdateStateBadStreaming"); }
void UTGame::UpdateStateControllerLost(float) { LEAST_FORM("UTGame::UpdateStateControllerLost"); }
void UTGame::UpdateStatePause(float) { LEAST_FORM("UTGame::UpdateStatePause"); }
void UTGame::UpdateStateDebugPause(float) { LEAST_FORM("UTGame::UpdateStateDebugPause"); }
void UTGame::UpdateStateTransition(float) { LEAST_FORM("UTGame::UpdateStateTransition"); }
void UTGame::UpdateStateRestartMission(float) { LEAST_FORM("UTGame::UpdateStateRestartMission"); }
void UTGame::UpdateStateRestartMissionNow(float) { LEAST_FORM("UTGame::UpdateStateRestartMissionNow"); }
void UTGame::UpdateStatePreEndMission(float) { LEAST_FORM("UTGame::UpdateStatePreEndMission"); }
void UTGame::UpdateStateEndMission(float) { LEAST_FORM("UTGame::UpdateStateEndMission"); }
void UTGame::UpdateStateGameoverScreen(float) { LEAST_FORM("UTGame::UpdateStateGameoverScreen"); }
void UTGame::UpdateStateDestroy(float) { LEAST_FORM("UTGame::UpdateStateDestroy"); }
void UTGame::UpdateStateDVDError(float) { LEAST_FORM("UTGame::UpdateStateDVDError"); }

void UTGame::RenderStateStartup() { LEAST_FORM("UTGame::RenderStateStartup"); }
void UTGame::RenderStateWorldSelect() { LEAST_FORM("UTGame::RenderStateWorldSelect"); }
void UTGame::RenderStateMovieOrLoading() { LEAST_FORM("UTGame::RenderStateMovieOrLoading"); }
void UTGame::RenderStatePause() { LEAST_FORM("UTGame::RenderStatePause"); }
void UTGame::RenderStateDebugPause() { LEAST_FORM("UTGame::RenderStateDebugPause"); }
void UTGame::RenderStateEndMovie() { LEAST_FORM("UTGame::RenderStateEndMovie"); }

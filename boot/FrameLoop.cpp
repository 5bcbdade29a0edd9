#include "boot/FrameLoop.h"

#include <thread>

#include "boot/HBMmgr.h"
#include "core/DebugPrint.h"
#include "core/FrameStalls.h"
#include "core/Job.h"
#include "core/Singleton.h"
#include "game/MissionMgr.h"
#include "game/PlayerInputMgr.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "platform/DebugClient.h"
#include "platform/SystemLayer.h"
#include "render/Elmvar.h"
#include "render/GLEffect.h"
#include "render/wiigl.h"
#include "save/GameState.h"
#include "sdk/ax/AX.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSHold.h"
#include "sdk/vi/VI.h"
#include "sound/SoundMgr.h"

s32 gbWiiResetButtonPressed = 0;
s32 gbWiiPowerButtonPressed = 0;
s32 gbWiiReturnToMenuRequest = 0;
s32 gbWiiShutdown = 0;
s32 gbWiiDiscResetChecked = 0;
s32 gbIsNotInResetPreProcess = 1;
s32 gbWiiStartUpDVDErrorHandling = 0;

namespace {

s64 gPassLimit = -1;
s64 gPasses = 0;
bool gPoweredOff = false;
std::thread::id gLoopThread;

// How long reset, power or the return to the console's menu waits for a
// save the game asked for or owes: a flash that never answers must not keep
// the console on.
constexpr int kSaveWaitSeconds = 5;
// The pending exit's wait for the save: when it began, and whether it ran
// out; both go once no exit is pending.
bool gSaveWaiting = false;
bool gSaveGivenUp = false;
OSTime gSaveWaitFrom = 0;

void BlackScreenNow() {
  VISetBlack(1);
  VIFlush();
}

void BlackScreen() {
  BlackScreenNow();
  VIWaitForRetrace();
}

void StopRumbling() {
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
}

void QuitAudio() {
  MIXQuit();
  AXQuit();
  AIReset();
}

// While the start-up flag is set the sound manager is left alone, and one
// not made yet has nothing to pause: made now, as the first frames' power
// would make it, it comes up before the script machine it publishes to.
void PauseEverySound() {
  if (gbWiiStartUpDVDErrorHandling) return;
  if (Ostvale::Sound::SoundMgr* sounds = Ostvale::Sound::Sounds::m_instance) sounds->PauseAllSounds(1);
}

// Reset and power-off pause the sounds once, however often they are pressed.
void PauseEverySoundOnce() {
  PauseEverySound();
  gbWiiStartUpDVDErrorHandling = 1;
}

// The game is no longer run; the screen goes black and the audio stops.
void StopGame(bool pauseSounds) {
  gbIsNotInResetPreProcess = 0;
  BlackScreen();
  StopRumbling();
  if (pauseSounds) PauseEverySound();
  QuitAudio();
}

void ReturnToMenu() {
  gbWiiReturnToMenuRequest = 0;
  StopGame(true);
  DbgPrintf("call -> OSReturnToMenu() 1\n");
  OSReturnToMenu();
}

bool ExitPending() {
  return gbWiiResetButtonPressed || gbWiiPowerButtonPressed || gbWiiShutdown || gbWiiDiscResetChecked ||
         gbWiiReturnToMenuRequest;
}

// The game's own saves: one under way, one asked for and not yet written (a
// hit's save is asked for in its frame and starts a few frames later), or
// one it owes because it was asked for while another ran.
bool SaveDue() { return GameState::isSaveDue() || MissionMgr::IsSaveOwed(); }

// Power wins over reset, and either over the console's menu.
void SayGivenUp() {
  const char* exit = "the console's menu";
  const char* then = "the game leaves for the console's menu";
  if (gbWiiPowerButtonPressed || gbWiiShutdown) {
    exit = "power";
    then = "the console switches off";
  } else if (gbWiiResetButtonPressed || gbWiiDiscResetChecked) {
    exit = "reset";
    then = "the console resets";
  }
  OSReport("brashwing: %s: the game's save has not ended after %d s; %s without it\n", exit, kSaveWaitSeconds, then);
}

// True while the pending exit waits for the game's save, the screen black.
// The game runs on meanwhile, as it does for a save under way, so the save
// has all it may need (the title's images come from the disc); with the home
// menu up only the save goes on (WriteDueSave). The wait is bounded, and
// said once if it runs out.
bool WaitForSave() {
  if (gSaveGivenUp || !SaveDue()) return gSaveWaiting = false;
  const OSTime now = OSGetTime();
  if (!gSaveWaiting) {
    gSaveWaiting = true;
    gSaveWaitFrom = now;
    BlackScreenNow();
  }
  if (now - gSaveWaitFrom < OSSecondsToTicks(kSaveWaitSeconds)) return true;
  gSaveGivenUp = true;
  SayGivenUp();
  return gSaveWaiting = false;
}

// A pass the game is held in (the home menu is up): the save machine and the
// flash go on, and the save owed is asked for once none runs.
void WriteDueSave(float dt) {
  GameState::Update(ControllerMgr::MainInput(), dt);
  MissionMgr::UpdateOwedSave();
}

// Waits first for the game's save.
void LeaveForMenu() {
  if (!WaitForSave()) return ReturnToMenu();
  PauseEverySoundOnce();
}

// A yes to reset or to the console's menu turns the screen black in the pass
// it is given: the menu's frame would else give way to the game's last one,
// undimmed, for the frame before the wait or the restart blacks it.
void UpdateHomeMenu() {
  switch (HBMmgr::WiiHomeMenuUpdate()) {
    case 2:
      gbWiiReturnToMenuRequest = 1;
      BlackScreenNow();
      break;
    case 1:
      gbWiiResetButtonPressed = 1;
      BlackScreenNow();
      break;
  }
}

// Pauses at once, but waits for the game's save before it stops the game.
void HandleResetPressed() {
  PauseEverySoundOnce();
  if (WaitForSave()) return;
  gbWiiResetButtonPressed = 0;
  StopGame(false);
  gbWiiDiscResetChecked = 1;
}

void HandlePowerPressed() {
  gbWiiShutdown = 1;
  PauseEverySoundOnce();
}

void Restart() {
  gbWiiDiscResetChecked = 0;
  DVDContentMgr::mReadsInProgress = -1;
  DbgPrintf("call -> OSRestart(0)\n");
  OSRestart(0);
}

// The loop ends after this pass, so that the game is taken down in order
// before the console switches off (Brashwing_ShutDown).
void PowerOff() {
  gbWiiShutdown = 0;
  StopGame(false);
  gPoweredOff = true;
}

// Reset and power-off wait for the game's save before they leave. Power
// pressed by then wins over reset: a console switched off stays off.
void ActOnButtons() {
  if (gbWiiResetButtonPressed) HandleResetPressed();
  if (gbWiiPowerButtonPressed) HandlePowerPressed();
  if (gbWiiDiscResetChecked && !gbWiiShutdown && !WaitForSave()) Restart();
  if (gbWiiShutdown && !WaitForSave()) PowerOff();
}

// A frame ends with its swap, which waits there for the drawing of the frame
// before it to finish.
void SwapBuffers(bool homeMenu) {
  {
    FrameStallScope swap("buffer swap");
    wiiglSwapBuffers(homeMenu);
  }
  FrameStalls_FrameEnd();
  OS_GameProgress();
}

bool PassLimitReached() { return gPassLimit >= 0 && gPasses >= gPassLimit; }

bool RunEnds() { return gPoweredOff || PassLimitReached(); }

}  // namespace

void Brashwing_SetStartUpDVDErrorHandling(int on) { gbWiiStartUpDVDErrorHandling = on; }

void ResetCallback() {
  DbgPrintf("ResetCallback\n");
  gbWiiResetButtonPressed = 1;
  BlackScreenNow();
}

void PowerCallback() {
  DbgPrintf("PowerCallback\n");
  gbWiiPowerButtonPressed = 1;
  BlackScreenNow();
}

// Leaves for the console's data management at once, even during a save.
void ReturnToMenuCallback() {
  StopGame(true);
  OSReturnToDataManager();
}

void Brashwing_Mainloop() {
  float dt = Brashwing_TimeStep();
  Ostvale::Debug::DebugClientSingleton::Instance()->Update(dt);
  PlayerInputMgr::Update(dt);
  Elmvar_Update(dt);
  {
    FrameStallScope update("update jobs");
    JobLib_ExecuteUpdateJobs(dt);
  }
  FrameStallScope render("render jobs");
  JobLib_ExecuteRenderJobs(0);
}

// Reset and power arrive from the console layer at the start of a pass only,
// so a pass always sees them at the same point.
void Brashwing_Pass(void (*mainloop)()) {
  OS_DeliverEvents();
  if (!ExitPending()) gSaveWaiting = gSaveGivenUp = false;
  if (gbWiiReturnToMenuRequest) LeaveForMenu();
  if (!HBMmgr::IsHomeMenuStart() && gbIsNotInResetPreProcess) {
    mainloop();
  } else {
    const float dt = Brashwing_TimeStep();
    PlayerInputMgr::Update(dt);
    if (gSaveWaiting) WriteDueSave(dt);
  }
  UpdateHomeMenu();
  SwapBuffers(HBMmgr::IsHomeMenuStart() != 0);
  glEffectResetFrameBufferEXT();
  ActOnButtons();
}

void Brashwing_SetPassLimit(s64 n) { gPassLimit = n; }

void Brashwing_ClearButtons() {
  gbWiiResetButtonPressed = gbWiiPowerButtonPressed = gbWiiReturnToMenuRequest = 0;
  gbWiiShutdown = gbWiiDiscResetChecked = 0;
  gbIsNotInResetPreProcess = 1;
  gPoweredOff = false;
  gSaveWaiting = gSaveGivenUp = false;
}

void Brashwing_Run(void (*mainloop)()) {
  gLoopThread = std::this_thread::get_id();
  gPoweredOff = false;
  for (gPasses = 0; !RunEnds(); ++gPasses) Brashwing_Pass(mainloop);
  OS_GameProgress();  // the game's end, which power waits for as for a frame
}

bool Brashwing_PoweredOff() { return gPoweredOff; }

void Brashwing_ShutDown() {
  DbgPrintf("call -> OSShutdownSystem()\n");
  OSShutdownSystem();
}

// The pass that waits cannot finish, so the frames go on here: the buttons
// are delivered and acted on, a frame is presented and counted against the
// pass limit. Reads that wait on other threads leave the loop running.
bool Brashwing_DriveWait() {
  if (std::this_thread::get_id() != gLoopThread) return false;
  if (RunEnds()) return true;
  OS_DeliverEvents();
  SwapBuffers(false);
  ++gPasses;
  ActOnButtons();
  return RunEnds();
}

#include "boot/FrameLoop.h"

#include <thread>

#include "boot/HBMmgr.h"
#include "core/DebugPrint.h"
#include "core/FrameStalls.h"
#include "core/Job.h"
#include "core/Singleton.h"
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

void BlackScreen() {
  VISetBlack(1);
  VIFlush();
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
  OSReport("call -> OSReturnToMenu() 1\n");
  OSReturnToMenu();
}

void UpdateHomeMenu() {
  switch (HBMmgr::WiiHomeMenuUpdate()) {
    case 2:
      gbWiiReturnToMenuRequest = 1;
      break;
    case 1:
      gbWiiResetButtonPressed = 1;
      break;
  }
}

// Pauses at once, but waits for a save in progress before it stops the game.
void HandleResetPressed() {
  PauseEverySoundOnce();
  if (GameState::isSaving()) return;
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

// Reset and power-off wait for a save in progress before they leave. Power
// pressed by then wins over reset: a console switched off stays off.
void ActOnButtons() {
  if (gbWiiResetButtonPressed) HandleResetPressed();
  if (gbWiiPowerButtonPressed) HandlePowerPressed();
  if (gbWiiDiscResetChecked && !gbWiiShutdown && !GameState::isSaving()) Restart();
  if (gbWiiShutdown && !GameState::isSaving()) PowerOff();
}

// A frame ends with its swap, which waits there for the drawing of the frame
// before it to finish.
void SwapBuffers(bool homeMenu) {
  {
    FrameStallScope swap("buffer swap");
    wiiglSwapBuffers(homeMenu);
  }
  FrameStalls_FrameEnd();
}

bool PassLimitReached() { return gPassLimit >= 0 && gPasses >= gPassLimit; }

bool RunEnds() { return gPoweredOff || PassLimitReached(); }

}  // namespace

void Brashwing_SetStartUpDVDErrorHandling(int on) { gbWiiStartUpDVDErrorHandling = on; }

void ResetCallback() {
  DbgPrintf("ResetCallback\n");
  gbWiiResetButtonPressed = 1;
  VISetBlack(1);
  VIFlush();
}

void PowerCallback() {
  DbgPrintf("PowerCallback\n");
  gbWiiPowerButtonPressed = 1;
  VISetBlack(1);
  VIFlush();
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
  if (gbWiiReturnToMenuRequest) ReturnToMenu();
  if (!HBMmgr::IsHomeMenuStart() && gbIsNotInResetPreProcess) {
    mainloop();
  } else {
    PlayerInputMgr::Update(Brashwing_TimeStep());
  }
  UpdateHomeMenu();
  SwapBuffers(HBMmgr::IsHomeMenuStart() != 0);
  glEffectResetFrameBufferEXT();
  ActOnButtons();
}

void Brashwing_SetPassLimit(s64 n) { gPassLimit = n; }

void Brashwing_Run(void (*mainloop)()) {
  gLoopThread = std::this_thread::get_id();
  gPoweredOff = false;
  for (gPasses = 0; !RunEnds(); ++gPasses) Brashwing_Pass(mainloop);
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

// The game's console entry: brings the console and the platform services up
// in their fixed order, creates the first two jobs and runs the frame loop.
#include "boot/GameMain.h"

#include <cstdio>
#include <string>

#include "boot/FrameLoop.h"
#include "boot/HBMmgr.h"
#include "boot/RootJob.h"
#include "core/DebugPrint.h"
#include "core/Job.h"
#include "core/MemDelay.h"
#include "core/RealClock.h"
#include "core/Spad.h"
#include "host/HostConsole.h"
#include "host/HostOptions.h"
#include "host/HostWatch.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/SystemLayer.h"
#include "render/wiigl.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "sdk/os/OS.h"

namespace {

// The end of a run, by its frame budget or by power: the jobs (the game's
// root takes its managers down in order), then the stream threads, then the
// services they used.
void EndRun() {
  JobLib_Flush();
  CDVD_Destroy();
  System_ShutDown();
}

// What script runs while the game's thread is held, for the host's watch:
// "the script global/scripts/frontend.ds, function range_loadgame, line 12".
// A script answers within microseconds; a thread held in a host call never.
std::string RunningScript() {
  VM::Running r;
  if (!VM::AskRunning(&r, 200)) return {};
  char file[16], function[16];
  std::snprintf(file, sizeof file, "0x%08X", r.file);
  std::snprintf(function, sizeof function, "0x%08X", r.function);
  std::string said = std::string("the script ") + (r.fileName[0] ? r.fileName : file) + ", function " +
                     (r.functionName[0] ? r.functionName : function);
  if (r.line >= 0) said += ", line " + std::to_string(r.line);
  return said;
}

}  // namespace

int Game_Main() {
  const HostOptions& opts = Host_Options();
  // Deterministic runs start from the date of the options, not the host's:
  // the system layer reads the calendar clock when it comes up.
  if (opts.fixedStep) {
    RealClock date;
    RealClock_Set(&date, opts.dateYear, opts.dateMonth, opts.dateDay, 0, 0, 0);
    RealClock_SetFixedDate(&date);
  }
  DScriptMgr::mbPrintToLog = opts.scriptPrint;
  HostWatch_SetScriptSampler(RunningScript);
  DebugPrint_SetOn(opts.verbose);
  Brashwing_vFPS = 0;
  Brashwing_SetUpScreen();
  System_Init(1, 1, 0, nullptr, 0, 0);
  DVDContentMgr::mDriveWaitCB = Brashwing_DriveWait;
  Host_CountFrames(false);
  wiiglInit();
  Host_CountFrames(true);
  HBMmgr::Create();
  OSSetPowerCallback(PowerCallback);
  OSSetResetCallback(ResetCallback);
  Brashwing_SetUpLockedCache();
  Spad_Alloc(0);
  // Equal priorities run newest first: the memory-delay job runs before the
  // game job in every frame.
  Job__New(Game_New, 0);
  Job__New(MemDelay_New, 0);

  // A host run with a frame budget ends cleanly once it is spent; power (a
  // signal, a key, the window's close) ends any run, cleanly too.
  s64 frames = opts.frames;
  Brashwing_SetPassLimit(frames);
  Brashwing_Run(Brashwing_Mainloop);
  EndRun();
  if (Brashwing_PoweredOff()) Brashwing_ShutDown();
  if (frames >= 0) return 0;
  OSPanic("boot_wii", 276, "Game Over");
}

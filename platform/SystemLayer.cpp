#include "platform/SystemLayer.h"

#include "core/PerfCounter.h"
#include "core/RealClock.h"
#include "core/SysRand.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/ControllerMgr.h"
#include "sdk/os/OS.h"

namespace {

bool gClockStarted = false;
u32 gClockTick = 0;

// Ticks since the previous call, as u32: the 32-bit counter wraps every 70.7
// seconds, and the wrapped difference is still the time that passed.
u32 ElapsedTicks() {
  u32 now = getPerformanceCounter();
  if (!gClockStarted) {
    gClockStarted = true;
    gClockTick = now;
  }
  u32 elapsed = now - gClockTick;
  gClockTick = now;
  return elapsed;
}

}  // namespace

// The console's paired-single quantisation registers have no counterpart on
// this host: the code that used them converts its values directly.
void System_Init(int useCdRom, int, int, const char**, int arg4, int arg5) {
  OSInit();
  ContentMgr::Create();
  if (ContentMgr* content = ContentMgr::GetInstance()) content->AddContent(2);
  RealClock_ReadRTC(&Sys_RealTime);
  SysRand_Open();
  CDVD_Create(useCdRom, arg4);
  ControllerMgr::CreateInstance();
  ControllerMgr::mpInstance->CreateInternal(reinterpret_cast<void*>(intptr_t(arg5)));
}

void System_Update(float dt) {
  RealClock_Update(&Sys_RealTime, ElapsedTicks());
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->Update(dt);
}

void System_ShutDown() {
  if (ControllerMgr::mpInstance) {
    ControllerMgr::mpInstance->DestroyInternal();
    ControllerMgr::DestroyInstance();
  }
  if (ContentMgr* content = ContentMgr::GetInstance()) {
    content->RemoveContent(2);
    ContentMgr::Destroy();
  }
}

#include "platform/ControllerMgr.h"

#include "core/LeastForm.h"

ControllerMgr* ControllerMgr::mpInstance = nullptr;

namespace {
ControllerMgr gInstance;
}

void ControllerMgr::CreateInstance() {
  LEAST_FORM("ControllerMgr::CreateInstance");
  mpInstance = &gInstance;
  for (u32 c = 0; c < CHANNELS; ++c) gInstance.channelInput[c] = Input_New(INPUT_TYPE_1, int(c));
}

void ControllerMgr::DestroyInstance() {
  LEAST_FORM("ControllerMgr::DestroyInstance");
  for (Input*& input : gInstance.channelInput) {
    Input_Delete(input);
    input = nullptr;
  }
  mpInstance = nullptr;
}

// Player 1 sits on channel 0 from the start.
void ControllerMgr::CreateInternal(void*) {
  LEAST_FORM("ControllerMgr::CreateInternal");
  extraInput = Input_New(INPUT_TYPE_2, 4);
  if (extraInput) extraInput->flags &= u16(~(INPUT_STICK_X_TO_DIRS | INPUT_STICK_Y_TO_DIRS));
  mainInput = channelInput[0];
}

void ControllerMgr::DestroyInternal() {
  LEAST_FORM("ControllerMgr::DestroyInternal");
  Input_Delete(extraInput);
  extraInput = nullptr;
  mainInput = nullptr;
}

void ControllerMgr::Update(float) { LEAST_FORM("ControllerMgr::Update"); }
void ControllerMgr::StopRumbling() { LEAST_FORM("ControllerMgr::StopRumbling"); }
void ControllerMgr::WiiControllerDescriptorReady(WiiInputDesc*) {
  LEAST_FORM("ControllerMgr::WiiControllerDescriptorReady");
}

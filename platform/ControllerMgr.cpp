#include "platform/ControllerMgr.h"

#include "core/LeastForm.h"

ControllerMgr* ControllerMgr::mpInstance = nullptr;

namespace {
ControllerMgr gInstance;
}

void ControllerMgr::CreateInstance() {
  LEAST_FORM("ControllerMgr::CreateInstance");
  mpInstance = &gInstance;
}

void ControllerMgr::DestroyInstance() {
  LEAST_FORM("ControllerMgr::DestroyInstance");
  mpInstance = nullptr;
}

void ControllerMgr::CreateInternal(void*) { LEAST_FORM("ControllerMgr::CreateInternal"); }
void ControllerMgr::DestroyInternal() { LEAST_FORM("ControllerMgr::DestroyInternal"); }
void ControllerMgr::Update(float) { LEAST_FORM("ControllerMgr::Update"); }
void ControllerMgr::StopRumbling() { LEAST_FORM("ControllerMgr::StopRumbling"); }

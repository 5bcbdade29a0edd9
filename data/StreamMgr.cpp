#include "data/StreamMgr.h"

#include "core/LeastForm.h"

namespace {
bool gCreated = false;
StreamDVDErrorCB gErrorCB = nullptr;
void* gErrorUser = nullptr;
}  // namespace

void StreamMgr::Create(u32, u32, const StreamDataTypeInfo*) {
  LEAST_FORM("StreamMgr::Create");
  gCreated = true;
}

void StreamMgr::Destroy() {
  LEAST_FORM("StreamMgr::Destroy");
  gCreated = false;
  gErrorCB = nullptr;
  gErrorUser = nullptr;
}

void StreamMgr::Update(float) { LEAST_FORM("StreamMgr::Update"); }

void StreamMgr::SetDVDErrorCB(StreamDVDErrorCB callback, void* user) {
  gErrorCB = callback;
  gErrorUser = user;
}

int StreamMgr::Exists() { return gCreated; }

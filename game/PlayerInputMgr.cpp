#include "game/PlayerInputMgr.h"

#include "core/LeastForm.h"
#include "platform/SystemLayer.h"

namespace {
bool gCreated = false;
}

void PlayerInputMgr::Create() {
  LEAST_FORM("PlayerInputMgr::Create");
  gCreated = true;
}

// The input manager's part that is built: the system layer's update.
void PlayerInputMgr::Update(float dt) {
  LEAST_FORM("PlayerInputMgr::Update");
  if (gCreated) System_Update(dt);
}

void PlayerInputMgr::Destroy() {
  LEAST_FORM("PlayerInputMgr::Destroy");
  gCreated = false;
}

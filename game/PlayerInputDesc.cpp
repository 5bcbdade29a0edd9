#include "game/PlayerInputDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void PlayerInputDesc_Register() {
  LEAST_FORM("PlayerInputDesc_Register");
  DescMgr_RegisterBare("PlayerInput", 36);
}

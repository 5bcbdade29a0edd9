#include "overlay/EffectDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void EffectDesc_Register() {
  LEAST_FORM("EffectDesc_Register");
  DescMgr_RegisterBare("effect", 44);
  DescMgr_RegisterBare("gammaramp", 24);
}

#include "overlay/OverlayDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void OverlayDesc_Register() {
  LEAST_FORM("OverlayDesc_Register");
  DescMgr_RegisterBare("overlay", 364);
}

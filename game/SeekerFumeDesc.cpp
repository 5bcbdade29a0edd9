#include "game/SeekerFumeDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void SeekerFumeDesc_Register() {
  LEAST_FORM("SeekerFumeDesc_Register");
  DescMgr_RegisterBare("seekerfume", 104);
}

#include "game/MissionDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void MissionDesc_Register() {
  LEAST_FORM("MissionDesc_Register");
  DescMgr_RegisterBare("mission", 3596);
}

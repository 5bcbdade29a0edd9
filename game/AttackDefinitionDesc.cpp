#include "game/AttackDefinitionDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void AttackDefinitionDesc_Register() {
  LEAST_FORM("AttackDefinitionDesc_Register");
  DescMgr_RegisterBare("attackdefinition", 136);
}

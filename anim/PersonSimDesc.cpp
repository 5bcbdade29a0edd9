/*
 * Registers two descriptor types, passing just a name and number each.
 */
#include "anim/PersonSimDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void PersonSimDesc_Register() {
  LEAST_FORM("PersonSimDesc_Register");
  DescMgr_RegisterBare("person", 576);
  DescMgr_RegisterBare("personhair", 588);
}

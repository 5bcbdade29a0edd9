/*
 * Registers the mcmgr_wii descriptor type through the shared bare-type helper.
 */
#include "entity/McMgrWiiDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void McMgr_WiiDesc_Register() {
  LEAST_FORM("McMgr_WiiDesc_Register");
  DescMgr_RegisterBare("mcmgr_wii", 28);
}

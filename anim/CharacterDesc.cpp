/*
 * Registers two descriptor types, passing a parse function for the first of them only.
 */
#include "anim/CharacterDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void CharacterDesc_Register() {
  LEAST_FORM("CharacterDesc_Register");
  DescMgr_RegisterBare("character", 384, DescMgr_ParseNameOnly);
  DescMgr_RegisterBare("characterpalette", 100);
}

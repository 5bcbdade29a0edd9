#include "anim/AnimTableDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void AnimTableDesc_Register() {
  LEAST_FORM("AnimTableDesc_Register");
  DescMgr_RegisterBare("animtablemgr", 4);
  DescMgr_RegisterBare("charactercollision", 324);
  DescMgr_RegisterBare("animtable", 1964, DescMgr_ParseNameOnly);
  DescMgr_RegisterBare("characterblendmask", 452, DescMgr_ParseNameOnly);
}

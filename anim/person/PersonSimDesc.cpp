/*
 * Registers two descriptor types by name and record size, and bounds the counts read from such
 * records to the limits of their rows.
 */
#include "anim/person/PersonSimDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

void PersonSimDesc_Register() {
  LEAST_FORM("PersonSimDesc_Register");
  DescMgr_RegisterBare("person", 576);
  DescMgr_RegisterBare("personhair", 588);
}

// The count is compared as unsigned, so a stored -1 reads as 0xFFFFFFFF and is cut to the limit
// instead of passing as negative.
int PersonSimDesc_NumAttackOutcomes(const PersonSimDesc* desc) {
  const u32 n = desc->numAttackOutcomes;
  return n > u32(PERSONSIMDESC_OUTCOMES) ? PERSONSIMDESC_OUTCOMES : int(n);
}

int PersonHairDesc_NumAnimXRefs(const PersonHairDesc* desc) {
  const u32 n = desc->numAnimXRefs;
  return n > u32(PERSONHAIRDESC_XREFS) ? PERSONHAIRDESC_XREFS : int(n);
}

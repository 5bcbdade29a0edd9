/*
 * Makes a plain base LocoMotion, whose virtual methods do nothing or return 0 or null.
 */
#include "anim/person/LocoMotion.h"

#include "core/LeastForm.h"

LocoMotion* CreateHavokLocoMotion(PersonSim* person) {
  LEAST_FORM("CreateHavokLocoMotion");
  return new LocoMotion(person);
}

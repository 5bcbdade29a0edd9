// Stand-ins for members of the body that other parts of the body code own,
// each doing the least its callers need until the real one replaces it.
#include "anim/character/Character.h"
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

hkpRigidBody* PersonSim::DoRayCast(int) {
  LEAST_FORM("PersonSim::DoRayCast");
  return nullptr;
}

int PersonSim::SetMoveDirection(const V_t* direction) {
  LEAST_FORM("PersonSim::SetMoveDirection");
  mvMoveVel = *direction;
  return 1;
}

int PersonSim::DoHit(int move, int) {
  LEAST_FORM("PersonSim::DoHit");
  if (mnState == 7 || mnState == 9) return 0;
  mnHitMove = move;
  SetFlag(PSF_HIT_PENDING);
  return 1;
}

// Until the dead state keeps its phase, a body in it counts as finished.
int PersonSim::IsDead() const {
  LEAST_FORM("PersonSim::IsDead");
  return mnState == 9 ? 1 : 0;
}

void PersonSim::AnimSelectedCB(void*, const AnimTable::AnimData*, MoveData_t*) {
  LEAST_FORM("PersonSim::AnimSelectedCB");
}

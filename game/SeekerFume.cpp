#include "game/SeekerFume.h"

#include "core/LeastForm.h"
#include "person/PersonSim.h"

int SeekerFume::HitPerson(PersonSim* person, int) {
  LEAST_FORM("SeekerFume::HitPerson");
  if (mnStateFlags & SEEKERFUME_EXPLODED) return 0;
  if (person == mpOwner) return 1;
  if ((mnStateFlags & SEEKERFUME_PLAYERS_PASS) && person && person->mnPlayerNumber > 0) return 1;
  return 0;
}

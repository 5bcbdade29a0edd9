// Stand-ins for body operations whose own files are not built yet; each
// keeps its callers' contract and does the least.
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

void PersonSim::Damage(float amount, int damageType) {
  LEAST_FORM("PersonSim::Damage");
  if (TstFlag(PSF_INVULNERABLE)) return;
  mfHealth -= amount;
  mnLastDamageType = u32(damageType);
}

int PersonSim::DoHit(int move, int) {
  LEAST_FORM("PersonSim::DoHit");
  if (mnState == 7 || mnState == 9) return 0;
  mnHitMove = move;
  SetFlag(PSF_HIT_PENDING);
  return 1;
}

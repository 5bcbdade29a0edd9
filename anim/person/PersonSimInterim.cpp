// Stand-ins for body operations whose owners have not landed yet; each keeps
// its callers' contract and does the least.
#include "anim/person/LocoMotion.h"
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

int PersonSim::SwapPhantomShape(hkpShape* shape, const hkVector4& offset) {
  LEAST_FORM("PersonSim::SwapPhantomShape");
  return mpLocoMotion ? mpLocoMotion->SwapPhantomShape(shape, offset) : 0;
}

// Stand-ins for body operations whose owners have not landed yet; each keeps
// its callers' contract and does the least.
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

void PersonSim::PlayVO(int) { LEAST_FORM("PersonSim::PlayVO"); }

void PersonSim::AnimSelectedCB(void*, const AnimTable::AnimData*, MoveData_t*) {
  LEAST_FORM("PersonSim::AnimSelectedCB");
}

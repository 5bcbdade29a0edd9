// Stand-ins for members of the body that other parts of it build.
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

void PersonSim::PlayVO(int) { LEAST_FORM("PersonSim::PlayVO"); }

void PersonSim::AnimSelectedCB(void*, const AnimTable::AnimData*, MoveData_t*) {
  LEAST_FORM("PersonSim::AnimSelectedCB");
}

// Ends the start phase of the masked hit reaction and times it.
void PersonSim::SubStateAnimCB(Character*, void* body, SkelAnim* anim) {
  LEAST_FORM("PersonSim::SubStateAnimCB");
  auto* self = static_cast<PersonSim*>(body);
  self->mbSubStateAnimStarting = 0;
  self->mfSubStateTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

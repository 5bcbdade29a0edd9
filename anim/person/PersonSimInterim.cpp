// Stand-ins for members of the body that other parts of it build.
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "anim/person/LocoMotion.h"
#include "anim/person/PersonSim.h"
#include "core/LeastForm.h"

// The air test of the state machine.
int PersonSim::IsInAir() {
  LEAST_FORM("PersonSim::IsInAir");
  if (TstFlag(PSF_AIR_SAFETY | PSF_ATTACHED) || !mpLocoMotion) return 0;
  return mpLocoMotion->IsInAir(0.2f, 0.25f) ? 1 : 0;
}

// A request of a move of the animation table; 0 when refused or without a
// character.
int PersonSim::PlayMove(int move, float duration, AnimStartCB cb) {
  LEAST_FORM("PersonSim::PlayMove");
  if (!mpCharacter) return 0;
  return mpCharacter->PlayAnim(move, mnMood, duration, cb, cb ? this : nullptr, AnimSelectedCB, this);
}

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

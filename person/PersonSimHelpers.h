// Small helpers the body's state files share: the animation clock, headings,
// calls into a body's locomotion and character, either of which a body may
// lack, and the locks on stored script functions.
#pragma once
#include <cmath>

#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "core/Vector.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"

namespace person_sim {

inline constexpr f32 kPi = 3.14159265358979f;
inline constexpr f32 kTicksPerSecond = 4800.0f;
// Squared wanted speed below which a body stands.
inline constexpr f32 kStandingSpeedSq = 0.09f;

inline f32 LengthSq(const V_t& v) { return V_Dot(&v, &v); }

// The body a callback's user word points at.
inline PersonSim* Body(void* user) { return static_cast<PersonSim*>(user); }

// An animation's length; 0 for none.
inline f32 Seconds(const SkelAnim* anim) { return anim ? SkelAnim_Duration(anim) / kTicksPerSecond : 0.0f; }

// A difference of headings taken the short way round.
inline f32 WrapHeading(f32 d) {
  if (std::fabs(d) <= kPi) return d;
  return d >= 0.0f ? d - 2.0f * kPi : d + 2.0f * kPi;
}

inline void CalcIdleAcc(PersonSim* b) {
  if (b->mpLocoMotion) b->mpLocoMotion->CalcIdleAcc();
}

inline void CancelLoadingAnim(PersonSim* b) {
  if (b->mpCharacter) b->mpCharacter->CancelLoadingAnim();
}

// Drops the body's lock on a stored script function and forgets it.
inline void UnlockCB(VM::VMObject** cb) {
  if (*cb && VM::maObjects) VM::UnlockObject(*cb);
  *cb = nullptr;
}

}  // namespace person_sim

// The body's state machine: its table, the transition, the frame step and
// the three locomotion states idle, run and air.
#include <cmath>

#include "anim/character/Character.h"
#include "core/Assert.h"
#include "core/Vector.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "person/PersonSimDesc.h"
#include "person/PersonSimHelpers.h"
#include "person/PersonStates.h"

// One row per line: the being-hit, stunned and reaction rows are filled
// beside these.
const PersonSim::FuncTableEntry PersonSim::maFuncTable[PERSON_STATES] = {
    {&PersonSim::EnterIdle, nullptr, &PersonSim::StateIdle, "idle"},
    {&PersonSim::EnterSpawn, &PersonSim::ExitSpawn, &PersonSim::StateSpawn, "spawn"},
    {&PersonSim::EnterRun, &PersonSim::ExitRun, &PersonSim::StateRun, "run"},
    {&PersonSim::EnterAir, &PersonSim::ExitAir, &PersonSim::StateAir, "air"},
    {&PersonSim::EnterJump, &PersonSim::ExitJump, &PersonSim::StateJump, "jump"},
    {&PersonSim::EnterLand, &PersonSim::ExitLand, &PersonSim::StateLand, "land"},
    {&PersonSim::EnterInteract, &PersonSim::ExitInteract, &PersonSim::StateInteract, "interact"},
    {&PersonSim::EnterHit, &PersonSim::ExitHit, &PersonSim::StateHit, "being hit"},
    {&PersonSim::EnterUserAnim, &PersonSim::ExitUserAnim, &PersonSim::StateUserAnim, "useranim"},
    {&PersonSim::EnterDead, &PersonSim::ExitDead, &PersonSim::StateDead, "dead"},
    {&PersonSim::EnterAlert, &PersonSim::ExitAlert, &PersonSim::StateAlert, "alert"},
    {&PersonSim::EnterThrow, &PersonSim::ExitThrow, &PersonSim::StateThrow, "throw"},
    {&PersonSim::EnterStunned, &PersonSim::ExitStunned, &PersonSim::StateStunned, "stunned"},
    {&PersonSim::EnterCutscene, &PersonSim::ExitCutscene, &PersonSim::StateCutscene, "cutscene"},
};

namespace {

using person_sim::kPi;
using person_sim::kStandingSpeedSq;
using person_sim::LengthSq;
using person_sim::WrapHeading;

constexpr f32 kTwoPi = 2.0f * kPi;
// Cosine above which the actual motion counts as going the wished way.
constexpr f32 kAlongWish = 0.2f;

enum : int {
  MOVE_IDLE = 1,
  MOVE_TURN_LEFT = 3,
  MOVE_TURN_RIGHT = 4,
  MOVE_WALK_FWD = 5,
  MOVE_RUN_FWD = 9,
  MOVE_FALL = 23,
  MOVE_FALL_FAR = 24,
  MOVE_FALL_VERY_FAR = 25,
};

// Into [0, 2 pi] by one step.
f32 NormAngle(f32 a) {
  if (a < 0.0f) return a + kTwoPi;
  if (a > kTwoPi) return a - kTwoPi;
  return a;
}

}  // namespace

// ---- Transition and frame step ---------------------------------------------

void PersonSim::ChangeState(int state) {
  BRASH_ASSERT(state >= 0 && state < PERSON_STATES, "a state of the table");
  if (mnState >= 0 && mnState < PERSON_STATES && maFuncTable[mnState].exit) (this->*maFuncTable[mnState].exit)();
  mnPrevState = mnState;
  mnState = state;
  if (maFuncTable[state].enter) (this->*maFuncTable[state].enter)();
}

void PersonSim::TakeStunRequest() {
  if (!TstFlag(PSF_STUN_PENDING)) return;
  ChangeState(kStateStunned);
  ClrFlag(PSF_STUN_PENDING);
}

void PersonSim::RunState() {
  BRASH_ASSERT(mnState >= 0 && mnState < PERSON_STATES, "an active body is in a state of the table");
  // Whatever was asked outside this call is not a request of this frame.
  mnNextState = -1;
  if (maFuncTable[mnState].state) (this->*maFuncTable[mnState].state)();
  if (mnNextState >= 0 && mnNextState != mnState) ChangeState(mnNextState);
  if (TstFlag(PSF_HIT_PENDING)) {
    ChangeState(kStateBeingHit);
    ClrFlag(PSF_HIT_PENDING);
  }
  if (mnDeathType != 0 && mnState != kStateDead && !TstFlag(PSF_NO_DIE)) ChangeState(kStateDead);
}

int PersonSim::IsInAir() {
  if (TstFlag(PSF_AIR_SAFETY | PSF_ATTACHED) || !mpLocoMotion) return 0;
  return mpLocoMotion->IsInAir(0.2f, 0.25f) ? 1 : 0;
}

int PersonSim::PlayMove(int move, float duration, AnimStartCB cb) {
  if (!mpCharacter) return 0;
  return mpCharacter->PlayAnim(move, mnMood, duration, cb, cb ? this : nullptr, AnimSelectedCB, this);
}

// ---- Idle -------------------------------------------------------------------------

void PersonSim::EnterIdle() {
  if (!mpLocoMotion) return;
  mpLocoMotion->SetPhysicalInternal(1);
  mpLocoMotion->CalcIdleAcc();
}

void PersonSim::StateIdle() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mfTurnTarget = 0.0f;
  mfMaxFallSpeed = 0.0f;

  int move = MOVE_IDLE;
  if (TstFlag(PSF_ALLOW_TURNING_ANIMS) &&
      std::fabs(NormAngle(mfPrevAngle) - NormAngle(mfAngle)) > (kPi / 4.0f) * mfDeltaTime)
    move = WrapHeading(mfAngle - mfPrevAngle) >= 0.0f ? MOVE_TURN_RIGHT : MOVE_TURN_LEFT;
  PlayMove(move);

  if (IsInAir())
    mnNextState = PERSON_STATE_AIR;
  else if (LengthSq(mvMoveVel) >= kStandingSpeedSq)
    mnNextState = PERSON_STATE_RUN;
  ClrFlag(PSF_STANDING_JUMP);
}

// ---- Run ----------------------------------------------------------------------------

void PersonSim::EnterRun() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
}

void PersonSim::ExitRun() {}

void PersonSim::StateRun() {
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mvMoveVel);

  V_t actual, wish;
  V_Sub(&actual, &mvVelocity, &mvGroundVel);
  V_SetLength(&actual, &actual, 1.0f);
  V_SetLength(&wish, &mvMoveVel, 1.0f);
  if (V_Dot(&actual, &wish) <= kAlongWish) {
    // Pushed against or across the wish: the feet stand still.
    mfTurnTarget = 0.0f;
    PlayMove(MOVE_IDLE);
  } else {
    // Forward, backward, left, right; any other mode walks forward.
    const int mode = mnMoveMode >= 0 && mnMoveMode <= 3 ? mnMoveMode : 0;
    PlayMove((TstFlag(PSF_RUNNING) ? MOVE_RUN_FWD : MOVE_WALK_FWD) + mode);
    if (mode >= 2) mfTurnTarget = 0.0f;
  }
  mfMaxFallSpeed = 0.0f;

  if (IsInAir())
    mnNextState = PERSON_STATE_AIR;
  else if (LengthSq(mvMoveVel) < kStandingSpeedSq)
    mnNextState = PERSON_STATE_IDLE;
  ClrFlag(PSF_STANDING_JUMP);
}

// ---- Air -----------------------------------------------------------------------------

void PersonSim::EnterAir() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  PlayMove(MOVE_FALL);
  mfAirNearGroundTime = 0.0f;
  mfAirHangTime = 0.0f;
  mbFallVOPlayed = 0;
}

void PersonSim::ExitAir() {}

void PersonSim::StateAir() {
  const f32 vy = mvVelocity.y;
  if (vy < -mpDesc->fallVeryFarSpeed.get()) {
    PlayMove(MOVE_FALL_VERY_FAR);
    const u32 tag = mpDesc->voTagFall.get();
    if (tag && !mbFallVOPlayed) {
      if (!TstFlag(PSF_VO_MUTED)) PlayVO(int(tag));
      // Once per fall, heard or not.
      mbFallVOPlayed = 1;
    }
  } else if (vy < -mpDesc->fallFarSpeed.get()) {
    PlayMove(MOVE_FALL_FAR);
  } else {
    PlayMove(MOVE_FALL);
  }
  if (vy < mfMaxFallSpeed) mfMaxFallSpeed = vy;

  DoAirSafetyChecks();

  if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mvMoveVel);
  mfTurnTarget = 0.0f;
  // Ground contact is the last word of the frame, over the watchdog's.
  if (mpLocoMotion && mpLocoMotion->IsHitGround()) mnNextState = PERSON_STATE_LAND;
}

void PersonSim::DoAirSafetyChecks() {
  // A body held up by something the ground probe does not see hangs with a
  // vertical speed near 0: it is pushed down, and after 3 s let go to idle.
  // The band is compared in double, as the hovering test always was.
  const double vy = mvVelocity.y;
  if (vy > -0.02 && vy < 0.02) {
    mfAirHangTime += mfDeltaTime;
    if (double(mfAirHangTime) > 0.03) mvVelocity.y += -5.0f;
    if (double(mfAirHangTime) > 3.0) {
      mnNextState = PERSON_STATE_IDLE;
      SetFlag(PSF_AIR_SAFETY);
      mfAirSafetyTime = 0.0f;
    }
  }
  if (mvPos.y - mfGroundHeight <= 0.1f)
    mfAirNearGroundTime += mfDeltaTime;
  else
    mfAirNearGroundTime = 0.0f;
  if (mfAirNearGroundTime > 1.0f) mnNextState = PERSON_STATE_LAND;
}

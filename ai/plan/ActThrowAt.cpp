/*
 * Aims and launches one throw through AiServices, then keeps the NPC busy until a set time after
 * the body leaves its throw state. SwitchTo works out the aim point and starts the throw; Update
 * first watches the body and then counts the wait down. mnResult links the two: it stays
 * ACTION_FAILED until SwitchTo changes it, so a refused throw is reported by the first Update.
 */
#include "ai/plan/ActThrowAt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActionUtils.h"
#include "core/SysRand.h"

namespace {
// A draw in [0, 1] in steps of 0.0001.
float ThrowAtDraw() { return 0.0001f * float(SysRand_Next() % 10001); }
}  // namespace

ActThrowAt::ActThrowAt(AiNpcVariables* vars, AiWorldDbEntry* entry, const V_t* position, float speed, float aimHeight,
                       float waitAfter, float accuracy, float missMin, float missMax)
    : ActionBase(vars),
      mfWaitAfter(waitAfter),
      mfSpeed(speed),
      mfAimHeight(aimHeight),
      mfAccuracy(std::clamp(accuracy, 0.0f, 1.0f)),
      mfMissMin(missMin),
      mfMissMax(missMax),
      mpEntry(entry),
      mvTarget(position ? *position : V_t{}) {
  if (mpEntry) mpEntry->Lock();
}

ActThrowAt::~ActThrowAt() {
  // A node destroyed in mid-wait never reaches the line in Update that clears this flag, so it is
  // cleared here too.
  mpVars->mnSteerFlags &= u16(~AISTEER_BUSY);
  if (mpEntry) mpEntry->UnLock();
}

void ActThrowAt::SwitchTo(const AiPlanSharedData*) {
  V_t target = mvTarget;
  if (mpEntry) {
    const V_t* at = mpEntry->IsValid() ? mpEntry->GetPosition() : nullptr;
    if (!at) {
      // The target has gone: nothing to throw at, the node just waits.
      mfRemaining = mfWaitAfter;
      mpVars->mnSteerFlags |= AISTEER_BUSY;
      mnResult = ACTION_DONE;
      return;
    }
    target = *at;
  }
  target.y += mfAimHeight;
  if (ThrowAtDraw() > mfAccuracy) {
    const float distance = mfMissMin + (mfMissMax - mfMissMin) * ThrowAtDraw();
    // Steps of 0.02 pi from -50 to 50 cover the full circle; a step of 25 gives pi / 2, a miss
    // along +z.
    const float angle = std::numbers::pi_v<float> * 0.02f * float(SysRand_Next() % 101 - 50);
    target.x += distance * std::cos(angle);
    target.z += distance * std::sin(angle);
  }
  if (AiServices_Get().doThrow(mpVars->mpPerson, &target, mfSpeed)) {
    mfRemaining = mfWaitAfter;
    mpVars->mnSteerFlags |= AISTEER_BUSY;
    mnResult = ACTION_RUNNING;
  }
}

int ActThrowAt::Update() {
  if (mnResult != ACTION_RUNNING) return mnResult;
  if (mnPhase == 0) {
    if (AiServices_Get().state(mpVars->mpPerson) != AIBODY_STATE_THROW) mnPhase = 1;
  } else {
    mfRemaining -= mpVars->mfDt;
    if (mfRemaining < 0) {
      mnResult = ACTION_DONE;
      mpVars->mnSteerFlags &= u16(~AISTEER_BUSY);
    }
  }
  return mnResult;
}

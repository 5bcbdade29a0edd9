#include "ai/plan/GenFace.h"

#include <cmath>

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActionUtils.h"

namespace {
// Facing within this of the target heading counts as reached.
constexpr float kFaceReached = 0.1f;
// Closer than this (squared, on the ground plane) the entry gives no
// direction worth turning to.
constexpr float kFaceNearSq = 0.25f;
}  // namespace

GenFace::GenFace(AiNpcVariables* vars, float angle, float turnRate, float offset)
    : ActionBase(vars),
      mnMode(FACE_ANGLE),
      mfAngle(ActionUtilsWrapAngle(angle)),
      mfTurnRate(turnRate),
      mfOffset(offset),
      mnFinish(1) {
  mpVars->mnSteerFlags |= AISTEER_TURN_GRADUALLY;
}

GenFace::GenFace(AiNpcVariables* vars, const V_t* position, float turnRate, float offset)
    : ActionBase(vars),
      mnMode(FACE_POSITION),
      mvPosition(*position),
      mfTurnRate(turnRate),
      mfOffset(offset),
      mnFinish(1) {
  mpVars->mnSteerFlags |= AISTEER_TURN_GRADUALLY;
}

GenFace::GenFace(AiNpcVariables* vars, AiWorldDbEntry* entry, float turnRate, float offset, u32 finish)
    : ActionBase(vars), mnMode(FACE_ENTRY), mpEntry(entry), mfTurnRate(turnRate), mfOffset(offset), mnFinish(finish) {
  if (mpEntry) mpEntry->Lock();
  mpVars->mnSteerFlags |= AISTEER_TURN_GRADUALLY;
}

GenFace::~GenFace() {
  mpVars->mnSteerFlags &= u16(~AISTEER_TURN_GRADUALLY);
  if (mpEntry) mpEntry->UnLock();
}

int GenFace::Update() {
  if (ActionUtilsIsAirborne(mpVars)) return ACTION_RUNNING;
  PersonSim* body = mpVars->mpPerson;
  const V_t* pos = AiServices_Get().position(body);
  float facing = mfAngle;
  if (mnMode == FACE_ENTRY) {
    if (!mpEntry || !mpEntry->IsValid()) return ACTION_DONE_ALT;
    const V_t* at = mpEntry->GetPosition();
    if (!at || !pos) return ACTION_RUNNING;
    const float dx = at->x - pos->x, dz = at->z - pos->z;
    if (dx * dx + dz * dz <= kFaceNearSq) return ACTION_RUNNING;
    facing = ActionUtilsLookAt(pos, at);
  } else if (mnMode == FACE_POSITION) {
    if (!pos) return ACTION_RUNNING;
    facing = ActionUtilsLookAt(pos, &mvPosition);
  }
  facing += mfOffset;
  ActionUtilsTurnTo(mpVars, facing, mfTurnRate);
  if (mnFinish && std::fabs(ActionUtilsAngleDiff(AiServices_Get().targetAngle(body), facing)) < kFaceReached)
    return ACTION_DONE;
  if (AiServices_Get().state(body) != AIBODY_STATE_STUNNED) AiServices_Get().setTurnToTarget(body, 1);
  return ACTION_RUNNING;
}

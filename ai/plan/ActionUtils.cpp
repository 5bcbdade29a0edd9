/*
 * Turns a target or an avoidance direction into a velocity for the body, and holds the heading
 * arithmetic the nodes share. ActionUtilsMoveTo records the wanted direction in the NPC's
 * variables, picks what to steer by and hands the velocity to AiServices, while ActionUtilsTurnTo
 * only records a heading and a rate. Headings are radians in the x-z plane, 0 along +x and pi/2
 * along +z.
 */
#include "ai/plan/ActionUtils.h"

#include <cmath>
#include <numbers>

#include "ai/AiNpcVariables.h"
#include "ai/AiServices.h"
#include "core/Vector.h"

namespace {
constexpr float kActionPi = std::numbers::pi_v<float>;

// The steering direction around an obstacle: which of the avoidance's two
// directions the side asks for.
const V_t* MoveToAvoidDirection(const AiNpcVariables* vars) {
  const V_t* first = &vars->mvAvoidDir;
  const V_t* second = &vars->mvAltDir;
  const int side = vars->mnAvoidSide;
  if (side == 1) return second;
  if (side != 2 && side != 3) return first;
  // Sides 2 and 3 choose by how the body faces relative to the first direction. Facing 0.5 with
  // the first at 0 gives a difference of 0.5: side 2 takes the first, side 3 the second.
  const float diff = ActionUtilsWrapAngle(AiServices_Get().angle(vars->mpPerson) - std::atan2(first->z, first->x));
  if (side == 2) return diff > 0 ? first : second;
  return diff >= 0 ? second : first;
}
}  // namespace

void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* vars, float speed) {
  vars->mvDirection = {};
  vars->mvTarget = {};
  vars->mfDistSq = 1e9f;
  vars->mfSpeed = speed;
  vars->mfSpeedScale = 1.0f;
}

void ActionUtilsMoveTo(AiNpcVariables* vars, ActionUtilsMoveToVars* move) {
  PersonSim* body = vars->mpPerson;
  if (AiServices_Get().state(body) != AIBODY_STATE_STUNNED) AiServices_Get().setTurnToTarget(body, 0);

  const V_t* pos = AiServices_Get().position(body);
  V_t toTarget{};
  if (pos) V_Sub(&toTarget, &move->mvTarget, pos);
  move->mfDistSq = V_Dot(&toTarget, &toTarget);
  V_t desired{};
  // At the target, or with no position, the distance is 0 and desired stays zero, which avoids
  // dividing by zero.
  if (move->mfDistSq > 0) V_Scale(&desired, &toTarget, 1.0f / std::sqrt(move->mfDistSq));
  vars->mvDesiredDir = desired;

  V_t steer;
  if ((vars->mnSteerFlags & AISTEER_AVOID_VALID) && !(vars->mnSteerFlags & AISTEER_IGNORE_AVOIDANCE)) {
    steer = *MoveToAvoidDirection(vars);
    if (const V_t* normal = AiServices_Get().groundNormal(body)) {
      V_t along;
      // Takes out the part along the ground normal, which must have unit length. The rest is not
      // rescaled: (1, 0, 0) on a normal of (0.6, 0.8, 0) becomes (0.64, -0.48, 0), of length 0.8,
      // so the speed drops to 80%.
      V_Scale(&along, normal, V_Dot(&steer, normal));
      V_Sub(&steer, &steer, &along);
    }
  } else {
    // Turning all the way: straight at the target. (An interpolation from the
    // last direction would keep that direction when the target lies exactly
    // behind, and steer away from it for ever.)
    steer = desired;
  }

  if (V_Dot(&steer, &steer) < 0.001f || (vars->mnSteerFlags & AISTEER_BLOCKED)) {
    const V_t still{};
    AiServices_Get().setMoveDirection(body, &still);
    move->mvDirection = {};
    return;
  }
  V_t velocity;
  V_Scale(&velocity, &steer, move->mfSpeed * move->mfSpeedScale);
  AiServices_Get().setMoveDirection(body, &velocity);
  move->mvDirection = steer;
}

float ActionUtilsLookAt(const V_t* from, const V_t* to) {
  // Only the direction matters to the heading, so the flattened difference
  // needs no normalising.
  return std::atan2(to->z - from->z, to->x - from->x);
}

float ActionUtilsWrapAngle(float angle) {
  // Corrects by one turn only, so the input must lie within 3 pi either way; 3.5 becomes about
  // -2.78.
  if (angle > kActionPi) return angle - 2 * kActionPi;
  if (angle < -kActionPi) return angle + 2 * kActionPi;
  return angle;
}

float ActionUtilsAngleDiff(float current, float target) {
  const float diff = ActionUtilsWrapAngle(target) - ActionUtilsWrapAngle(current);
  // Takes the short way round: from 3.0 to -3.0 the raw difference is -6.0, which becomes about
  // +0.28.
  if (std::fabs(diff) > kActionPi) return (std::fabs(diff) - 2 * kActionPi) * (diff > 0 ? 1.0f : -1.0f);
  return diff;
}

float ActionUtilsInterpAngle(float current, float target, float fraction) {
  // The sum is not wrapped again: the full way from 3.0 to -3.0 gives about 3.28.
  return ActionUtilsWrapAngle(current) + ActionUtilsAngleDiff(current, target) * std::fmin(fraction, 1.0f);
}

void ActionUtilsTurnTo(AiNpcVariables* vars, float heading, float turnRate) {
  // A request made under the override is dropped, not kept for later.
  if (vars->mnHeadingOverride) return;
  vars->mfTurnRate = turnRate;
  vars->mfTargetHeading = heading;
}

bool ActionUtilsIsAirborne(const AiNpcVariables* vars) {
  const int state = AiServices_Get().state(vars->mpPerson);
  return state == AIBODY_STATE_AIR || state == AIBODY_STATE_JUMP;
}

void ActionUtilsStop(AiNpcVariables* vars) {
  const V_t still{};
  AiServices_Get().setMoveDirection(vars->mpPerson, &still);
}

// Steering and angle helpers the action nodes share.
#pragma once
#include "core/VecTypes.h"

struct AiNpcVariables;

// Body states the nodes look at.
enum : int {
  AIBODY_STATE_AIR = 3,
  AIBODY_STATE_JUMP = 4,
  AIBODY_STATE_USER_ANIM = 8,
  AIBODY_STATE_THROW = 11,
  AIBODY_STATE_STUNNED = 12,
};

// The steering record of a moving node.
struct ActionUtilsMoveToVars {
  V_t mvDirection;  // the last steering direction: unit, or zero once stopped
  V_t mvTarget;
  f32 mfDistSq;  // body to target at the last step
  f32 mfSpeed;   // 1.0: full speed
  f32 mfSpeedScale;
};

void ActionUtilsInitMoveToVars(ActionUtilsMoveToVars* vars, float speed);
// One steering step of the body toward the record's target, around what the
// avoidance found unless the NPC ignores it.
void ActionUtilsMoveTo(AiNpcVariables* vars, ActionUtilsMoveToVars* move);
// The ground-plane heading from one point toward another, radians.
float ActionUtilsLookAt(const V_t* from, const V_t* to);
// From current toward target, the short way round, by fraction (at most all
// the way).
float ActionUtilsInterpAngle(float current, float target, float fraction);

// An angle that lies within one turn of [-pi, pi] brought into it.
float ActionUtilsWrapAngle(float angle);
// The difference target - current taken the short way round, in [-pi, pi].
float ActionUtilsAngleDiff(float current, float target);
// Turn rate and target heading for the body to turn toward, unless something
// overrides the heading.
void ActionUtilsTurnTo(AiNpcVariables* vars, float heading, float turnRate);
// True while the body is in the air or jumping, when it cannot turn at will.
bool ActionUtilsIsAirborne(const AiNpcVariables* vars);
// The body stops where it stands.
void ActionUtilsStop(AiNpcVariables* vars);

#include "ai/AiServices.h"

namespace {
AiServices gAiServices = {};
}  // namespace

void AiServices_Set(const AiServices* services) { gAiServices = services ? *services : AiServices{}; }

int AiServices_IsDead(PersonSim* body) { return gAiServices.isDead ? gAiServices.isDead(body) : 0; }
int AiServices_IsOffScreen(PersonSim* body) { return gAiServices.isOffScreen ? gAiServices.isOffScreen(body) : 0; }
int AiServices_IsPhysical(PersonSim* body) { return gAiServices.isPhysical ? gAiServices.isPhysical(body) : 0; }

void AiServices_SetPhysical(PersonSim* body, int on) {
  if (gAiServices.setPhysical) gAiServices.setPhysical(body, on);
}

float AiServices_Alpha(PersonSim* body) { return gAiServices.alpha ? gAiServices.alpha(body) : 0; }

void AiServices_SetAlpha(PersonSim* body, float alpha) {
  if (gAiServices.setAlpha) gAiServices.setAlpha(body, alpha);
}

void AiServices_SetName(PersonSim* body, int nameCrc) {
  if (gAiServices.setName) gAiServices.setName(body, nameCrc);
}

const V_t* AiServices_Position(PersonSim* body) { return gAiServices.position ? gAiServices.position(body) : nullptr; }

void AiServices_Release(PersonSim* body) {
  if (gAiServices.release) gAiServices.release(body);
}

int AiServices_CutscenePlaying() { return gAiServices.cutscenePlaying ? gAiServices.cutscenePlaying() : 0; }

float AiServices_Angle(PersonSim* body) { return gAiServices.angle ? gAiServices.angle(body) : 0; }
int AiServices_State(PersonSim* body) { return gAiServices.state ? gAiServices.state(body) : -1; }
VM::VMObject* AiServices_Table(PersonSim* body) { return gAiServices.table ? gAiServices.table(body) : nullptr; }

void AiServices_MissionLeave(Mission* mission, int nameCrc) {
  if (gAiServices.missionLeave) gAiServices.missionLeave(mission, nameCrc);
}

void AiServices_MissionJoin(Mission* mission, int nameCrc, VM::VMObject* table) {
  if (gAiServices.missionJoin) gAiServices.missionJoin(mission, nameCrc, table);
}

void AiServices_Beam(PersonSim* body, const V_t* pos, float heading, int resetState) {
  if (gAiServices.beam) gAiServices.beam(body, pos, heading, resetState);
}

void AiServices_SetCutsceneMode(PersonSim* body, int on) {
  if (gAiServices.setCutsceneMode) gAiServices.setCutsceneMode(body, on);
}

void AiServices_Freeze(PersonSim* body, int on) {
  if (gAiServices.freeze) gAiServices.freeze(body, on);
}

// Action nodes.
int AiServices_SetMoveDirection(PersonSim* body, const V_t* direction) {
  return gAiServices.setMoveDirection ? gAiServices.setMoveDirection(body, direction) : 0;
}
const V_t* AiServices_Velocity(PersonSim* body) { return gAiServices.velocity ? gAiServices.velocity(body) : nullptr; }
float AiServices_TargetAngle(PersonSim* body) { return gAiServices.targetAngle ? gAiServices.targetAngle(body) : 0; }

const V_t* AiServices_GroundNormal(PersonSim* body) {
  return gAiServices.groundNormal ? gAiServices.groundNormal(body) : nullptr;
}

void AiServices_SetTurnToTarget(PersonSim* body, int on) {
  if (gAiServices.setTurnToTarget) gAiServices.setTurnToTarget(body, on);
}

int AiServices_Mood(PersonSim* body) { return gAiServices.mood ? gAiServices.mood(body) : 0; }

void AiServices_SetMood(PersonSim* body, int mood) {
  if (gAiServices.setMood) gAiServices.setMood(body, mood);
}

int AiServices_PlayUserAnim(PersonSim* body, int anim, int animIn, int animOut, int loops, int restart,
                            float blendRate) {
  return gAiServices.playUserAnim ? gAiServices.playUserAnim(body, anim, animIn, animOut, loops, restart, blendRate)
                                  : 0;
}

int AiServices_CancelUserAnim(PersonSim* body) {
  return gAiServices.cancelUserAnim ? gAiServices.cancelUserAnim(body) : 0;
}

int AiServices_UserAnim(PersonSim* body) { return gAiServices.userAnim ? gAiServices.userAnim(body) : 0; }

int AiServices_DoThrow(PersonSim* body, const V_t* target, float speed) {
  return gAiServices.doThrow ? gAiServices.doThrow(body, target, speed) : 0;
}

TarnikObject* AiServices_Speaker(PersonSim* body) { return gAiServices.speaker ? gAiServices.speaker(body) : nullptr; }

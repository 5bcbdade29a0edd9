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

// The "ai" script class's calls on the body.
void AiServices_SetForceRaycast(PersonSim* body, int on) {
  if (gAiServices.setForceRaycast) gAiServices.setForceRaycast(body, on);
}

u32 AiServices_Group(PersonSim* body) { return gAiServices.group ? gAiServices.group(body) : 0; }
int AiServices_IsInZone(PersonSim* body, int zone) {
  return gAiServices.isInZone ? gAiServices.isInZone(body, zone) : 0;
}

void AiServices_SetMood(PersonSim* body, int mood) {
  if (gAiServices.setMood) gAiServices.setMood(body, mood);
}

void AiServices_ChangeVoLookup(PersonSim* body, VM::VMObject* lookup) {
  if (gAiServices.changeVoLookup) gAiServices.changeVoLookup(body, lookup);
}

void AiServices_Attach(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity) {
  if (gAiServices.attach) gAiServices.attach(body, container, useOrientation, useVelocity);
}

void AiServices_SetExternalMatrix(PersonSim* body, int on) {
  if (gAiServices.setExternalMatrix) gAiServices.setExternalMatrix(body, on);
}

void AiServices_Detach(PersonSim* body) {
  if (gAiServices.detach) gAiServices.detach(body);
}

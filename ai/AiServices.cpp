#include "ai/AiServices.h"

namespace {
AiServices gServices = {};
}  // namespace

void AiServices_Set(const AiServices* services) { gServices = services ? *services : AiServices{}; }

int AiServices_IsDead(PersonSim* body) { return gServices.isDead ? gServices.isDead(body) : 0; }
int AiServices_IsOffScreen(PersonSim* body) { return gServices.isOffScreen ? gServices.isOffScreen(body) : 0; }
int AiServices_IsPhysical(PersonSim* body) { return gServices.isPhysical ? gServices.isPhysical(body) : 0; }

void AiServices_SetPhysical(PersonSim* body, int on) {
  if (gServices.setPhysical) gServices.setPhysical(body, on);
}

float AiServices_Alpha(PersonSim* body) { return gServices.alpha ? gServices.alpha(body) : 0; }

void AiServices_SetAlpha(PersonSim* body, float alpha) {
  if (gServices.setAlpha) gServices.setAlpha(body, alpha);
}

void AiServices_SetName(PersonSim* body, int nameCrc) {
  if (gServices.setName) gServices.setName(body, nameCrc);
}

const V_t* AiServices_Position(PersonSim* body) { return gServices.position ? gServices.position(body) : nullptr; }

void AiServices_Release(PersonSim* body) {
  if (gServices.release) gServices.release(body);
}

int AiServices_CutscenePlaying() { return gServices.cutscenePlaying ? gServices.cutscenePlaying() : 0; }

float AiServices_Angle(PersonSim* body) { return gServices.angle ? gServices.angle(body) : 0; }
int AiServices_State(PersonSim* body) { return gServices.state ? gServices.state(body) : -1; }
VM::VMObject* AiServices_Table(PersonSim* body) { return gServices.table ? gServices.table(body) : nullptr; }

void AiServices_MissionLeave(Mission* mission, int nameCrc) {
  if (gServices.missionLeave) gServices.missionLeave(mission, nameCrc);
}

void AiServices_MissionJoin(Mission* mission, int nameCrc, VM::VMObject* table) {
  if (gServices.missionJoin) gServices.missionJoin(mission, nameCrc, table);
}

void AiServices_Beam(PersonSim* body, const V_t* pos, float heading, int resetState) {
  if (gServices.beam) gServices.beam(body, pos, heading, resetState);
}

void AiServices_SetCutsceneMode(PersonSim* body, int on) {
  if (gServices.setCutsceneMode) gServices.setCutsceneMode(body, on);
}

void AiServices_Freeze(PersonSim* body, int on) {
  if (gServices.freeze) gServices.freeze(body, on);
}

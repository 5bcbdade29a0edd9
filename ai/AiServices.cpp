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

// Bringing an NPC's body up, binding it and driving it on the ground.
PersonSim* AiServices_GetBody(int physical, const V_t* pos, float heading, int pool, int person, int character,
                              int animTable, int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup,
                              TarnikObject* owner) {
  return gAiServices.getBody ? gAiServices.getBody(physical, pos, heading, pool, person, character, animTable, texIndex,
                                                   fumesEmitter, fumesCannon, voLookup, owner)
                             : nullptr;
}

void AiServices_BindAi(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) {
  if (gAiServices.bindAi) gAiServices.bindAi(body, npc, constraint);
}

void AiServices_UnbindAi(PersonSim* body, AiSpatialReader* npc) {
  if (gAiServices.unbindAi) gAiServices.unbindAi(body, npc);
}

AiSpatialReader* AiServices_AiReader(PersonSim* body) {
  return gAiServices.aiReader ? gAiServices.aiReader(body) : nullptr;
}
VM::VMObject* AiServices_VoTable(PersonSim* body) { return gAiServices.voTable ? gAiServices.voTable(body) : nullptr; }

void AiServices_SetTurnAnims(PersonSim* body, int on) {
  if (gAiServices.setTurnAnims) gAiServices.setTurnAnims(body, on);
}

const V_t* AiServices_Velocity(PersonSim* body) { return gAiServices.velocity ? gAiServices.velocity(body) : nullptr; }
float AiServices_BallRadius(PersonSim* body) { return gAiServices.ballRadius ? gAiServices.ballRadius(body) : 0; }

void AiServices_DoRayCast(PersonSim* body) {
  if (gAiServices.doRayCast) gAiServices.doRayCast(body);
}

void AiServices_SetGroundNormal(PersonSim* body, const V_t* normal, float height) {
  if (gAiServices.setGroundNormal) gAiServices.setGroundNormal(body, normal, height);
}

void AiServices_SetAngle(PersonSim* body, float heading, int snap) {
  if (gAiServices.setAngle) gAiServices.setAngle(body, heading, snap);
}

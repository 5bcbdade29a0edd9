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
// Perception.
void AiServices_BodyPosition(PersonSim* body, V_t* out) {
  if (gAiServices.bodyPosition)
    gAiServices.bodyPosition(body, out);
  else
    *out = {};
}
void AiServices_HeadPosition(PersonSim* body, V_t* out) {
  if (gAiServices.headPosition)
    gAiServices.headPosition(body, out);
  else
    *out = {};
}
const Mtx_t* AiServices_Matrix(PersonSim* body) { return gAiServices.matrix ? gAiServices.matrix(body) : nullptr; }
const Mtx_t* AiServices_EyeMarker(PersonSim* body) {
  return gAiServices.eyeMarker ? gAiServices.eyeMarker(body) : nullptr;
}
int AiServices_PlayerNumber(PersonSim* body) { return gAiServices.playerNumber ? gAiServices.playerNumber(body) : 0; }
u32 AiServices_Group(PersonSim* body) { return gAiServices.group ? gAiServices.group(body) : 0; }
AiSpatialReader* AiServices_Reader(PersonSim* body) { return gAiServices.reader ? gAiServices.reader(body) : nullptr; }
ComponentContainer* AiServices_Container(PersonSim* body) {
  return gAiServices.container ? gAiServices.container(body) : nullptr;
}
PersonSim* AiServices_BodyOfValue(const VM::VarType* value) {
  return gAiServices.bodyOfValue ? gAiServices.bodyOfValue(value) : nullptr;
}
Component* AiServices_HotspotOf(ComponentContainer* container) {
  return gAiServices.hotspotOf ? gAiServices.hotspotOf(container) : nullptr;
}
const V_t* AiServices_HotspotPersonPos(Component* hotspot) {
  return gAiServices.hotspotPersonPos ? gAiServices.hotspotPersonPos(hotspot) : nullptr;
}
int AiServices_HotspotTstArea(Component* hotspot, const V_t* p) {
  return gAiServices.hotspotTstArea ? gAiServices.hotspotTstArea(hotspot, p) : 0;
}
int AiServices_HotspotFree(Component* hotspot) {
  return gAiServices.hotspotFree ? gAiServices.hotspotFree(hotspot) : 0;
}
float AiServices_HotspotInfluence(Component* hotspot) {
  return gAiServices.hotspotInfluence ? gAiServices.hotspotInfluence(hotspot) : 1.0f;
}

// The "ai" script class's calls on the body.
void AiServices_SetForceRaycast(PersonSim* body, int on) {
  if (gAiServices.setForceRaycast) gAiServices.setForceRaycast(body, on);
}
int AiServices_IsInZone(PersonSim* body, int zone) {
  return gAiServices.isInZone ? gAiServices.isInZone(body, zone) : 0;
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

VM::VMObject* AiServices_VoTable(PersonSim* body) { return gAiServices.voTable ? gAiServices.voTable(body) : nullptr; }

void AiServices_SetTurnAnims(PersonSim* body, int on) {
  if (gAiServices.setTurnAnims) gAiServices.setTurnAnims(body, on);
}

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

// The AI-side components.
Mission* AiServices_CurrentMission() { return gAiServices.currentMission ? gAiServices.currentMission() : nullptr; }
// Movement nodes.
int AiServices_DoJumpToDest(PersonSim* body, const V_t* dest, float height, int mode) {
  return gAiServices.doJumpToDest ? gAiServices.doJumpToDest(body, dest, height, mode) : 0;
}
float AiServices_ProxyLength(PersonSim* body) { return gAiServices.proxyLength ? gAiServices.proxyLength(body) : 0; }
float AiServices_ProxyRadius(PersonSim* body) { return gAiServices.proxyRadius ? gAiServices.proxyRadius(body) : 0; }
int AiServices_InteractStandPoint(int container, V_t* out) {
  return gAiServices.interactStandPoint ? gAiServices.interactStandPoint(container, out) : -1;
}
int AiServices_UseInteract(PersonSim* body, int container) {
  return gAiServices.useInteract ? gAiServices.useInteract(body, container) : -1;
}

// A class change's new body set-up.
void AiServices_ChangeDesc(PersonSim* body, u32 personId) {
  if (gAiServices.changeDesc) gAiServices.changeDesc(body, personId);
}
void AiServices_ChangeAnimTable(PersonSim* body, int animTable) {
  if (gAiServices.changeAnimTable) gAiServices.changeAnimTable(body, animTable);
}

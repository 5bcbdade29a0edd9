// What the AI asks of the character bodies and of the in-game cutscenes above
// it. The bodies stay opaque here; the game hands its answers down as one
// record before any NPC comes up (boot/ does, from game/GameAiServices.h). An
// entry left unset does nothing and answers 0.
#pragma once
#include "core/VecTypes.h"
#include "script/VM.h"

class AiSpatialReader;
class Component;
class ComponentContainer;
class Mission;
class PersonSim;
class TarnikObject;

struct AiServices {
  int (*isDead)(PersonSim* body) = nullptr;
  // Outside the screen's frustum this frame.
  int (*isOffScreen)(PersonSim* body) = nullptr;
  int (*isPhysical)(PersonSim* body) = nullptr;
  void (*setPhysical)(PersonSim* body, int on) = nullptr;
  float (*alpha)(PersonSim* body) = nullptr;
  void (*setAlpha)(PersonSim* body, float alpha) = nullptr;
  void (*setName)(PersonSim* body, int nameCrc) = nullptr;
  const V_t* (*position)(PersonSim* body) = nullptr;
  // The body goes back to its manager.
  void (*release)(PersonSim* body) = nullptr;
  // An in-game cutscene is starting or playing.
  int (*cutscenePlaying)() = nullptr;
  // Heading in radians.
  float (*angle)(PersonSim* body) = nullptr;
  // The body's state number (10: alert).
  int (*state)(PersonSim* body) = nullptr;
  // The body's script table.
  VM::VMObject* (*table)(PersonSim* body) = nullptr;
  // The NPC of that name leaves the mission's "ai" subtable.
  void (*missionLeave)(Mission* mission, int nameCrc) = nullptr;
  // The NPC's table joins the mission's "ai" subtable under its name.
  void (*missionJoin)(Mission* mission, int nameCrc, VM::VMObject* table) = nullptr;
  // Teleports the body; resetState puts it back into its standing state.
  void (*beam)(PersonSim* body, const V_t* pos, float heading, int resetState) = nullptr;
  void (*setCutsceneMode)(PersonSim* body, int on) = nullptr;
  // On: the body stops moving and freezes; off: it thaws.
  void (*freeze)(PersonSim* body, int on) = nullptr;
  // Action nodes: steering, facing, mood, user animations and throws.
  // 1 when the direction was taken as movement.
  int (*setMoveDirection)(PersonSim* body, const V_t* direction) = nullptr;
  const V_t* (*velocity)(PersonSim* body) = nullptr;
  // The heading the body turns toward, radians.
  float (*targetAngle)(PersonSim* body) = nullptr;
  const V_t* (*groundNormal)(PersonSim* body) = nullptr;
  // On: the model turns toward the body's target heading.
  void (*setTurnToTarget)(PersonSim* body, int on) = nullptr;
  int (*mood)(PersonSim* body) = nullptr;
  void (*setMood)(PersonSim* body, int mood) = nullptr;
  // 1 when the user animation started.
  int (*playUserAnim)(PersonSim* body, int anim, int animIn, int animOut, int loops, int restart,
                      float blendRate) = nullptr;
  int (*cancelUserAnim)(PersonSim* body) = nullptr;
  // The user animation the body plays or last played.
  int (*userAnim)(PersonSim* body) = nullptr;
  // 1 when the throw started.
  int (*doThrow)(PersonSim* body, const V_t* target, float speed) = nullptr;
  // The body as the speaker of its voice lines.
  TarnikObject* (*speaker)(PersonSim* body) = nullptr;
  // Perception: what the perception database reads of bodies and hotspots.
  // The centres of the body and head capsules.
  void (*bodyPosition)(PersonSim* body, V_t* out) = nullptr;
  void (*headPosition)(PersonSim* body, V_t* out) = nullptr;
  const Mtx_t* (*matrix)(PersonSim* body) = nullptr;
  // The head marker's matrix while the character is at its finest level of
  // detail, else null.
  const Mtx_t* (*eyeMarker)(PersonSim* body) = nullptr;
  // 1 to 4 for a player's body, else 0.
  int (*playerNumber)(PersonSim* body) = nullptr;
  // The descriptor's "group": the body's faction bits.
  u32 (*group)(PersonSim* body) = nullptr;
  // The NPC's brain as a spatial reader; null for other bodies.
  AiSpatialReader* (*reader)(PersonSim* body) = nullptr;
  // The container holding the body's trigger.
  ComponentContainer* (*container)(PersonSim* body) = nullptr;
  // The body behind a script value, null when it names none.
  PersonSim* (*bodyOfValue)(const VM::VarType* value) = nullptr;
  // The container's "hotspot" component, or null.
  Component* (*hotspotOf)(ComponentContainer* container) = nullptr;
  const V_t* (*hotspotPersonPos)(Component* hotspot) = nullptr;
  int (*hotspotTstArea)(Component* hotspot, const V_t* p) = nullptr;
  // On and not in use.
  int (*hotspotFree)(Component* hotspot) = nullptr;
  // The distance over which the awareness of the hotspot falls to 0.
  float (*hotspotInfluence)(Component* hotspot) = nullptr;
  // The "ai" script class's calls on the body.
  // On: the body probes the ground itself and leaves the brain's ground
  // plane alone; off: the reverse.
  void (*setForceRaycast)(PersonSim* body, int on) = nullptr;
  // In a zone whose container has that name id.
  int (*isInZone)(PersonSim* body, int zone) = nullptr;
  // The body's own voice lookup; null clears it.
  void (*changeVoLookup)(PersonSim* body, VM::VMObject* lookup) = nullptr;
  // Rides the container, turning and moving with it as asked.
  void (*attach)(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity) = nullptr;
  // The body takes its matrix from outside.
  void (*setExternalMatrix)(PersonSim* body, int on) = nullptr;
  void (*detach)(PersonSim* body) = nullptr;
  // Bringing an NPC's body up, binding it and driving it on the ground.
  // A new body of the manager's pool (physical or not) at pos facing heading,
  // with the NPC as its owner; null when none is left.
  PersonSim* (*getBody)(int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable,
                        int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup,
                        TarnikObject* owner) = nullptr;
  // Locks the body for the NPC, makes it its reader, owner and move
  // constraint, and hands the ground to the NPC's plane.
  void (*bindAi)(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) = nullptr;
  // Undoes bindAi, for a body bound to that NPC only.
  void (*unbindAi)(PersonSim* body, AiSpatialReader* npc) = nullptr;
  // The body's own voice-over lookup table.
  VM::VMObject* (*voTable)(PersonSim* body) = nullptr;
  void (*setTurnAnims)(PersonSim* body, int on) = nullptr;
  float (*ballRadius)(PersonSim* body) = nullptr;
  // The ground probe under the body.
  void (*doRayCast)(PersonSim* body) = nullptr;
  void (*setGroundNormal)(PersonSim* body, const V_t* normal, float height) = nullptr;
  // snap: at once, else as a turn.
  void (*setAngle)(PersonSim* body, float heading, int snap) = nullptr;
  // The AI-side components: the mission being played.
  Mission* (*currentMission)() = nullptr;
  // Movement nodes: jumps, the body's proxy capsule and interact objects.
  // 1 when the jump started.
  int (*doJumpToDest)(PersonSim* body, const V_t* dest, float height, int mode) = nullptr;
  // The descriptor's "proxylength" and "proxyradius".
  float (*proxyLength)(PersonSim* body) = nullptr;
  float (*proxyRadius)(PersonSim* body) = nullptr;
  // -1 without a city manager or an "interact" component on the container
  // named by the id; else 1 with the object's standing point.
  int (*interactStandPoint)(int container, V_t* out) = nullptr;
  // -1 without a city manager; 0 when the container has no "interact"
  // component or it is off; else 1, the body having been asked to use it.
  int (*useInteract)(PersonSim* body, int container) = nullptr;
  // A class change's new body set-up.
  // The "person" record of that id; an id of none leaves the body's own.
  void (*changeDesc)(PersonSim* body, u32 personId) = nullptr;
  void (*changeAnimTable)(PersonSim* body, int animTable) = nullptr;
};

// Copies the record; null unsets every entry.
void AiServices_Set(const AiServices* services);

int AiServices_IsDead(PersonSim* body);
int AiServices_IsOffScreen(PersonSim* body);
int AiServices_IsPhysical(PersonSim* body);
void AiServices_SetPhysical(PersonSim* body, int on);
// Unset: 0.
float AiServices_Alpha(PersonSim* body);
void AiServices_SetAlpha(PersonSim* body, float alpha);
void AiServices_SetName(PersonSim* body, int nameCrc);
// Unset: null.
const V_t* AiServices_Position(PersonSim* body);
void AiServices_Release(PersonSim* body);
int AiServices_CutscenePlaying();
float AiServices_Angle(PersonSim* body);
// Unset: -1.
int AiServices_State(PersonSim* body);
// Unset: null.
VM::VMObject* AiServices_Table(PersonSim* body);
void AiServices_MissionLeave(Mission* mission, int nameCrc);
void AiServices_MissionJoin(Mission* mission, int nameCrc, VM::VMObject* table);
void AiServices_Beam(PersonSim* body, const V_t* pos, float heading, int resetState);
void AiServices_SetCutsceneMode(PersonSim* body, int on);
void AiServices_Freeze(PersonSim* body, int on);
// Action nodes. Unset: nothing moves, starts or answers (null, 0).
int AiServices_SetMoveDirection(PersonSim* body, const V_t* direction);
const V_t* AiServices_Velocity(PersonSim* body);
float AiServices_TargetAngle(PersonSim* body);
const V_t* AiServices_GroundNormal(PersonSim* body);
void AiServices_SetTurnToTarget(PersonSim* body, int on);
int AiServices_Mood(PersonSim* body);
void AiServices_SetMood(PersonSim* body, int mood);
int AiServices_PlayUserAnim(PersonSim* body, int anim, int animIn, int animOut, int loops, int restart,
                            float blendRate);
int AiServices_CancelUserAnim(PersonSim* body);
int AiServices_UserAnim(PersonSim* body);
int AiServices_DoThrow(PersonSim* body, const V_t* target, float speed);
TarnikObject* AiServices_Speaker(PersonSim* body);
// Perception. Unset: positions at the origin, matrices and objects null,
// numbers 0, the influence 1.
void AiServices_BodyPosition(PersonSim* body, V_t* out);
void AiServices_HeadPosition(PersonSim* body, V_t* out);
const Mtx_t* AiServices_Matrix(PersonSim* body);
const Mtx_t* AiServices_EyeMarker(PersonSim* body);
int AiServices_PlayerNumber(PersonSim* body);
u32 AiServices_Group(PersonSim* body);
AiSpatialReader* AiServices_Reader(PersonSim* body);
ComponentContainer* AiServices_Container(PersonSim* body);
PersonSim* AiServices_BodyOfValue(const VM::VarType* value);
Component* AiServices_HotspotOf(ComponentContainer* container);
const V_t* AiServices_HotspotPersonPos(Component* hotspot);
int AiServices_HotspotTstArea(Component* hotspot, const V_t* p);
int AiServices_HotspotFree(Component* hotspot);
float AiServices_HotspotInfluence(Component* hotspot);
// The "ai" script class's calls on the body.
void AiServices_SetForceRaycast(PersonSim* body, int on);
int AiServices_IsInZone(PersonSim* body, int zone);
void AiServices_ChangeVoLookup(PersonSim* body, VM::VMObject* lookup);
void AiServices_Attach(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity);
void AiServices_SetExternalMatrix(PersonSim* body, int on);
void AiServices_Detach(PersonSim* body);

// Bringing an NPC's body up, binding it and driving it on the ground.
// Unset: null.
PersonSim* AiServices_GetBody(int physical, const V_t* pos, float heading, int pool, int person, int character,
                              int animTable, int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup,
                              TarnikObject* owner);
void AiServices_BindAi(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*));
void AiServices_UnbindAi(PersonSim* body, AiSpatialReader* npc);
// Unset: null.
VM::VMObject* AiServices_VoTable(PersonSim* body);
void AiServices_SetTurnAnims(PersonSim* body, int on);
float AiServices_BallRadius(PersonSim* body);
void AiServices_DoRayCast(PersonSim* body);
void AiServices_SetGroundNormal(PersonSim* body, const V_t* normal, float height);
void AiServices_SetAngle(PersonSim* body, float heading, int snap);
// The AI-side components. Unset: null.
Mission* AiServices_CurrentMission();
// Movement nodes. Unset: no jump starts, the capsule is 0 and there is no
// city manager (-1).
int AiServices_DoJumpToDest(PersonSim* body, const V_t* dest, float height, int mode);
float AiServices_ProxyLength(PersonSim* body);
float AiServices_ProxyRadius(PersonSim* body);
int AiServices_InteractStandPoint(int container, V_t* out);
int AiServices_UseInteract(PersonSim* body, int container);
// A class change's new body set-up.
void AiServices_ChangeDesc(PersonSim* body, u32 personId);
void AiServices_ChangeAnimTable(PersonSim* body, int animTable);

// What the AI asks of the character bodies and of the in-game cutscenes above
// it. The bodies stay opaque here; the game hands its answers down as one
// record before any NPC comes up (boot/ does, from game/GameAiServices.h);
// the AI's tests hand fake bodies in the same way. Each entry's initialiser is
// its unset answer (core/Services.h).
#pragma once
#include "core/Services.h"
#include "core/VecTypes.h"
#include "script/VM.h"

class AiSpatialReader;
class Component;
class ComponentContainer;
class Mission;
class PersonSim;
class TarnikObject;

struct AiServices {
  int (*isDead)(PersonSim* body) = Services_Unset;
  // Outside the screen's frustum this frame.
  int (*isOffScreen)(PersonSim* body) = Services_Unset;
  int (*isPhysical)(PersonSim* body) = Services_Unset;
  void (*setPhysical)(PersonSim* body, int on) = Services_Unset;
  float (*alpha)(PersonSim* body) = Services_Unset;
  void (*setAlpha)(PersonSim* body, float alpha) = Services_Unset;
  void (*setName)(PersonSim* body, int nameCrc) = Services_Unset;
  const V_t* (*position)(PersonSim* body) = Services_Unset;
  // The body goes back to its manager.
  void (*release)(PersonSim* body) = Services_Unset;
  // An in-game cutscene is starting or playing.
  int (*cutscenePlaying)() = Services_Unset;
  // Heading in radians.
  float (*angle)(PersonSim* body) = Services_Unset;
  // The body's state number (10: alert).
  int (*state)(PersonSim* body) = Services_Answer<-1>;
  // The body's script table.
  VM::VMObject* (*table)(PersonSim* body) = Services_Unset;
  // The NPC of that name leaves the mission's "ai" subtable.
  void (*missionLeave)(Mission* mission, int nameCrc) = Services_Unset;
  // The NPC's table joins the mission's "ai" subtable under its name.
  void (*missionJoin)(Mission* mission, int nameCrc, VM::VMObject* table) = Services_Unset;
  // Teleports the body; resetState puts it back into its standing state.
  void (*beam)(PersonSim* body, const V_t* pos, float heading, int resetState) = Services_Unset;
  void (*setCutsceneMode)(PersonSim* body, int on) = Services_Unset;
  // On: the body stops moving and freezes; off: it thaws.
  void (*freeze)(PersonSim* body, int on) = Services_Unset;
  // Action nodes: steering, facing, mood, user animations and throws.
  // 1 when the direction was taken as movement.
  int (*setMoveDirection)(PersonSim* body, const V_t* direction) = Services_Unset;
  const V_t* (*velocity)(PersonSim* body) = Services_Unset;
  // The heading the body turns toward, radians.
  float (*targetAngle)(PersonSim* body) = Services_Unset;
  const V_t* (*groundNormal)(PersonSim* body) = Services_Unset;
  // On: the model turns toward the body's target heading.
  void (*setTurnToTarget)(PersonSim* body, int on) = Services_Unset;
  int (*mood)(PersonSim* body) = Services_Unset;
  void (*setMood)(PersonSim* body, int mood) = Services_Unset;
  // 1 when the user animation started.
  int (*playUserAnim)(PersonSim* body, int anim, int animIn, int animOut, int loops, int restart,
                      float blendRate) = Services_Unset;
  int (*cancelUserAnim)(PersonSim* body) = Services_Unset;
  // The user animation the body plays or last played.
  int (*userAnim)(PersonSim* body) = Services_Unset;
  // 1 when the throw started.
  int (*doThrow)(PersonSim* body, const V_t* target, float speed) = Services_Unset;
  // The body as the speaker of its voice lines.
  TarnikObject* (*speaker)(PersonSim* body) = Services_Unset;
  // Perception: what the perception database reads of bodies and hotspots.
  // The centres of the body and head capsules.
  void (*bodyPosition)(PersonSim* body, V_t* out) = [](PersonSim*, V_t* out) { *out = {}; };
  void (*headPosition)(PersonSim* body, V_t* out) = [](PersonSim*, V_t* out) { *out = {}; };
  const Mtx_t* (*matrix)(PersonSim* body) = Services_Unset;
  // The head marker's matrix while the character is at its finest level of
  // detail, else null.
  const Mtx_t* (*eyeMarker)(PersonSim* body) = Services_Unset;
  // 1 to 4 for a player's body, else 0.
  int (*playerNumber)(PersonSim* body) = Services_Unset;
  // The descriptor's "group": the body's faction bits.
  u32 (*group)(PersonSim* body) = Services_Unset;
  // The NPC's brain as a spatial reader; null for other bodies.
  AiSpatialReader* (*reader)(PersonSim* body) = Services_Unset;
  // The container holding the body's trigger.
  ComponentContainer* (*container)(PersonSim* body) = Services_Unset;
  // The body behind a script value, null when it names none.
  PersonSim* (*bodyOfValue)(const VM::VarType* value) = Services_Unset;
  // The container's "hotspot" component, or null.
  Component* (*hotspotOf)(ComponentContainer* container) = Services_Unset;
  const V_t* (*hotspotPersonPos)(Component* hotspot) = Services_Unset;
  int (*hotspotTstArea)(Component* hotspot, const V_t* p) = Services_Unset;
  // On and not in use.
  int (*hotspotFree)(Component* hotspot) = Services_Unset;
  // The distance over which the awareness of the hotspot falls to 0.
  float (*hotspotInfluence)(Component* hotspot) = Services_Answer<1>;
  // The "ai" script class's calls on the body.
  // On: the body probes the ground itself and leaves the brain's ground
  // plane alone; off: the reverse.
  void (*setForceRaycast)(PersonSim* body, int on) = Services_Unset;
  // In a zone whose container has that name id.
  int (*isInZone)(PersonSim* body, int zone) = Services_Unset;
  // The body's own voice lookup; null clears it.
  void (*changeVoLookup)(PersonSim* body, VM::VMObject* lookup) = Services_Unset;
  // Rides the container, turning and moving with it as asked.
  void (*attach)(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity) = Services_Unset;
  // The body takes its matrix from outside.
  void (*setExternalMatrix)(PersonSim* body, int on) = Services_Unset;
  void (*detach)(PersonSim* body) = Services_Unset;
  // Bringing an NPC's body up, binding it and driving it on the ground.
  // A new body of the manager's pool (physical or not) at pos facing heading,
  // with the NPC as its owner; null when none is left.
  PersonSim* (*getBody)(int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable,
                        int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup,
                        TarnikObject* owner) = Services_Unset;
  // Locks the body for the NPC, makes it its reader, owner and move
  // constraint, and hands the ground to the NPC's plane.
  void (*bindAi)(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*)) = Services_Unset;
  // Undoes bindAi, for a body bound to that NPC only.
  void (*unbindAi)(PersonSim* body, AiSpatialReader* npc) = Services_Unset;
  // The body's own voice-over lookup table.
  VM::VMObject* (*voTable)(PersonSim* body) = Services_Unset;
  void (*setTurnAnims)(PersonSim* body, int on) = Services_Unset;
  float (*ballRadius)(PersonSim* body) = Services_Unset;
  // The ground probe under the body.
  void (*doRayCast)(PersonSim* body) = Services_Unset;
  void (*setGroundNormal)(PersonSim* body, const V_t* normal, float height) = Services_Unset;
  // snap: at once, else as a turn.
  void (*setAngle)(PersonSim* body, float heading, int snap) = Services_Unset;
  // The AI-side components: the mission being played.
  Mission* (*currentMission)() = Services_Unset;
  // Movement nodes: jumps, the body's proxy capsule and interact objects.
  // 1 when the jump started.
  int (*doJumpToDest)(PersonSim* body, const V_t* dest, float height, int mode) = Services_Unset;
  // The descriptor's "proxylength" and "proxyradius".
  float (*proxyLength)(PersonSim* body) = Services_Unset;
  float (*proxyRadius)(PersonSim* body) = Services_Unset;
  // -1 without a city manager or an "interact" component on the container
  // named by the id; else 1 with the object's standing point.
  int (*interactStandPoint)(int container, V_t* out) = Services_Answer<-1>;
  // -1 without a city manager; 0 when the container has no "interact"
  // component or it is off; else 1, the body having been asked to use it.
  int (*useInteract)(PersonSim* body, int container) = Services_Answer<-1>;
  // A class change's new body set-up.
  // The "person" record of that id; an id of none leaves the body's own.
  void (*changeDesc)(PersonSim* body, u32 personId) = Services_Unset;
  void (*changeAnimTable)(PersonSim* body, int animTable) = Services_Unset;
};

// Copies the record; null unsets every entry.
void AiServices_Set(const AiServices* services);
// The record in force.
const AiServices& AiServices_Get();

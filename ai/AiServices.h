// What the AI asks of the character bodies and of the in-game cutscenes above
// it. The bodies stay opaque here; the game hands its answers down as one
// record before any NPC comes up (boot/ does, from game/GameAiServices.h). An
// entry left unset does nothing and answers 0.
#pragma once
#include "core/VecTypes.h"
#include "script/VM.h"

class AiSpatialReader;
class Mission;
class PersonSim;
class TarnikObject;

struct AiServices {
  int (*isDead)(PersonSim* body);
  // Outside the screen's frustum this frame.
  int (*isOffScreen)(PersonSim* body);
  int (*isPhysical)(PersonSim* body);
  void (*setPhysical)(PersonSim* body, int on);
  float (*alpha)(PersonSim* body);
  void (*setAlpha)(PersonSim* body, float alpha);
  void (*setName)(PersonSim* body, int nameCrc);
  const V_t* (*position)(PersonSim* body);
  // The body goes back to its manager.
  void (*release)(PersonSim* body);
  // An in-game cutscene is starting or playing.
  int (*cutscenePlaying)();
  // Heading in radians.
  float (*angle)(PersonSim* body);
  // The body's state number (10: alert).
  int (*state)(PersonSim* body);
  // The body's script table.
  VM::VMObject* (*table)(PersonSim* body);
  // The NPC of that name leaves the mission's "ai" subtable.
  void (*missionLeave)(Mission* mission, int nameCrc);
  // The NPC's table joins the mission's "ai" subtable under its name.
  void (*missionJoin)(Mission* mission, int nameCrc, VM::VMObject* table);
  // Teleports the body; resetState puts it back into its standing state.
  void (*beam)(PersonSim* body, const V_t* pos, float heading, int resetState);
  void (*setCutsceneMode)(PersonSim* body, int on);
  // On: the body stops moving and freezes; off: it thaws.
  void (*freeze)(PersonSim* body, int on);
  // Bringing an NPC's body up, binding it and driving it on the ground.
  // A new body of the manager's pool (physical or not) at pos facing heading,
  // with the NPC as its owner; null when none is left.
  PersonSim* (*getBody)(int physical, const V_t* pos, float heading, int pool, int person, int character, int animTable,
                        int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup, TarnikObject* owner);
  // Locks the body for the NPC, makes it its reader, owner and move
  // constraint, and hands the ground to the NPC's plane.
  void (*bindAi)(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*));
  // Undoes bindAi, for a body bound to that NPC only.
  void (*unbindAi)(PersonSim* body, AiSpatialReader* npc);
  AiSpatialReader* (*aiReader)(PersonSim* body);
  // The body's own voice-over lookup table.
  VM::VMObject* (*voTable)(PersonSim* body);
  void (*setTurnAnims)(PersonSim* body, int on);
  const V_t* (*velocity)(PersonSim* body);
  float (*ballRadius)(PersonSim* body);
  // The ground probe under the body.
  void (*doRayCast)(PersonSim* body);
  void (*setGroundNormal)(PersonSim* body, const V_t* normal, float height);
  // snap: at once, else as a turn.
  void (*setAngle)(PersonSim* body, float heading, int snap);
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
// Bringing an NPC's body up, binding it and driving it on the ground.
// Unset: null.
PersonSim* AiServices_GetBody(int physical, const V_t* pos, float heading, int pool, int person, int character,
                              int animTable, int texIndex, int fumesEmitter, int fumesCannon, VM::VMObject* voLookup,
                              TarnikObject* owner);
void AiServices_BindAi(PersonSim* body, AiSpatialReader* npc, float (*constraint)(PersonSim*, const V_t*));
void AiServices_UnbindAi(PersonSim* body, AiSpatialReader* npc);
// Unset: null.
AiSpatialReader* AiServices_AiReader(PersonSim* body);
// Unset: null.
VM::VMObject* AiServices_VoTable(PersonSim* body);
void AiServices_SetTurnAnims(PersonSim* body, int on);
// Unset: null.
const V_t* AiServices_Velocity(PersonSim* body);
float AiServices_BallRadius(PersonSim* body);
void AiServices_DoRayCast(PersonSim* body);
void AiServices_SetGroundNormal(PersonSim* body, const V_t* normal, float height);
void AiServices_SetAngle(PersonSim* body, float heading, int snap);

// What the AI asks of the character bodies and of the in-game cutscenes above
// it. The bodies stay opaque here; the game hands its answers down as one
// record before any NPC comes up (boot/ does, from game/GameAiServices.h). An
// entry left unset does nothing and answers 0.
#pragma once
#include "core/VecTypes.h"
#include "script/VM.h"

class ComponentContainer;
class Mission;
class PersonSim;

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
  // The "ai" script class's calls on the body.
  // On: the body probes the ground itself and leaves the brain's ground
  // plane alone; off: the reverse.
  void (*setForceRaycast)(PersonSim* body, int on);
  // The trigger group of the body's person descriptor.
  u32 (*group)(PersonSim* body);
  // In a zone whose container has that name id.
  int (*isInZone)(PersonSim* body, int zone);
  void (*setMood)(PersonSim* body, int mood);
  // The body's own voice lookup; null clears it.
  void (*changeVoLookup)(PersonSim* body, VM::VMObject* lookup);
  // Rides the container, turning and moving with it as asked.
  void (*attach)(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity);
  // The body takes its matrix from outside.
  void (*setExternalMatrix)(PersonSim* body, int on);
  void (*detach)(PersonSim* body);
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
// The "ai" script class's calls on the body.
void AiServices_SetForceRaycast(PersonSim* body, int on);
// Unset: 0.
u32 AiServices_Group(PersonSim* body);
int AiServices_IsInZone(PersonSim* body, int zone);
void AiServices_SetMood(PersonSim* body, int mood);
void AiServices_ChangeVoLookup(PersonSim* body, VM::VMObject* lookup);
void AiServices_Attach(PersonSim* body, ComponentContainer* container, int useOrientation, int useVelocity);
void AiServices_SetExternalMatrix(PersonSim* body, int on);
void AiServices_Detach(PersonSim* body);

// What the character bodies ask of the game above them: its interaction
// points, mirror zones, attack types, weapons and seeker fumes. The game's
// types stay opaque here; the game hands its answers down as one record
// before any body comes up (boot/ does, from game/GameBodyServices.h). Each
// entry's initialiser is its unset answer (core/Services.h).
#pragma once
#include "core/Services.h"
#include "core/VecTypes.h"
#include "sdk/Types.h"

class ComponentContainer;
class InteractComponent;
class PersonSim;
class SeekerFume;

// What a body reads of an interaction point.
struct BodyInteract {
  u32 inAnim;
  u32 loopAnim;  // 0 for none
  u32 outAnim;
  s32 loops;  // -1 endless
  // Whether an endless loop repeats; the point sets it as a use starts.
  s8 repeat;
  bool moveAnims;  // the animations are CRC-32 names of animation-table moves
  bool noWalk;     // the body stays where it is and turns toward the standing point
};

// The messages a body has an interaction point send.
enum BodyInteractMessage : int {
  BODY_INTERACT_IN_DONE,
  BODY_INTERACT_LOOP_DONE,
  BODY_INTERACT_OUT_DONE,
  BODY_INTERACT_NOTE,
};

struct BodyServices {
  // Non-zero when body may use the point in this mode.
  int (*interactActivate)(InteractComponent* point, int mode, PersonSim* body) = Services_Unset;
  BodyInteract (*interactRead)(const InteractComponent* point) = Services_Unset;
  // World position and facing direction of the point's animation.
  void (*interactAnimPos)(InteractComponent* point, V_t* position, V_t* direction) =
      [](InteractComponent*, V_t* position, V_t* direction) { *position = *direction = {}; };
  void (*interactSend)(InteractComponent* point, int message) = Services_Unset;
  // The attack-type set of a descriptor's text, and its text back (room for
  // 64 characters).
  int (*parseAttackTypes)(const char* text) = Services_Unset;
  void (*printAttackTypes)(int flags, char* text) = [](int, char* text) { text[0] = '\0'; };
  // The weapon's launcher, attack phantom and fume emitter learn that body
  // holds it.
  void (*giveWeapon)(ComponentContainer* weapon, PersonSim* body) = Services_Unset;
  // A body's proxy touched the fume; non-zero: the proxy ignores the fume.
  int (*seekerFumeHit)(SeekerFume* fume, PersonSim* body, int kind) = Services_Unset;
};

// Copies the record; null unsets every entry.
void BodyServices_Set(const BodyServices* services);
// The record in force.
const BodyServices& BodyServices_Get();

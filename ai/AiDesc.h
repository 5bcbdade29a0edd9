// The AI class descriptor ("aiclass"): an NPC's perception range, fade rate,
// avoidance look-ahead, factions, vision cone and goal functions. Read in
// place, big-endian, whichever form (XML or binary) it came from.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum : u32 {
  AICLASSDESC_TYPE_ID = 0xB43F283F,  // identifier of "aiclass"
};

enum { AICLASSDESC_ENTRIES = 24 };

// Faction words are trigger-kind masks; a side's mask is its faction OR its
// objects.
struct AiClassDesc {
  // "vision": cosines
  be_f32 hfov;  // of half the angle in the file
  be_f32 vfovUpper;
  be_f32 vfovLower;
  be_f32 range;      // "worlddb": the perception listener's radius
  be_f32 fadeTime;   // "fade" "time": alpha units per second
  be_f32 lookAhead;  // "avoidance"
  be_u32 useTurnAnimations;
  be_u32 friendsFaction;
  be_u32 enemiesFaction;
  be_u32 neutralFaction;
  be_u32 friendsObjects;
  be_u32 enemiesObjects;
  be_u32 neutralObjects;
  be_u32 goalFunction;  // "goals": CRC-32 ids
  be_u32 goalInit;

  u32 Friends() const { return friendsFaction.get() | friendsObjects.get(); }
  u32 Enemies() const { return enemiesFaction.get() | enemiesObjects.get(); }
  u32 Neutral() const { return neutralFaction.get() | neutralObjects.get(); }
};
static_assert(sizeof(AiClassDesc) == 60);
static_assert(offsetof(AiClassDesc, range) == 12);
static_assert(offsetof(AiClassDesc, useTurnAnimations) == 24);
static_assert(offsetof(AiClassDesc, friendsFaction) == 28);
static_assert(offsetof(AiClassDesc, friendsObjects) == 40);
static_assert(offsetof(AiClassDesc, goalFunction) == 52);
static_assert(offsetof(AiClassDesc, goalInit) == 56);

// Once, from the root job's descriptor registration.
void AiDesc_Register();

// The record of that id, or null.
const AiClassDesc* AiClassDesc_Find(u32 id);
// A record holding every field's default: stands in for an id that names no
// record, so an NPC given one keeps still instead of reading through null.
const AiClassDesc* AiClassDesc_Defaults();

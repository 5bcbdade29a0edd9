// The blackboard an NPC shares with its perception, its goals and its action
// nodes; it lives inside the NPC and each of those holds a pointer to it.
#pragma once
#include "core/VecTypes.h"
#include "script/VM.h"

class PersonSim;
struct AiClassDesc;

// Steering flags (AiNpcVariables::mnSteerFlags).
enum : u16 {
  AISTEER_BUSY = 0x8,  // a node started a jump or throw
  AISTEER_HOLD_GOALS = 0x10,
  AISTEER_AVOID_VALID = 0x20,
  AISTEER_IGNORE_AVOIDANCE = 0x40,
  AISTEER_BLOCKED = 0x80,
  AISTEER_STUCK = 0x100,
  AISTEER_TURN_GRADUALLY = 0x200,
};

struct AiNpcVariables {
  enum : u32 { NO_SECTOR = 0xFFFFFFFF, LEVEL_DEAD = 10000 };

  // Back to the values of an NPC with no body; the action code's two leading
  // words are theirs to set.
  void Init();
  void Clear() { Init(); }

  u32 maActionWords[2] = {};
  PersonSim* mpPerson;
  u32 mnSector;
  u32 maActionIds[3];
  f32 mfActionFactor;
  u8 maActionBytes[4];
  u16 mnSteerFlags;
  u8 mnPoolIndex = 0;
  u8 mnAvoidSide;
  u32 mnName;
  // While non-zero, binding a body or leaving a cutscene keeps turn rate and
  // target heading.
  u32 mnHeadingOverride;
  f32 mfTurnRate;  // radians per second
  f32 mfTargetHeading;
  f32 mfHomeHeading;
  V_t mvHomePos;
  V_t mvMoveTarget;
  V_t mvAvoidDir;
  V_t mvAltDir;
  f32 mfDt;
  u32 mnUpdateLevel;
  const AiClassDesc* mpAiClass;
  u32 mnSpare;
  // Locked while held.
  VM::VMObject* mpDeathCB;
  VM::VMObject* mpDeleteCB;
  VM::VMObject* mpVoLookup;
  V_t mvGroundNormal;
  f32 mfGroundD;
  V_t mvDesiredDir;
};

/*
 * Resets an NPC's blackboard to its bodiless state; mnPoolIndex, like the two action words, keeps
 * its value across the reset.
 */
#include "ai/AiNpcVariables.h"

void AiNpcVariables::Init() {
  mpPerson = nullptr;
  mnSector = NO_SECTOR;
  maActionIds[0] = maActionIds[1] = maActionIds[2] = 0xFFFFFFFF;
  mfActionFactor = 0.5f;
  maActionBytes[0] = maActionBytes[1] = maActionBytes[2] = maActionBytes[3] = 0;
  mnSteerFlags = 0;
  mnAvoidSide = 0;
  mnName = 0;
  mnHeadingOverride = 0;
  // One full turn per second.
  mfTurnRate = 6.2831855f;
  mfTargetHeading = mfHomeHeading = 0;
  mvHomePos = mvMoveTarget = mvAvoidDir = mvAltDir = V_t{};
  mfDt = 0;
  mnUpdateLevel = 0;
  mpAiClass = nullptr;
  mnSpare = 0;
  // Only nulls the pointers; locks must be released beforehand.
  mpDeathCB = mpDeleteCB = mpVoLookup = nullptr;
  mvGroundNormal = V_t{0, 1, 0};
  mfGroundD = 0;
  mvDesiredDir = V_t{};
}

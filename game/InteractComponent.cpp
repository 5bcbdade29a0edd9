/*
 * Grants a person the use of the object when the modes match, notes who took it, and hands out the
 * stored standing point and facing.
 */
#include "game/InteractComponent.h"

#include "core/LeastForm.h"

int InteractComponent::Activate(int mode, PersonSim* person) {
  LEAST_FORM("InteractComponent::Activate");
  // A refused mode changes nothing, so lastInteracter and the two marks keep what the last
  // accepted use left.
  if (u32(mode) != interactMode) return 0;
  lastInteracter = person;
  activated = 1;
  usedThisFrame = 1;
  return 1;
}

void InteractComponent::GetAnimPos(V_t* position, V_t* direction) {
  LEAST_FORM("InteractComponent::GetAnimPos");
  *position = animPos;
  *direction = animDir;
}

void InteractComponent::SendInAnimationDoneMessage() { LEAST_FORM("InteractComponent::SendInAnimationDoneMessage"); }

void InteractComponent::SendLoopAnimationDoneMessage() {
  LEAST_FORM("InteractComponent::SendLoopAnimationDoneMessage");
}

void InteractComponent::SendOutAnimationDoneMessage() { LEAST_FORM("InteractComponent::SendOutAnimationDoneMessage"); }

void InteractComponent::SendNoteMessage() { LEAST_FORM("InteractComponent::SendNoteMessage"); }

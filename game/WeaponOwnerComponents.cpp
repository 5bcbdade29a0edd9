/*
 * Each setter passes its own name to LEAST_FORM and ignores its arguments.
 */
#include "game/WeaponOwnerComponents.h"

#include "core/LeastForm.h"

void AttackPhantomComponent::SetOwner(void*, int) { LEAST_FORM("AttackPhantomComponent::SetOwner"); }

void AttackPhantomComponent::SetDmgMultiplier(float) { LEAST_FORM("AttackPhantomComponent::SetDmgMultiplier"); }

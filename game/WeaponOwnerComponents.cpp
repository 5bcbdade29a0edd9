#include "game/WeaponOwnerComponents.h"

#include "core/LeastForm.h"

void FireAndForgetComponent::SetOwner(void*, int) { LEAST_FORM("FireAndForgetComponent::SetOwner"); }

void AttackPhantomComponent::SetOwner(void*, int) { LEAST_FORM("AttackPhantomComponent::SetOwner"); }

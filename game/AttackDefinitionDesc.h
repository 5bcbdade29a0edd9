// The attack definition descriptor type.
#pragma once
#include "game/AttackDefinition.h"

// Once, from the root job's descriptor registration.
void AttackDefinitionDesc_Register();

// The attack definition descriptor type.
#pragma once

// Once, from the root job's descriptor registration.
void AttackDefinitionDesc_Register();

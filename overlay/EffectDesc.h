// Screen effect and gamma ramp descriptor types.
#pragma once

// Once, from the root job's descriptor registration.
void EffectDesc_Register();

// Animation table, character collision and blend-mask descriptor types.
#pragma once

// Once, from the root job's descriptor registration.
void AnimTableDesc_Register();

// The scene module's per-frame services.
#pragma once
#include "sdk/Types.h"

// The per-frame vertex ring heap of `bytes` from the current heap.
void Elmvar_Open(u32 bytes);
void Elmvar_Update(float dt);

// The baked halo record: where a halo glows and which way it faces, its
// type, and the fade the halo component moves (0 draws nothing).
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

struct RomHalo {
  be_V_t position;
  be_f32 fade;
  be_V_t direction;
  be_u32 type;  // identifier of its "halodesc" record
};
static_assert(sizeof(RomHalo) == 32);
static_assert(offsetof(RomHalo, fade) == 12 && offsetof(RomHalo, type) == 28);

// Moves the fade from its value toward `to` by dt x (to - from) / time,
// stopping at `to`. It becomes `to` at once when from equals to, when time is
// not positive, or when it is already at or beyond `to`.
void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 time, f32 dt);

// The baked halo record, of which the halo component moves the fade value.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

struct RomHalo {
  u8 unused0[12];
  be_f32 fade;
};
static_assert(sizeof(RomHalo) == 16);
static_assert(offsetof(RomHalo, fade) == 12);

// Moves the fade from its value toward `to` by dt x (to - from) / time,
// stopping at `to`. It becomes `to` at once when from equals to, when time is
// not positive, or when it is already at or beyond `to`.
void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 time, f32 dt);

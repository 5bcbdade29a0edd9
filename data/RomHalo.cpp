/*
 * Steps one halo's stored fade along a linear ramp.
 */
#include "data/RomHalo.h"

void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 time, f32 dt) {
  f32 v = halo->fade;
  bool rising = to > from;
  // The negated test also sends a NaN time straight to the target.
  if (from == to || !(time > 0.0f) || (rising ? v >= to : v <= to)) {
    halo->fade = to;
    return;
  }
  v += dt * (to - from) / time;
  halo->fade = (rising ? v > to : v < to) ? to : v;
}

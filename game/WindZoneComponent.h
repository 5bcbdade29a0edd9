// The wind zone a body stands in, as the body sees it: a plain record until
// the zone component type itself is built. The body only keeps the pointer.
#pragma once
#include "core/VecTypes.h"

class WindZoneComponent {
 public:
  V_t direction;  // unit, along the zone's forward axis
  f32 force;
  f32 maxVel;
};

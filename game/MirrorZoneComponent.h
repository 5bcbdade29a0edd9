// A mirror zone's plane, as a body inside the zone reads it to draw its
// mirror image. The zone component that fills it and hands it to the bodies
// it holds comes with the zone effects; until then it is this plain record.
#pragma once
#include "core/VecTypes.h"

class MirrorZoneComponent {
 public:
  V_t planeNormal;  // unit length
  V_t planePoint;
};

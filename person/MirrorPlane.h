// The plane a body in a mirror zone is reflected in, as the body's mirrored
// drawing reads it. The zone that holds the body fills it.
#pragma once
#include "core/VecTypes.h"

struct MirrorPlane {
  V_t planeNormal;  // unit length
  V_t planePoint;
};

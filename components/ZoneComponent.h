// The zone component: what the light states read of it until the engine
// components are built.
#pragma once
#include "core/Mem.h"
#include "core/VecTypes.h"

typedef V_t Vector3;

class ZoneComponent {
 public:
  MEM_CLASS_ALLOC

  // The zone's axis-aligned box.
  void GetAABBMinMax(Vector3& min, Vector3& max);
};

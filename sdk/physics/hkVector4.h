// The physics kit's four-float vector. The kit keeps it 16-byte aligned and
// reads the fourth component only where an operation says so.
#pragma once
#include "sdk/Types.h"

struct alignas(16) hkVector4 {
  f32 v[4];

  void set(f32 x, f32 y, f32 z, f32 w = 0.0f) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
    v[3] = w;
  }
  f32& operator()(int i) { return v[i]; }
  f32 operator()(int i) const { return v[i]; }
};
static_assert(sizeof(hkVector4) == 16);

// The maths records shared by the whole program. Points are row vectors
// (v' = v * M); matrix rows 0-2 are the axes, row 3 the translation.
#pragma once
#include "sdk/Types.h"

struct V_t {
  f32 x, y, z;
};
struct Q_t {
  f32 x, y, z, w;
};
struct M_t {
  f32 m[9];  // index 3 * row + column
};
struct Mtx_t {
  f32 m[16];  // index 4 * row + column
};
struct Colour4 {
  f32 r, g, b, a;
};

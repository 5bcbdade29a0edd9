// The uniform Catmull-Rom curve through a run of points: the point at t in
// [0, 1] of the piece from p1 to p2, with p0 and p3 the points on either
// side of it.
#pragma once
#include "core/VecTypes.h"

inline V_t CatmullRom_Point(const V_t& p0, const V_t& p1, const V_t& p2, const V_t& p3, f32 t) {
  const f32 t2 = t * t, t3 = t2 * t;
  auto axis = [&](f32 a, f32 b, f32 c, f32 d) {
    return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
  };
  return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
}

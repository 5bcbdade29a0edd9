/*
 * Makes quaternions from matrices, then multiplies, applies and blends them. Q_Mtx handles a
 * positive trace itself and leaves the rest to QOfDiagonal, and Q_RotateV is built from two Q_MulQ
 * calls. No state is kept and nothing is normalised, so callers must pass unit quaternions to get
 * pure rotations.
 */
#include "core/Quat.h"

#include <cmath>
#include <numbers>

namespace {

inline f32 Dot4(const Q_t* a, const Q_t* b) { return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w; }

// The largest-diagonal branch, for rotations near 180 degrees where the trace
// gives no precision.
void QOfDiagonal(Q_t* q, const Mtx_t* m) {
  auto at = [m](int r, int c) { return m->m[4 * r + c]; };
  // The cyclic order x, y, z, x keeps the signs of the differences below right for each choice of
  // i.
  static const int next[3] = {1, 2, 0};
  int i = 0;
  if (at(1, 1) > at(0, 0)) i = 1;
  if (at(2, 2) > at(i, i)) i = 2;
  const int j = next[i];
  const int k = next[j];
  // A half turn about x has the diagonal 1, -1, -1: i is 0, s is 2, so x becomes 1 and w becomes
  // 0.
  f32 s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
  f32 v[3];
  v[i] = 0.5f * s;
  if (s != 0.0f) s = 0.5f / s;
  q->w = (at(k, j) - at(j, k)) * s;
  v[j] = (at(j, i) + at(i, j)) * s;
  v[k] = (at(k, i) + at(i, k)) * s;
  q->x = v[0];
  q->y = v[1];
  q->z = v[2];
}

}  // namespace

void Q_Mtx(Q_t* q, const Mtx_t* m) {
  const f32* e = m->m;
  const f32 trace = e[0] + e[5] + e[10];
  if (!(trace > 0.0f)) {
    QOfDiagonal(q, m);
    return;
  }
  // The trace is positive here, so the root is above 1 and the division needs no guard. For the
  // identity the trace is 3, s is 2 and w is 1.
  f32 s = std::sqrt(trace + 1.0f);
  q->w = 0.5f * s;
  s = 0.5f / s;
  q->x = (e[9] - e[6]) * s;
  q->y = (e[2] - e[8]) * s;
  q->z = (e[4] - e[1]) * s;
}

void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b) {
  const Q_t r = {
      a->w * b->x + b->w * a->x + (a->y * b->z - a->z * b->y),
      a->w * b->y + b->w * a->y + (a->z * b->x - a->x * b->z),
      a->w * b->z + b->w * a->z + (a->x * b->y - a->y * b->x),
      a->w * b->w - (a->x * b->x + a->y * b->y + a->z * b->z),
  };
  *out = r;
}

void Q_RotateV(const Q_t* q, const V_t* v, V_t* out) {
  const Q_t p = {v->x, v->y, v->z, 0.0f};
  // The conjugate is the inverse only at unit length; a q of length 2 would make the vector 4
  // times as long.
  const Q_t conj = {-q->x, -q->y, -q->z, q->w};
  Q_t t;
  Q_MulQ(&t, q, &p);
  Q_MulQ(&t, &t, &conj);
  *out = {t.x, t.y, t.z};
}

void Q_MakeClosest(Q_t* q, const Q_t* reference) {
  if (Dot4(q, reference) < 0.0f) *q = {-q->x, -q->y, -q->z, -q->w};
}

void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, float t) {
  const f32 c = Dot4(a, b);
  if (1.0f + c > 0.000001f) {
    f32 s0, s1;
    // For nearly equal inputs the sine goes to 0 and would spoil the divisions, so plain linear
    // weights take over. At a right angle between the two, t = 0.5 gives both weights as about
    // 0.707.
    if (1.0f - c > 0.000001f) {
      const f32 theta = std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
      const f32 sinTheta = std::sin(theta);
      s0 = std::sin((1.0f - t) * theta) / sinTheta;
      s1 = std::sin(t * theta) / sinTheta;
    } else {
      s0 = 1.0f - t;
      s1 = t;
    }
    *out = {s0 * a->x + s1 * b->x, s0 * a->y + s1 * b->y, s0 * a->z + s1 * b->z, s0 * a->w + s1 * b->w};
    return;
  }
  // Nearly opposite: turn towards the perpendicular (-y, x, -w, z) instead,
  // whose w is taken as it is.
  const f32 halfPi = std::numbers::pi_v<f32> * 0.5f;
  const f32 s0 = std::sin((1.0f - t) * halfPi);
  const f32 s1 = std::sin(t * halfPi);
  const Q_t r = {s0 * a->x - s1 * a->y, s0 * a->y + s1 * a->x, s0 * a->z - s1 * a->w, a->z};
  *out = r;
}

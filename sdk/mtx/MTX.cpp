/*
 * Does vector and matrix arithmetic on arrays indexed row first, with vectors as columns and
 * translation in the fourth column. No routine keeps state, and results are complete before they
 * overwrite an operand.
 */
#include "sdk/mtx/MTX.h"

#include <cmath>
#include <cstring>

f32 PSVECDotProduct(const Vec* a, const Vec* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// (3, 4, 0) gives sqrt(9 + 16) = 5; a zero vector gives 0, so check before dividing by it.
f32 PSVECMag(const Vec* v) { return std::sqrt(PSVECDotProduct(v, v)); }

void PSVECScale(const Vec* src, Vec* dst, f32 scale) { *dst = Vec{src->x * scale, src->y * scale, src->z * scale}; }

void PSVECAdd(const Vec* a, const Vec* b, Vec* ab) { *ab = Vec{a->x + b->x, a->y + b->y, a->z + b->z}; }

void PSVECSubtract(const Vec* a, const Vec* b, Vec* a_b) { *a_b = Vec{a->x - b->x, a->y - b->y, a->z - b->z}; }

void PSVECCrossProduct(const Vec* a, const Vec* b, Vec* axb) {
  *axb = Vec{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

void PSMTX44Identity(Mtx44 m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

void PSMTX44Copy(const Mtx44 src, Mtx44 dst) {
  // Array parameters are pointers: this compares addresses, and the size must come from the type.
  if (src != dst) std::memmove(dst, src, sizeof(Mtx44));
}

void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab) {
  // Writing straight into ab would spoil elements later sums still read. On a column vector, the
  // product applies b first, then a.
  Mtx44 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
  std::memcpy(ab, out, sizeof(Mtx44));
}

void PSMTX44Transpose(const Mtx44 src, Mtx44 dst) {
  Mtx44 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = src[c][r];
  std::memcpy(dst, out, sizeof(Mtx44));
}

void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst) {
  const Vec v = *src;
  *dst = Vec{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
             m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
             m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}

// Skips the fourth column, so directions turn and scale but never shift.
void PSMTX44MultVecSR(const Mtx44 m, const Vec* src, Vec* dst) {
  const Vec v = *src;
  *dst = Vec{m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
             m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// 3 by 3 and 4 by 4 matrix maths. Points are row vectors (v' = v * M); rows
// 0-2 are the rotated axes and row 3 of a 4 by 4 matrix the translation.
#pragma once
#include "core/VecTypes.h"

void M_Identity(M_t* m);
void Mtx_Identity(Mtx_t* m);
// Rotation matrices of a quaternion; a quaternion within 0.00001 of
// (0, 0, 0, +-1) gives the exact identity.
void M_Q(M_t* m, const Q_t* q);
void Mtx_Q(Mtx_t* m, const Q_t* q);
// Mtx_Q with row 3 = (position, 1).
void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* position);

// out may be v in each of these.
void Mtx_MulV(const Mtx_t* m, const V_t* v, V_t* out);   // a point
void Mtx_MulV3(const Mtx_t* m, const V_t* v, V_t* out);  // a direction
void Mtx_VMul3(const Mtx_t* m, const V_t* v, V_t* out);  // out_i = row_i . v
void Mtx_MulV4(const Mtx_t* m, const f32* p, f32* out);  // four floats each
// Moves the matrix along its own axes.
void Mtx_Translate(Mtx_t* m, float x, float y, float z);
// Inverse of a rigid transform (rotation and translation only).
void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m);
// Inverse of an affine transform; a singular 3 by 3 part scales its adjugate
// by 10,000,000 rather than dividing by zero.
void Mtx_Inverse(Mtx_t* out, const Mtx_t* m);

// Rotations in radians; each overwrites the whole matrix.
void Mtx_EulerX(Mtx_t* m, float a);
void Mtx_EulerY(Mtx_t* m, float a);
void Mtx_EulerZ(Mtx_t* m, float a);
// EulerX(x) * EulerY(y) * EulerZ(z): the x rotation applies first.
void Mtx_Euler(Mtx_t* m, float x, float y, float z);

// Row r (0-2: an axis) of a 4 by 4 matrix, and its translation (row 3).
inline V_t Mtx_Row(const Mtx_t* m, int r) { return {m->m[4 * r], m->m[4 * r + 1], m->m[4 * r + 2]}; }
inline V_t Mtx_Pos(const Mtx_t* m) { return Mtx_Row(m, 3); }
// Sets row r to (v, w).
inline void Mtx_SetRow(Mtx_t* m, int r, const V_t& v, f32 w) {
  m->m[4 * r] = v.x, m->m[4 * r + 1] = v.y, m->m[4 * r + 2] = v.z, m->m[4 * r + 3] = w;
}

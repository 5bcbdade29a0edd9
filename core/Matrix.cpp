/*
 * Builds rotation and transform matrices from quaternions and Euler angles, applies them to row
 * vectors and inverts them. Matrices are flat arrays in row order, so row r, column c of a 4 by 4
 * sits at 4 * r + c. The 4 by 4 quaternion and single-axis builders start from an identity and
 * overwrite the rotation cells. The inverses collect their result in a local first, so the output
 * may be the input matrix.
 */
#include "core/Matrix.h"

#include <cmath>

namespace {

bool IsIdentityQ(const Q_t* q) {
  const f32 e = 0.00001f;
  // The sign of w is ignored because q and -q describe the same rotation.
  return std::fabs(q->x) < e && std::fabs(q->y) < e && std::fabs(q->z) < e && std::fabs(q->w) > 0.99999f;
}

// The rotation rows of a quaternion, 3 floats each, written at stride.
void RotationOfQ(f32* out, int stride, const Q_t* q) {
  // The terms hold for a unit quaternion; nothing here normalises it. The turn runs opposite to
  // the Euler functions: (0, 0, 0.7071, 0.7071) gives rows (0, -1, 0) and (1, 0, 0), which is
  // Mtx_EulerZ of -90 degrees.
  const f32 x = q->x, y = q->y, z = q->z, w = q->w;
  f32* r0 = out;
  f32* r1 = out + stride;
  f32* r2 = out + 2 * stride;
  r0[0] = 1.0f - 2.0f * (y * y + z * z);
  r0[1] = 2.0f * x * y - 2.0f * w * z;
  r0[2] = 2.0f * x * z + 2.0f * w * y;
  r1[0] = 2.0f * x * y + 2.0f * w * z;
  r1[1] = 1.0f - 2.0f * (x * x + z * z);
  r1[2] = 2.0f * y * z - 2.0f * w * x;
  r2[0] = 2.0f * x * z - 2.0f * w * y;
  r2[1] = 2.0f * y * z + 2.0f * w * x;
  r2[2] = 1.0f - 2.0f * (x * x + y * y);
}

inline f32 At(const Mtx_t* m, int r, int c) { return m->m[4 * r + c]; }

// A rotation in the plane of axes i and j: row i = (.. c .. s ..), row j =
// (.. -s .. c ..), the rest identity.
void AxisRotation(Mtx_t* m, f32 a, int i, int j) {
  const f32 c = std::cos(a), s = std::sin(a);
  Mtx_Identity(m);
  // The order of i and j sets the sign: Mtx_EulerY passes (2, 0), so s lands in m[8] and -s in
  // m[2], as in Mtx_Euler.
  m->m[5 * i] = c;
  m->m[4 * i + j] = s;
  m->m[4 * j + i] = -s;
  m->m[5 * j] = c;
}

}  // namespace

void M_Identity(M_t* m) {
  for (int i = 0; i < 9; ++i) m->m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

void Mtx_Identity(Mtx_t* m) {
  for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void M_Q(M_t* m, const Q_t* q) {
  if (IsIdentityQ(q)) {
    M_Identity(m);
    return;
  }
  RotationOfQ(m->m, 3, q);
}

void Mtx_Q(Mtx_t* m, const Q_t* q) {
  // RotationOfQ writes only the upper 3 by 3, so row 3 and column 3 must come from the identity.
  Mtx_Identity(m);
  if (!IsIdentityQ(q)) RotationOfQ(m->m, 4, q);
}

void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* position) {
  Mtx_Q(m, q);
  m->m[12] = position->x;
  m->m[13] = position->y;
  m->m[14] = position->z;
  m->m[15] = 1.0f;
}

void Mtx_MulV(const Mtx_t* m, const V_t* v, V_t* out) {
  V_t r;
  Mtx_MulV3(m, v, &r);
  *out = {r.x + At(m, 3, 0), r.y + At(m, 3, 1), r.z + At(m, 3, 2)};
}

void Mtx_MulV3(const Mtx_t* m, const V_t* v, V_t* out) {
  const f32 x = v->x, y = v->y, z = v->z;
  *out = {x * At(m, 0, 0) + y * At(m, 1, 0) + z * At(m, 2, 0), x * At(m, 0, 1) + y * At(m, 1, 1) + z * At(m, 2, 1),
          x * At(m, 0, 2) + y * At(m, 1, 2) + z * At(m, 2, 2)};
}

// Multiplies by the transpose, so for a pure rotation this undoes Mtx_MulV3.
void Mtx_VMul3(const Mtx_t* m, const V_t* v, V_t* out) {
  const f32 x = v->x, y = v->y, z = v->z;
  *out = {At(m, 0, 0) * x + At(m, 0, 1) * y + At(m, 0, 2) * z, At(m, 1, 0) * x + At(m, 1, 1) * y + At(m, 1, 2) * z,
          At(m, 2, 0) * x + At(m, 2, 1) * y + At(m, 2, 2) * z};
}

void Mtx_MulV4(const Mtx_t* m, const f32* p, f32* out) {
  f32 r[4];
  for (int j = 0; j < 4; ++j) r[j] = p[0] * At(m, 0, j) + p[1] * At(m, 1, j) + p[2] * At(m, 2, j) + p[3] * At(m, 3, j);
  for (int j = 0; j < 4; ++j) out[j] = r[j];
}

void Mtx_Translate(Mtx_t* m, float x, float y, float z) {
  // Adds x, y and z times rows 0 to 2 to row 3, so a matrix scaled by 2 moves 2 units for x = 1.
  for (int j = 0; j < 4; ++j) m->m[12 + j] += x * At(m, 0, j) + y * At(m, 1, j) + z * At(m, 2, j);
}

void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m) {
  Mtx_t r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[4 * i + j] = At(m, j, i);
    r.m[4 * i + 3] = 0.0f;
  }
  const f32 tx = At(m, 3, 0), ty = At(m, 3, 1), tz = At(m, 3, 2);
  // The position goes back through the transposed rotation: Mtx_EulerZ of 90 degrees with row 3 =
  // (5, 0, 0) gives (0, 5, 0). A scaled matrix does not fit here, since a transpose does not undo
  // scale.
  for (int i = 0; i < 3; ++i) r.m[12 + i] = -(tx * At(m, i, 0) + ty * At(m, i, 1) + tz * At(m, i, 2));
  r.m[15] = 1.0f;
  *out = r;
}

void Mtx_Inverse(Mtx_t* out, const Mtx_t* m) {
  const f32 a = At(m, 0, 0), b = At(m, 0, 1), c = At(m, 0, 2);
  const f32 d = At(m, 1, 0), e = At(m, 1, 1), f = At(m, 1, 2);
  const f32 g = At(m, 2, 0), h = At(m, 2, 1), k = At(m, 2, 2);
  const f32 adj[9] = {e * k - f * h, c * h - b * k, b * f - c * e,  //
                      f * g - d * k, a * k - c * g, c * d - a * f,  //
                      d * h - e * g, b * g - a * h, a * e - b * d};
  // adj is already transposed, so the determinant is row 0 times its first column. For diagonal
  // (2, 4, 5), det is 40 and adj[0] is 20, giving 0.5. Only an exact zero takes the fallback
  // factor.
  const f32 det = a * adj[0] + b * adj[3] + c * adj[6];
  const f32 inv = det == 0.0f ? 10000000.0f : 1.0f / det;
  Mtx_t r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[4 * i + j] = adj[3 * i + j] * inv;
    r.m[4 * i + 3] = 0.0f;
  }
  const f32 tx = At(m, 3, 0), ty = At(m, 3, 1), tz = At(m, 3, 2);
  // Reads the inverted rows just stored in r, so it must follow the loop. With the diagonal above
  // and an x translation of 6, m[12] becomes -3.
  for (int j = 0; j < 3; ++j) r.m[12 + j] = -(tx * r.m[j] + ty * r.m[4 + j] + tz * r.m[8 + j]);
  r.m[15] = 1.0f;
  *out = r;
}

void Mtx_EulerX(Mtx_t* m, float a) { AxisRotation(m, a, 1, 2); }
void Mtx_EulerY(Mtx_t* m, float a) { AxisRotation(m, a, 2, 0); }
void Mtx_EulerZ(Mtx_t* m, float a) { AxisRotation(m, a, 0, 1); }

void Mtx_Euler(Mtx_t* m, float x, float y, float z) {
  const f32 cx = std::cos(x), sx = std::sin(x);
  const f32 cy = std::cos(y), sy = std::sin(y);
  const f32 cz = std::cos(z), sz = std::sin(z);
  // The three-matrix product written out. With y and z at 0, rows 1 and 2 reduce to Mtx_EulerX's
  // (0, cx, sx) and (0, -sx, cx).
  const f32 r[16] = {cy * cz,
                     cy * sz,
                     -sy,
                     0.0f,  //
                     sx * sy * cz - cx * sz,
                     sx * sy * sz + cx * cz,
                     sx * cy,
                     0.0f,  //
                     cx * sy * cz + sx * sz,
                     cx * sy * sz - sx * cz,
                     cx * cy,
                     0.0f,  //
                     0.0f,
                     0.0f,
                     0.0f,
                     1.0f};
  for (int i = 0; i < 16; ++i) m->m[i] = r[i];
}

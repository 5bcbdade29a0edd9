/*
 * Works out lengths, directions and arcs on V_t with the header's inline helpers, and carries
 * vectors and rotations to the physics kit's types and back. It holds no state.
 */
#include "core/Vector.h"

#include <cmath>
#include <numbers>

#include "sdk/physics/hkBase.h"
#include "sdk/physics/hkVector4.h"

f32 V_Mag(const V_t* v) { return std::sqrt(V_Dot(v, v)); }

f32 V_Dist(const V_t* a, const V_t* b) { return std::sqrt(V_DistSq(a, b)); }

// The braces are worked out in full before the assignment, which is what lets out be a or b.
void V_Cross(V_t* out, const V_t* a, const V_t* b) {
  *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

f32 V_Norm(V_t* v) {
  f32 len = V_Mag(v);
  if (len == 0.0f) {
    *v = {1.0f, 0.0f, 0.0f};
    return 0.0f;
  }
  V_Scale(v, v, 1.0f / len);
  return len;
}

f32 V_SetLength(V_t* out, const V_t* in, float length) {
  f32 len = V_Mag(in);
  if (len == 0.0f) {
    *out = {length, 0.0f, 0.0f};
    return 0.0f;
  }
  V_Scale(out, in, length / len);
  return len;
}

void V_Slerp(V_t* out, const V_t* a, const V_t* b, float t) {
  f32 c = V_Dot(a, b);
  // Rounding can take the dot product of unit vectors just past 1, where acos gives NaN.
  c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
  f32 theta = std::acos(c);
  // Both ends of acos are exact in single precision, where sin(theta) is 0.
  if (theta == 0.0f || theta == std::numbers::pi_v<f32>) {
    *out = *a;
    return;
  }
  f32 sinTheta = std::sin(theta);
  // The weights keep the result on the unit arc: at 90 degrees and t = 0.5 both are about 0.707.
  f32 s0 = std::sin((1.0f - t) * theta) / sinTheta;
  f32 s1 = std::sin(t * theta) / sinTheta;
  *out = {s0 * a->x + s1 * b->x, s0 * a->y + s1 * b->y, s0 * a->z + s1 * b->z};
}

void HavokV_V(hkVector4& out, const V_t* in) { out.set(in->x, in->y, in->z, 0.0f); }

void V_HavokV(V_t* out, const hkVector4& in) { *out = {in(0), in(1), in(2)}; }

void HavokQ_Q(hkQuaternion& out, const Q_t* in) {
  const f32 length = std::sqrt(in->x * in->x + in->y * in->y + in->z * in->z + in->w * in->w);
  // Written as a negated test so that a NaN length also gives the identity.
  if (!(length > 0.0f)) {
    out.setIdentity();
    return;
  }
  out.set(-in->x / length, -in->y / length, -in->z / length, in->w / length);
}

void Q_HavokQ(Q_t* out, const hkQuaternion& in) { *out = {-in(0), -in(1), -in(2), in(3)}; }

// A NaN component makes its comparison false, so such vectors never match.
bool V_CmpT(const V_t* a, const V_t* b, float t) {
  return std::fabs(a->x - b->x) < t && std::fabs(a->y - b->y) < t && std::fabs(a->z - b->z) < t;
}

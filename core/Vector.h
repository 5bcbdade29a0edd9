// Three-float vector maths on V_t, in single precision. The small helpers
// (dot, cross, scale...) stand for the console's vector routines and are used
// by the matrix, quaternion and geometry modules.
#pragma once
#include "core/VecTypes.h"

struct hkVector4;
struct hkQuaternion;

inline f32 V_Dot(const V_t* a, const V_t* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }
f32 V_Mag(const V_t* v);
// out = a x b; out may be a or b.
void V_Cross(V_t* out, const V_t* a, const V_t* b);
inline void V_Scale(V_t* out, const V_t* in, f32 s) { *out = {in->x * s, in->y * s, in->z * s}; }
inline void V_Sum(V_t* out, const V_t* a, const V_t* b) { *out = {a->x + b->x, a->y + b->y, a->z + b->z}; }
inline void V_Sub(V_t* out, const V_t* a, const V_t* b) { *out = {a->x - b->x, a->y - b->y, a->z - b->z}; }
// Value forms of the above, for expressions.
inline f32 V_Dot(const V_t& a, const V_t& b) { return V_Dot(&a, &b); }
inline V_t V_Sum(const V_t& a, const V_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V_t V_Sub(const V_t& a, const V_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V_t V_Scale(const V_t& v, f32 s) { return {v.x * s, v.y * s, v.z * s}; }
// The distance of two points, and its square.
inline f32 V_DistSq(const V_t* a, const V_t* b) {
  V_t d;
  V_Sub(&d, a, b);
  return V_Dot(&d, &d);
}
f32 V_Dist(const V_t* a, const V_t* b);

// Normalises in place and returns the old length; a zero vector becomes (1, 0, 0).
f32 V_Norm(V_t* v);
// out = in scaled to length; returns the old length. A zero input gives (length, 0, 0).
f32 V_SetLength(V_t* out, const V_t* in, float length);
// Spherical interpolation of unit vectors; equal or opposite vectors give a.
void V_Slerp(V_t* out, const V_t* a, const V_t* b, float t);

inline f32 V_X(const V_t* v) { return v->x; }
inline f32 V_Y(const V_t* v) { return v->y; }
inline f32 V_Z(const V_t* v) { return v->z; }
inline void V_Set(V_t* out, float x, float y, float z) { *out = {x, y, z}; }
inline void V_Copy(V_t* out, const V_t* in) { *out = *in; }
inline void V_Add(V_t* out, const V_t* in, float x, float y, float z) { *out = {in->x + x, in->y + y, in->z + z}; }

// Conversions to and from the physics kit's vector (its w is 0).
void HavokV_V(hkVector4& out, const V_t* in);
void V_HavokV(V_t* out, const hkVector4& in);
// The engine's rotations are the conjugates of the kit's: x, y and z change
// sign on the way across. HavokQ_Q also normalises (a zero quaternion, which
// has no direction, gives the kit's identity); Q_HavokQ copies as it stands.
void HavokQ_Q(hkQuaternion& out, const Q_t* in);
void Q_HavokQ(Q_t* out, const hkQuaternion& in);
// True when every component of a - b lies strictly within t of zero.
bool V_CmpT(const V_t* a, const V_t* b, float t);

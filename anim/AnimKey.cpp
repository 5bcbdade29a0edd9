/*
 * Samples baked tracks: given two neighbouring keys and a fraction f between them, writes the
 * value, or its first or second derivative, as plain floats. The small function for each key type
 * casts the untyped key pointers, reads the big-endian fields and hands native values to a shared
 * lerp, slerp, Bernstein cubic or Catmull-Rom helper. Two tables indexed by key type tie these
 * functions to the format, and the bounds-checked accessors at the end look them up. Nothing here
 * keeps state, and derivatives are taken by f, not by time.
 */
#include "anim/AnimKey.h"

#include "core/Geometry.h"
#include "core/Quat.h"

namespace {

// An unchecked cast: the key must really be of type K, which holds as long as the function was
// picked from the table row of the track's own type.
template <typename K>
const K* As(const void* key) {
  return static_cast<const K*>(key);
}

Q_t Quat(const be_f32* q) { return {q[0], q[1], q[2], q[3]}; }

void Slerp(float f, const Q_t& a, const Q_t& b, float* out) {
  Q_t q;
  Q_Slerp(&q, &a, &b, f);
  out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
}

void Lerp(float f, const V_t& a, const V_t& b, float* out) {
  out[0] = a.x + f * (b.x - a.x);
  out[1] = a.y + f * (b.y - a.y);
  out[2] = a.z + f * (b.z - a.z);
}

// A cubic in Bernstein form through four control points, per component.
struct Cubic {
  V_t p[4];

  // C(i)[0] to C(i)[2] are x, y and z of point i, which relies on V_t holding them as three
  // adjacent floats.
  const f32* C(int i) const { return &p[i].x; }
  // The four weights always sum to 1: at f = 0.5 they are 1/8, 3/8, 3/8 and 1/8. At 0 and 1 the
  // outer points come out exactly.
  void Value(float f, float* out) const {
    const f32 s = 1.0f - f;
    for (int i = 0; i < 3; ++i)
      out[i] = s * s * s * C(0)[i] + 3.0f * s * s * f * C(1)[i] + 3.0f * s * f * f * C(2)[i] + f * f * f * C(3)[i];
  }
  // The slope per unit of f; for a slope per tick, divide by the span between the keys. At f = 0
  // it is 3 * (p1 - p0), which for a Bezier pair is the span times A's out tangent.
  void D(float f, float* out) const {
    const f32 s = 1.0f - f;
    for (int i = 0; i < 3; ++i)
      out[i] =
          3.0f * s * s * (C(1)[i] - C(0)[i]) + 6.0f * s * f * (C(2)[i] - C(1)[i]) + 3.0f * f * f * (C(3)[i] - C(2)[i]);
  }
};

// Bezier keys carry tangents per tick: a third of the pair's span scales them
// into control points, and key B's in tangent is added like A's out tangent.
Cubic BezCubic(const void* a, const void* b) {
  const KeyBezV* ka = As<KeyBezV>(a);
  const KeyBezV* kb = As<KeyBezV>(b);
  // Keys 30 ticks apart give k = 10, so an out tangent of 0.2 per tick puts the second control
  // point 2 units from A's value.
  const f32 k = (kb->time - ka->time) / 3.0f;
  const V_t va = ka->value, vb = kb->value, out = ka->out, in = kb->in;
  return {{va,
           {va.x + k * out.x, va.y + k * out.y, va.z + k * out.z},
           {vb.x + k * in.x, vb.y + k * in.y, vb.z + k * in.z},
           vb}};
}

// The stored control points are absolute, so unlike BezCubic no key time enters. The key's normal
// is not used.
Cubic SplCubic(const void* a, const void* b) {
  const KeySplV* ka = As<KeySplV>(a);
  const KeySplV* kb = As<KeySplV>(b);
  return {{ka->pos, ka->out, kb->in, kb->pos}};
}

void LinF_Value(float f, const void* a, const void* b, float* out) {
  const f32 va = As<KeyLinF>(a)->value, vb = As<KeyLinF>(b)->value;
  out[0] = va + f * (vb - va);
}

void LinV_Value(float f, const void* a, const void* b, float* out) {
  Lerp(f, As<KeyLinV>(a)->value, As<KeyLinV>(b)->value, out);
}

// The slope of a line is the same everywhere, so f is ignored and the result is the whole step
// from A to B.
void LinV_D(float, const void* a, const void* b, float* out) {
  const V_t va = As<KeyLinV>(a)->value, vb = As<KeyLinV>(b)->value;
  out[0] = vb.x - va.x, out[1] = vb.y - va.y, out[2] = vb.z - va.z;
}

void LinQ_Value(float f, const void* a, const void* b, float* out) {
  Slerp(f, Quat(As<KeyLinQ>(a)->q), Quat(As<KeyLinQ>(b)->q), out);
}

// Writes seven floats, the rotation in out[0] to out[3] and the position in out[4] to out[6], so
// the buffer must have room for both.
void LinQV_Value(float f, const void* a, const void* b, float* out) {
  Slerp(f, Quat(As<KeyLinQV>(a)->q), Quat(As<KeyLinQV>(b)->q), out);
  Lerp(f, As<KeyLinQV>(a)->pos, As<KeyLinQV>(b)->pos, out + 4);
}

void BezF_Value(float f, const void* a, const void* b, float* out) {
  const KeyBezF* ka = As<KeyBezF>(a);
  const KeyBezF* kb = As<KeyBezF>(b);
  const f32 k = (kb->time - ka->time) / 3.0f;
  const f32 p0 = ka->value, p1 = p0 + k * ka->out, p3 = kb->value, p2 = p3 + k * kb->in;
  const f32 s = 1.0f - f;
  out[0] = s * s * s * p0 + 3.0f * s * s * f * p1 + 3.0f * s * f * f * p2 + f * f * f * p3;
}

void BezV_Value(float f, const void* a, const void* b, float* out) { BezCubic(a, b).Value(f, out); }
void BezV_D(float f, const void* a, const void* b, float* out) { BezCubic(a, b).D(f, out); }

// Blends the second differences at the two ends: 6 * (p2 - 2 p1 + p0) at f = 0, 6 * (p3 - 2 p2 +
// p1) at f = 1.
void BezV_D2(float f, const void* a, const void* b, float* out) {
  const Cubic c = BezCubic(a, b);
  const f32 s = 1.0f - f;
  for (int i = 0; i < 3; ++i)
    out[i] =
        6.0f * s * (c.C(2)[i] - 2.0f * c.C(1)[i] + c.C(0)[i]) + 6.0f * f * (c.C(3)[i] - 2.0f * c.C(2)[i] + c.C(1)[i]);
}

void TcbQ_Value(float f, const void* a, const void* b, float* out) {
  Slerp(f, Quat(As<KeyTcbQ>(a)->q), Quat(As<KeyTcbQ>(b)->q), out);
}

void SplV_Value(float f, const void* a, const void* b, float* out) { SplCubic(a, b).Value(f, out); }
void SplV_D(float f, const void* a, const void* b, float* out) { SplCubic(a, b).D(f, out); }

// The same second derivative as in BezV_D2, regrouped into a constant part and a part that grows
// with f.
void SplV_D2(float f, const void* a, const void* b, float* out) {
  const Cubic c = SplCubic(a, b);
  for (int i = 0; i < 3; ++i) {
    const f32 p0 = c.C(0)[i], p1 = c.C(1)[i], p2 = c.C(2)[i], p3 = c.C(3)[i];
    out[i] = 6.0f * (p2 - 2.0f * p1 + p0) + 6.0f * f * (p3 - 3.0f * p2 + 3.0f * p1 - p0);
  }
}

// Notes fire through the note track functions; sampling them yields nothing.
void Note_Value(float, const void*, const void*, float*) {}

// A stored 16384 becomes about 0.5. The result is not renormalised here, so it is of unit length
// only to the precision of the stored words.
Q_t Q16(const KeyLinQ16* k) { return {k->q[0] / 32767.0f, k->q[1] / 32767.0f, k->q[2] / 32767.0f, k->q[3] / 32767.0f}; }
void LinQ16_Value(float f, const void* a, const void* b, float* out) {
  Slerp(f, Q16(As<KeyLinQ16>(a)), Q16(As<KeyLinQ16>(b)), out);
}

Q_t Q8(const KeyLinQ8* k) { return {k->q[0] / 127.0f, k->q[1] / 127.0f, k->q[2] / 127.0f, k->q[3] / 127.0f}; }
void LinQ8_Value(float f, const void* a, const void* b, float* out) {
  Slerp(f, Q8(As<KeyLinQ8>(a)), Q8(As<KeyLinQ8>(b)), out);
}

void LinQ14_Value(float f, const void* a, const void* b, float* out) {
  Slerp(f, KeyLinQ14_Quat(As<KeyLinQ14>(a)), KeyLinQ14_Quat(As<KeyLinQ14>(b)), out);
}

// Catmull-Rom: Q0 the point before A, Q1 A, Q2 B, Q3 the point after B.
struct CatRom {
  V_t q[4];
  f32 C(int k, int i) const { return (&q[k].x)[i]; }
  // T1, T2 and T3 are the coefficients of f, f squared and f cubed, each twice its real size; the
  // callers apply the common factor 0.5.
  f32 T1(int i) const { return C(2, i) - C(0, i); }
  f32 T2(int i) const { return 2.0f * C(0, i) - 5.0f * C(1, i) + 4.0f * C(2, i) - C(3, i); }
  f32 T3(int i) const { return -C(0, i) + 3.0f * C(1, i) - 3.0f * C(2, i) + C(3, i); }
};
// Each key carries copies of its neighbours' points, so the pair alone is enough and no third key
// has to be read.
CatRom CatPoints(const void* a, const void* b) {
  const KeyCatV* ka = As<KeyCatV>(a);
  const KeyCatV* kb = As<KeyCatV>(b);
  return {{ka->prev, ka->pos, kb->pos, kb->next}};
}

// Passes through A at f = 0 and B at f = 1. For evenly spaced points 0, 1, 2, 3, T1 is 2 while T2
// and T3 are 0, so f = 0.5 gives 0.5 * (2 + 1) = 1.5.
void CatV_Value(float f, const void* a, const void* b, float* out) {
  const CatRom c = CatPoints(a, b);
  for (int i = 0; i < 3; ++i) out[i] = 0.5f * (2.0f * c.C(1, i) + f * c.T1(i) + f * f * c.T2(i) + f * f * f * c.T3(i));
}

void CatV_D(float f, const void* a, const void* b, float* out) {
  const CatRom c = CatPoints(a, b);
  for (int i = 0; i < 3; ++i) out[i] = 0.5f * (c.T1(i) + 2.0f * f * c.T2(i) + 3.0f * f * f * c.T3(i));
}

// Holds A's value for the whole span and switches only when f is exactly 1; 0.999 still yields A.
void StpV_Value(float f, const void* a, const void* b, float* out) {
  const V_t v = As<KeyStpV>(f == 1.0f ? b : a)->value;
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// Measures against the straight line between the keys, not the curve, so distance and time are
// approximate on a bent segment. With frac = 0.25, times 100 and 200 give 125.
void Chord(const V_t& pa, const V_t& pb, f32 ta, f32 tb, const V_t* point, float* outDistSq, float* outTime) {
  float frac = 0.0f;
  *outDistSq = Dist_PointSegment(&pa, &pb, point, &frac);
  *outTime = ta + frac * (tb - ta);
}

void BezV_FindClosest(const V_t* point, const void* a, const void* b, float* outDistSq, float* outTime) {
  const KeyBezV* ka = As<KeyBezV>(a);
  const KeyBezV* kb = As<KeyBezV>(b);
  Chord(ka->value, kb->value, ka->time, kb->time, point, outDistSq, outTime);
}

void SplV_FindClosest(const V_t* point, const void* a, const void* b, float* outDistSq, float* outTime) {
  const KeySplV* ka = As<KeySplV>(a);
  const KeySplV* kb = As<KeySplV>(b);
  Chord(ka->pos, kb->pos, ka->time, kb->time, point, outDistSq, outTime);
}

// Words per key; the types without an interpolator need their time word only.
constexpr u8 kMinWords[ANIMKEY_TYPES] = {2, 4, 5, 8, 4, 10, 1, 1, 10, 13, 9, 3, 4, 10, 2, 10, 2, 4};

}  // namespace

// Rows follow the enum's numbers and columns follow ANIMKEY_VALUE, ANIMKEY_D and ANIMKEY_D2, so a
// new key type needs its row at the matching index here, in AnimKey_aFindClosest and in kMinWords.
const AnimKeyInterpolator AnimKey_aInterpolators[ANIMKEY_TYPES][3] = {
    {LinF_Value, nullptr, nullptr},    // 0 KeyLinF
    {LinV_Value, LinV_D, nullptr},     // 1 KeyLinV
    {LinQ_Value, nullptr, nullptr},    // 2 KeyLinQ
    {LinQV_Value, nullptr, nullptr},   // 3 KeyLinQV
    {BezF_Value, nullptr, nullptr},    // 4 KeyBezF
    {BezV_Value, BezV_D, BezV_D2},     // 5 KeyBezV
    {nullptr, nullptr, nullptr},       // 6
    {nullptr, nullptr, nullptr},       // 7
    {TcbQ_Value, nullptr, nullptr},    // 8 KeyTcbQ
    {SplV_Value, SplV_D, SplV_D2},     // 9 KeySplV
    {Note_Value, nullptr, nullptr},    // 10 KeyNote
    {LinQ16_Value, nullptr, nullptr},  // 11 KeyLinQ16
    {LinV_Value, LinV_D, nullptr},     // 12 KeyLinV
    {BezV_Value, nullptr, nullptr},    // 13 KeyBezV
    {LinQ8_Value, nullptr, nullptr},   // 14 KeyLinQ8
    {CatV_Value, CatV_D, nullptr},     // 15 KeyCatV
    {LinQ14_Value, nullptr, nullptr},  // 16 KeyLinQ14
    {StpV_Value, nullptr, nullptr},    // 17 KeyStpV
};

const AnimKeyFindClosestFn AnimKey_aFindClosest[ANIMKEY_TYPES] = {
    nullptr,          nullptr, nullptr, nullptr, nullptr, BezV_FindClosest, nullptr, nullptr, nullptr,
    SplV_FindClosest, nullptr, nullptr, nullptr, nullptr, nullptr,          nullptr, nullptr, nullptr,
};

// The parameter is unsigned, so a negative type turns into a huge number and fails the same single
// range test.
AnimKeyInterpolator AnimKeyType_Interpolator(unsigned type) {
  return type < ANIMKEY_TYPES ? AnimKey_aInterpolators[type][ANIMKEY_VALUE] : nullptr;
}
AnimKeyInterpolator AnimKeyType_InterpolatorD(unsigned type) {
  return type < ANIMKEY_TYPES ? AnimKey_aInterpolators[type][ANIMKEY_D] : nullptr;
}
AnimKeyInterpolator AnimKeyType_InterpolatorD2(unsigned type) {
  return type < ANIMKEY_TYPES ? AnimKey_aInterpolators[type][ANIMKEY_D2] : nullptr;
}
AnimKeyFindClosestFn AnimKeyType_FindClosest(unsigned type) {
  return type < ANIMKEY_TYPES ? AnimKey_aFindClosest[type] : nullptr;
}

u32 AnimKeyType_MinWords(unsigned type) { return type < ANIMKEY_TYPES ? kMinWords[type] : 0; }

Q_t KeyLinQ14_Quat(const KeyLinQ14* key) {
  // On the big-endian key, bytes 1, 3 and 5 are the low bytes of x, y and z, whose two lowest bits
  // are needed here.
  const u8* b = reinterpret_cast<const u8*>(key);
  // The borrowed pairs fill bits 7-6, 5-4 and 3-2; bits 1-0 stay 0. With wHigh 0x40 and pairs 1, 2
  // and 3, w is 0x406C, or 16492, about 0.503.
  const u16 w = u16(key->wHigh << 8 | (b[1] & 3) << 6 | (b[3] & 3) << 4 | (b[5] & 3) << 2);
  // The cast to s16 restores the sign: w = 0xC000 becomes -16384, about -0.5. x, y and z keep
  // their borrowed bits, an error of at most 3 / 32767.
  return {key->x / 32767.0f, key->y / 32767.0f, key->z / 32767.0f, s16(w) / 32767.0f};
}

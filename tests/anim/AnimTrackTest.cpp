// Keyframe tracks: every key type's interpolators, slicing with clamping,
// wrapping and cursors, closest points, sphere hits and the check of tracks
// from outside.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Geometry.h"
#include "core/Quat.h"
#include "tests/anim/TrackBuilders.h"

namespace anim_track_test {

namespace {

// Outputs are filled with this before a call, so finding it afterwards proves that the function
// wrote nothing there. None of the expected results equals it.
constexpr float kUnwritten = -777.0f;
using Floats = std::vector<float>;

// Views the builder's bytes in place, so the builder must outlive the pointer. Passing a temporary
// builder works only within the one expression that makes the call, because the temporary lives
// until that expression ends.
const AnimTrack* Track(const ImageBuilder& b) { return reinterpret_cast<const AnimTrack*>(b.Data()); }

Floats Q(Q_t q) { return {q.x, q.y, q.z, q.w}; }
// Takes the expected midpoint from Q_Slerp itself, since the 14-bit keys below are not round
// rotations with a midpoint that can be written down.
Floats Mid(Q_t a, Q_t b) {
  Q_t q;
  Q_Slerp(&q, &a, &b, 0.5f);
  return Q(q);
}

constexpr float kS = 0.70710677f;  // sin and cos of a quarter turn's half
// The low two bits of x, y and z double as bits of w, so a w near one forces small non-zero x, y
// and z. Three raw values of 3 give w the low byte 0xFC, and with the high byte 0x7F that makes
// 0x7FFC. In the second key the low bits of 0, 0 and 32764 are all clear, which leaves w at 0.
const Q_t kQ14A = {3 / 32767.0f, 3 / 32767.0f, 3 / 32767.0f, 0x7FFC / 32767.0f};
const Q_t kQ14B = {0, 0, 32764 / 32767.0f, 0};

// Expected outputs at fractions 0, 0.5 and 1; no rows where the type lacks
// the operation (it then writes nothing and returns 0).
struct KeyCase {
  u8 type;
  // The outer index is the sampling step and the inner one the component. The inner length also
  // says how many floats may be written, because the slot after the last component is checked to
  // be untouched.
  std::vector<Floats> value, d, d2;
};

// Derivatives are per unit of fraction, not per unit of time: the ANIMKEY_LINV rows give the plain
// key difference 2, 4, 6 although the keys are 6 apart. For ANIMKEY_BEZV the x control points are
// 0, 6, 13 and 1, so the middle value is (0 + 18 + 39 + 1) / 8 = 7.25, the first derivative starts
// at 3 x (6 - 0) = 18 and the second at 6 x (13 - 12 + 0) = 6.
const std::vector<KeyCase>& KeyCases() {
  static const std::vector<KeyCase> cases = {
      {ANIMKEY_LINF, {{2}, {4}, {6}}, {}, {}},
      {ANIMKEY_LINV, {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}, {{2, 4, 6}, {2, 4, 6}, {2, 4, 6}}, {}},
      {ANIMKEY_LINQ, {Q(kQIdentity), {0, 0, kS, kS}, Q(kQHalfZ)}, {}, {}},
      // The far quaternion is not negated first: the slerp goes the long way.
      {ANIMKEY_LINQV,
       {{0, 0, 0, 1, 0, 0, 0}, {0, 0, 0.9486833f, 0.3162278f, 1, 2, 3}, {0, 0, 0.6f, -0.8f, 2, 4, 6}},
       {},
       {}},
      // Control points 0, 0 + 2 x 3, 1 + 2 x 6, 1: k = dt / 3 = 2 and key B's
      // in tangent added.
      {ANIMKEY_BEZF, {{0}, {7.25f}, {1}}, {}, {}},
      {ANIMKEY_BEZV,
       {{0, 2, 0}, {7.25f, 2, 0}, {1, 2, 0}},
       {{18, 0, 0}, {6, 0, 0}, {-36, 0, 0}},
       {{6, 0, 0}, {-54, 0, 0}, {-114, 0, 0}}},
      {6, {}, {}, {}},
      {7, {}, {}, {}},
      {ANIMKEY_TCBQ, {Q(kQIdentity), {0, 0, kS, kS}, Q(kQHalfZ)}, {}, {}},
      // Control points as stored: 0, 3, 7, 1.
      {ANIMKEY_SPLV,
       {{0, 0, 0}, {3.875f, 0, 0}, {1, 0, 0}},
       {{9, 0, 0}, {3.75f, 0, 0}, {-18, 0, 0}},
       {{6, 0, 0}, {-27, 0, 0}, {-60, 0, 0}}},
      {ANIMKEY_NOTE, {}, {}, {}},
      {ANIMKEY_LINQ16, {Q(kQIdentity), {0, 0, kS, kS}, Q(kQHalfZ)}, {}, {}},
      {ANIMKEY_LINV2, {{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}, {{2, 4, 6}, {2, 4, 6}, {2, 4, 6}}, {}},
      {ANIMKEY_BEZV2, {{0, 2, 0}, {7.25f, 2, 0}, {1, 2, 0}}, {}, {}},
      {ANIMKEY_LINQ8, {Q(kQIdentity), {0, 0, kS, kS}, Q(kQHalfZ)}, {}, {}},
      {ANIMKEY_CATV, {{0, 0, 0}, {0.375f, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0.75f, 0, 0}, {2, 0, 0}}, {}},
      {ANIMKEY_LINQ14, {Q(kQ14A), Mid(kQ14A, kQ14B), Q(kQ14B)}, {}, {}},
      {ANIMKEY_STPV, {{1, 2, 3}, {1, 2, 3}, {3, 6, 9}}, {}, {}},
  };
  return cases;
}

enum Op { kValue, kD, kD2 };

// Starts from cursor 0 on each call, so no sample depends on an earlier one. Only the value
// sampler takes its time by pointer, and anything it stores there stays in this function's own
// copy.
float Sample(Op op, const AnimTrack* t, float time, float* out) {
  u16 cursor = 0;
  switch (op) {
    case kValue:
      return AnimTrack_Interp(t, &cursor, &time, out);
    case kD:
      return AnimTrack_InterpD(t, &cursor, time, out);
    default:
      return AnimTrack_InterpD2(t, &cursor, time, out);
  }
}

TEST(AnimKey, EveryTypeAtFractionsZeroHalfAndOne) {
  // A key type added without a row stops the test here. Only the count is compared, so a
  // duplicated row would hide a missing one.
  ASSERT_EQ(KeyCases().size(), size_t(ANIMKEY_TYPES));
  for (const KeyCase& c : KeyCases()) {
    const ImageBuilder image = KeyTypeTrack(c.type);
    const AnimTrack* t = Track(image);
    ASSERT_TRUE(AnimTrack_Check(t, u32(image.Size()))) << int(c.type);
    // Key 1's time serves as the whole span, which relies on key 0 being at time 0. With a span of
    // 6 the samples fall at 0, 3 and 6.
    const float span = AnimTrack_KeyTime(t, 1);
    for (Op op : {kValue, kD, kD2}) {
      const std::vector<Floats>& expected = op == kValue ? c.value : op == kD ? c.d : c.d2;
      for (int i = 0; i < 3; ++i) {
        const std::string where =
            "type " + std::to_string(c.type) + " op " + std::to_string(op) + " at " + std::to_string(i * 0.5);
        // The widest value, a quaternion with a position, takes seven floats, so eight leave one
        // slot behind it to catch an overrun.
        float out[8];
        std::fill(out, out + 8, kUnwritten);
        const float frac = Sample(op, t, span * 0.5f * float(i), out);
        // An empty table means that the type lacks this operation, so the buffer must come back
        // untouched.
        if (expected.empty()) {
          // Notes sample to nothing, but the slice is still made.
          EXPECT_EQ(frac, c.type == ANIMKEY_NOTE && op == kValue ? 0.5f * float(i) : 0.0f) << where;
          EXPECT_EQ(out[0], kUnwritten) << where;
          continue;
        }
        // The fraction is compared exactly. At the last key's time it is 1 and not 0, because
        // these tracks clamp instead of wrapping.
        EXPECT_EQ(frac, 0.5f * float(i)) << where;
        const Floats& e = expected[size_t(i)];
        for (size_t k = 0; k < e.size(); ++k) EXPECT_NEAR(out[k], e[k], 1e-5f) << where << " component " << k;
        EXPECT_EQ(out[e.size()], kUnwritten) << where;
      }
    }
  }
}

TEST(AnimKey, CompressedQuaternionsAndSteps) {
  // w of a KeyLinQ14 key: its high byte, then the low bits of x, y and z.
  ImageBuilder q14;
  PutQ14(q14, s16(0x1234 | 1), s16(-4 | 2), 3, 0x80, 9);
  const Q_t q = KeyLinQ14_Quat(reinterpret_cast<const KeyLinQ14*>(q14.Data()));
  // The borrowed low bits are not masked out of the component: 0x1234 | 1 is read back as 0x1235.
  EXPECT_EQ(q.x, 0x1235 / 32767.0f);
  EXPECT_EQ(q.y, -2 / 32767.0f);
  // The bits combine to 0x806C, which is negative as an s16: -32660 / 32767. Without the cast w
  // would come out positive and above 1.
  EXPECT_EQ(q.w, s16(0x8000 | 1 << 6 | 2 << 4 | 3 << 2) / 32767.0f);

  const ImageBuilder steps = KeyTypeTrack(ANIMKEY_STPV);
  float out[3];
  // The header takes 8 bytes and a key four words, so the two keys start at bytes 8 and 24. The
  // step holds the first key's value right up to fraction 1.
  AnimKeyType_Interpolator(ANIMKEY_STPV)(0.999f, steps.Data() + 8, steps.Data() + 24, out);
  EXPECT_EQ(out[0], 1.0f);
  AnimKeyType_Interpolator(ANIMKEY_STPV)(1.0f, steps.Data() + 8, steps.Data() + 24, out);
  EXPECT_EQ(out[0], 3.0f);
}

TEST(AnimKey, TablesHaveNothingPastTheirTypes) {
  // 18 is the first number past the table, 200 and 255 still fit the header's type byte, and the
  // last would be -1 if the lookup compared it as signed.
  for (unsigned type : {18u, 200u, 255u, 0xFFFFFFFFu}) {
    EXPECT_EQ(AnimKeyType_Interpolator(type), nullptr);
    EXPECT_EQ(AnimKeyType_InterpolatorD2(type), nullptr);
    EXPECT_EQ(AnimKeyType_FindClosest(type), nullptr);
    EXPECT_EQ(AnimKeyType_MinWords(type), 0u);
  }
  for (unsigned type = 0; type < ANIMKEY_TYPES; ++type)
    EXPECT_EQ(AnimKeyType_FindClosest(type) != nullptr, type == ANIMKEY_BEZV || type == ANIMKEY_SPLV) << type;
}

TEST(AnimTrack, SplineNormalSlerpsTheKeysNormals) {
  const ImageBuilder image = KeyTypeTrack(ANIMKEY_SPLV);
  float out[4] = {0, 0, 0, kUnwritten};
  u16 cursor = 0;
  // Time 3 is halfway through the span of 6. The result is the unit vector midway between the x
  // and y axes; a plain average would give 0.5 in each component instead of 0.7071.
  EXPECT_EQ(SplVTrack_InterpN(Track(image), &cursor, 3.0f, out), 0.5f);
  EXPECT_NEAR(out[0], kS, 1e-6f);
  EXPECT_NEAR(out[1], kS, 1e-6f);
  EXPECT_EQ(out[3], kUnwritten);
  // Other types have no normals.
  out[0] = kUnwritten;
  EXPECT_EQ(SplVTrack_InterpN(Track(KeyTypeTrack(ANIMKEY_BEZV)), &cursor, 3.0f, out), 0.0f);
  EXPECT_EQ(out[0], kUnwritten);
}

struct Slice {
  unsigned index;
  float frac, time;  // time: what the slice stored back (or left)
};

// The cursor is passed by value as a starting hint, and the chosen index comes back as the return
// value. The two key pointers are required by the call but not compared.
Slice SliceAt(const AnimTrack* t, float time, unsigned cursor = 0) {
  float frac = kUnwritten;
  const void* a = nullptr;
  const void* b = nullptr;
  const unsigned index = AnimTrack_Slice(t, cursor, &time, &frac, &a, &b);
  return {index, frac, time};
}

// With kWrap set, times on both sides of the keys wrap. Adding kWriteBack makes the slice store
// the time it really used in the caller's variable.
constexpr u8 kWrap = 0x0F, kWriteBack = ANIMTRACK_WRITEBACK;

TEST(AnimTrack, OneKeyGivesItsValueAtAnyTime) {
  // Runs with and without wrapping, because a single key has no length to wrap by and must not be
  // divided by it.
  for (u8 flags : {u8(0), u8(kWrap | kWriteBack)}) {
    const ImageBuilder image = LinFTrack({10}, {5}, flags);
    for (float time : {-1000.0f, 10.0f, 10.5f, 1e9f}) {
      float out[2] = {kUnwritten, kUnwritten};
      u16 cursor = 7;
      float t = time;
      EXPECT_EQ(AnimTrack_Interp(Track(image), &cursor, &t, out), 0.0f);
      EXPECT_EQ(out[0], 5.0f);
      EXPECT_EQ(out[1], kUnwritten);
      EXPECT_EQ(cursor, 7);  // a single key leaves the cursor as it was
    }
  }
}

TEST(AnimTrack, ClampingOutsideTheKeys) {
  struct Case {
    std::vector<float> times;
    float time;
    unsigned index;
    float frac, value;
  };
  // Past the end of three or more keys the index is the last key itself, with fraction 1, although
  // no pair starts there. With two keys it stays 0. Code that uses the cursor as the start of a
  // pair must allow for both.
  const Case cases[] = {
      {{0, 10, 20}, -5, 0, 0, 0},       {{0, 10, 20}, 25, 2, 1, 2}, {{0, 10, 20}, 20, 2, 1, 2},
      {{0, 10}, -5, 0, 0, 0},           {{0, 10}, 25, 0, 1, 1},     {{0, 10, 20, 30}, 1e9f, 3, 1, 3},
      {{0, 10, 20}, 15, 1, 0.5f, 1.5f},
  };
  for (const Case& c : cases) {
    std::vector<float> values;
    // Each key's value is its own number, so a sample shows its place in the track: time 15 lies
    // halfway between keys 1 and 2 and gives 1.5.
    for (size_t i = 0; i < c.times.size(); ++i) values.push_back(float(i));
    const ImageBuilder image = LinFTrack(c.times, values);
    u16 cursor = 0;
    float time = c.time, out = kUnwritten;
    EXPECT_EQ(AnimTrack_Interp(Track(image), &cursor, &time, &out), c.frac) << c.times.size() << " keys at " << c.time;
    EXPECT_EQ(cursor, c.index) << c.times.size() << " keys at " << c.time;
    EXPECT_EQ(out, c.value) << c.times.size() << " keys at " << c.time;
  }
}

TEST(AnimTrack, WrappingMapsLastPlusXToFirstPlusX) {
  for (const std::vector<float>& times : {std::vector<float>{10, 20, 30, 40}, std::vector<float>{10, 40}}) {
    const ImageBuilder image = LinFTrack(times, std::vector<float>(times.size(), 0), kWrap);
    const AnimTrack* t = Track(image);
    // The length is 30, so x = 17.5 turns 57.5 into 27.5, which is pair 1 at fraction 0.75. Times
    // before the keys have to land on the same fraction.
    for (float x : {0.0f, 5.0f, 10.0f, 17.5f, 29.0f}) {
      const Slice wrapped = SliceAt(t, 40 + x), inside = SliceAt(t, 10 + x);
      EXPECT_EQ(wrapped.frac, inside.frac) << times.size() << " keys, x " << x;
      if (times.size() > 2) {
        EXPECT_EQ(wrapped.index, inside.index) << x;
      }
      // Before the first key the track wraps the other way.
      EXPECT_EQ(SliceAt(t, 10 - 30 + x).frac, inside.frac) << times.size() << " keys, x " << x;
    }
    // The last key's own time already counts as wrapped and gives the start of the track, where a
    // clamped track would give fraction 1.
    EXPECT_EQ(SliceAt(t, 40).frac, 0.0f);
  }
  EXPECT_EQ(SliceAt(Track(LinFTrack({10, 20, 30, 40}, {0, 0, 0, 0}, kWrap)), 40).index, 0u);
}

TEST(AnimTrack, PreLoopMoreThanOneLengthBeforeExtrapolates) {
  const ImageBuilder image = LinFTrack({10, 20, 30, 40}, {0, 10, 20, 30}, kWrap | kWriteBack);
  // 10 + fmod(30 - 35, 30) = 5: still before the first key.
  const Slice s = SliceAt(Track(image), 10 - 30 - 5, 2);
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.time, 5.0f);
  // (5 - 10) / 10 = -0.5. fmod keeps the sign of its dividend, so the wrapped time can stay below
  // the first key, and callers can't assume a fraction between 0 and 1.
  EXPECT_EQ(s.frac, -0.5f);
  u16 cursor = 0;
  float time = -25, out = 0;
  AnimTrack_Interp(Track(image), &cursor, &time, &out);
  EXPECT_EQ(out, -5.0f);
}

TEST(AnimTrack, KeyTimesStartTheirPairAndCursorsOnlyAccelerate) {
  const ImageBuilder image = LinFTrack({0, 10, 20, 30, 40}, {0, 1, 2, 3, 4}, kWrap);
  const AnimTrack* t = Track(image);
  // A time equal to a key's must choose the pair that starts there, not fraction 1 of the pair
  // before, whichever side the search comes from.
  for (unsigned cursor : {0u, 1u, 3u, 4u}) {
    EXPECT_EQ(SliceAt(t, 20, cursor).index, 2u) << cursor;
    EXPECT_EQ(SliceAt(t, 20, cursor).frac, 0.0f) << cursor;
  }
  for (float time : {-55.0f, -3.0f, 0.0f, 5.0f, 10.0f, 19.9f, 30.0f, 39.0f, 40.0f, 65.0f, 1e6f}) {
    const Slice at0 = SliceAt(t, time);
    // The track has five keys, so 5, 999 and 65535 lie past the last one. Such a stale cursor must
    // still lead to the same pair as a search from 0.
    for (unsigned cursor : {1u, 2u, 3u, 4u, 5u, 999u, 65535u}) {
      const Slice s = SliceAt(t, time, cursor);
      EXPECT_EQ(s.index, at0.index) << time << " from " << cursor;
      EXPECT_EQ(s.frac, at0.frac) << time << " from " << cursor;
    }
  }
}

TEST(AnimTrack, WriteBackOnlyWithItsFlagAndNeverFromDerivatives) {
  for (u8 flags : {kWrap, u8(kWrap | kWriteBack)}) {
    const ImageBuilder image = LinFTrack({10, 20, 30, 40}, {0, 1, 2, 3}, flags);
    u16 cursor = 0;
    float time = 45, out = 0;
    EXPECT_EQ(AnimTrack_Interp(Track(image), &cursor, &time, &out), 0.5f);
    // Time 45 wraps to 15 in both runs and gives the same fraction; the flag decides only whether
    // the caller sees the wrapped time.
    EXPECT_EQ(time, flags & kWriteBack ? 15.0f : 45.0f);
  }
  // The derivatives take their time by value; a wrapped one still samples
  // the wrapped pair.
  ImageBuilder bez = KeyTypeTrack(ANIMKEY_BEZV);
  // Byte 2 of the header holds the flags. Setting it after building turns the clamped key-type
  // track into a wrapping one.
  bez.Data()[2] = kWrap | kWriteBack;
  float d[3];
  u16 cursor = 0;
  // The track is 6 long, so 9 and -3 both wrap to 3, and the results must match the middle rows of
  // the ANIMKEY_BEZV table.
  EXPECT_EQ(AnimTrack_InterpD(Track(bez), &cursor, 6 + 3, d), 0.5f);
  EXPECT_EQ(d[0], 6.0f);
  EXPECT_EQ(AnimTrack_InterpD2(Track(bez), &cursor, -3, d), 0.5f);
  EXPECT_EQ(d[0], -54.0f);
}

TEST(AnimTrack, NoKeysNoLengthAndUnknownTypesWriteNothing) {
  // No keys: nothing chosen, nothing written.
  const ImageBuilder empty = LinFTrack({}, {}, kWrap | kWriteBack);
  u16 cursor = 3;
  // The initializer sets only out[0] to the marker and the rest to zero, so out[0] is the element
  // to check.
  float time = 12, out[4] = {kUnwritten};
  EXPECT_EQ(AnimTrack_Interp(Track(empty), &cursor, &time, out), 0.0f);
  EXPECT_EQ(AnimTrack_InterpD(Track(TrackHeader(ANIMKEY_BEZV, 10, 0)), &cursor, 1, out), 0.0f);
  EXPECT_EQ(out[0], kUnwritten);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(time, 12.0f);

  // Keys at one time: fraction 0 and the first key's time, never fmod by 0.
  for (const std::vector<float>& times : {std::vector<float>{7, 7}, std::vector<float>{7, 7, 7}}) {
    // Wrapping is on although the length is 0, the case where taking the remainder would give NaN.
    const ImageBuilder same = LinFTrack(times, std::vector<float>(times.size(), 1), kWrap | kWriteBack);
    for (float t : {-100.0f, 6.0f, 7.0f, 8.0f, 1000.0f}) {
      const Slice s = SliceAt(Track(same), t);
      EXPECT_EQ(s.frac, 0.0f) << times.size() << " keys at " << t;
      EXPECT_EQ(s.time, 7.0f) << times.size() << " keys at " << t;
    }
  }

  // A type past the table.
  ImageBuilder odd = LinFTrack({0, 6}, {2, 6});
  // Only the type byte changes. The keys stay well formed and time 3 lies between them, so the
  // type alone explains why nothing is written.
  odd.Data()[0] = 18;
  out[0] = kUnwritten;
  time = 3;
  EXPECT_EQ(AnimTrack_Interp(Track(odd), &cursor, &time, out), 0.0f);
  EXPECT_EQ(AnimTrack_InterpD2(Track(odd), &cursor, 3, out), 0.0f);
  EXPECT_EQ(out[0], kUnwritten);
  float closestTime = kUnwritten, distSq = kUnwritten;
  const V_t p = {0, 0, 0};
  EXPECT_EQ(AnimTrack_FindClosest(Track(odd), &p, &cursor, 1, &closestTime, &distSq), 0);
  EXPECT_EQ(closestTime, kUnwritten);
}

TEST(AnimTrack, ClosestPointOnTheChords) {
  const std::vector<float> times = {0, 10, 20, 30, 40};
  const std::vector<V_t> onX = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  const ImageBuilder spline = PointTrack(ANIMKEY_SPLV, times, onX);
  // Bezier values on x; the in tangents (words 1-3) all zero, so nothing but
  // the values can tell where a point lies along the track.
  const ImageBuilder bezier = BezVTrack(times, onX, std::vector<V_t>(5, V_t{0, 0, 0}));
  struct Case {
    V_t point;
    int cursor, window;  // cursor -1: none
    // A result of 0 has two meanings. When the nearest point lies beyond the searched range, the
    // time, distance and cursor of the range's end are still stored; when the type has no closest
    // point, nothing is.
    int found;
    float time, distSq;
    // The start of the segment that gave the answer. Past the window's last key that is the
    // segment ending there, so time 30 leaves 2 and not 3.
    int cursorAfter;
  };
  // Cursor 2 with window 1 searches keys 1 to 3, times 10 to 30. The point at x = 0.5 is nearest
  // to key 1, at a squared distance of 0.5 x 0.5 + 1 = 1.25, and counts as not found. With window
  // 0 the search starts at key 2, which gives 1.5 x 1.5 + 1 = 3.25 at time 20.
  const Case cases[] = {
      {{1.5f, 1, 0}, 2, 1, 1, 15, 1, 1},                                       // inside the window
      {{2.5f, 0, 2}, 2, 1, 1, 25, 4, 2},                                       // on the window's last segment
      {{0.5f, 1, 0}, 2, 1, 0, 10, 1.25f, 1},                                   // before the window's first key
      {{3.5f, 1, 0}, 2, 1, 0, 30, 1.25f, 2},                                   // past its last key
      {{1, 1, 0}, 2, 1, 1, 10, 1, 1},                                          // at the first key, not before it
      {{0.5f, 1, 0}, 2, 0, 0, 20, 3.25f, 2},                                   // no window: from the cursor to the end
      {{3.5f, 1, 0}, 2, 0, 1, 35, 1, 3},     {{-1, 0, 0}, -1, 0, 0, 0, 1, 0},  // before the whole track
      {{2, 0, 1}, -1, 0, 1, 20, 1, 0},
  };
  for (const ImageBuilder* image : {&spline, &bezier}) {
    for (const Case& c : cases) {
      // For -1 the conversion gives 65535, but that value is never used, because a null cursor is
      // passed and the whole track is searched.
      u16 cursor = u16(c.cursor);
      float time = kUnwritten, distSq = kUnwritten;
      const int found =
          AnimTrack_FindClosest(Track(*image), &c.point, c.cursor < 0 ? nullptr : &cursor, c.window, &time, &distSq);
      const std::string where = "type " + std::to_string(Track(*image)->keyType) + " point " +
                                std::to_string(c.point.x) + " cursor " + std::to_string(c.cursor);
      EXPECT_EQ(found, c.found) << where;
      EXPECT_FLOAT_EQ(time, c.time) << where;
      EXPECT_FLOAT_EQ(distSq, c.distSq) << where;
      if (c.cursor >= 0) {
        EXPECT_EQ(cursor, c.cursorAfter) << where;
      }
    }
  }
  // Types without a closest point leave everything alone.
  u16 cursor = 2;
  float time = kUnwritten, distSq = kUnwritten;
  const V_t p = {1, 1, 0};
  EXPECT_EQ(AnimTrack_FindClosest(Track(PointTrack(ANIMKEY_LINV, times, onX)), &p, &cursor, 1, &time, &distSq), 0);
  EXPECT_EQ(AnimTrack_FindClosest(Track(KeyTypeTrack(ANIMKEY_BEZV2)), &p, &cursor, 1, &time, &distSq), 0);
  EXPECT_EQ(cursor, 2);
  EXPECT_EQ(time, kUnwritten);
  EXPECT_EQ(distSq, kUnwritten);
}

TEST(AnimTrack, SphereHitsOnlyInsideASegment) {
  const ImageBuilder image = PointTrack(ANIMKEY_LINV, {0, 100, 200}, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
  struct Case {
    Sphere sphere;
    int hit;
    float time, distSq, timeA, timeB;
  };
  // The track is an L with its corner at (10, 0) at time 100. The third sphere is nearest to the
  // first segment at that segment's end, which doesn't count, so the second segment answers: 20 of
  // its 100 time units in, at a squared distance of 0.5 x 0.5. A sphere centred on the corner
  // therefore hits nothing.
  const Case cases[] = {
      {{{5, 1, 0}, 2}, 1, 50, 1, 0, 100},
      {{{11, 5, 0}, 2}, 1, 150, 1, 100, 200},
      {{{10.5f, 2, 0}, 3}, 1, 120, 0.25f, 100, 200},  // touches both, the first at its end
      {{{0, 1, 0}, 2}, 0, 0, 0, 0, 0},                // nearest at a segment's start
      {{{10, 0, 0}, 0.5f}, 0, 0, 0, 0, 0},            // at the corner: fraction 1, then 0
      {{{5, 5, 0}, 1}, 0, 0, 0, 0, 0},                // no contact
  };
  for (const Case& c : cases) {
    float time = kUnwritten, distSq = kUnwritten, timeA = kUnwritten, timeB = kUnwritten;
    const std::string where = std::to_string(c.sphere.centre.x) + ", " + std::to_string(c.sphere.centre.y);
    EXPECT_EQ(AnimTrack_HitSphere(Track(image), &c.sphere, &time, &distSq, &timeA, &timeB), c.hit) << where;
    if (!c.hit) {
      EXPECT_EQ(time, kUnwritten) << where;
      continue;
    }
    EXPECT_FLOAT_EQ(time, c.time) << where;
    EXPECT_FLOAT_EQ(distSq, c.distSq) << where;
    EXPECT_EQ(timeA, c.timeA) << where;
    EXPECT_EQ(timeB, c.timeB) << where;
    // The times of the segment's two keys are optional outputs.
    EXPECT_EQ(AnimTrack_HitSphere(Track(image), &c.sphere, &time, &distSq, nullptr, nullptr), 1) << where;
  }
  // Keys of two words have no position to test.
  const Sphere s = {{3, 0, 0}, 100};
  float time = 0, distSq = 0;
  EXPECT_EQ(AnimTrack_HitSphere(Track(LinFTrack({0, 1, 2}, {0, 5, 0})), &s, &time, &distSq, nullptr, nullptr), 0);
}

TEST(AnimTrack, CheckOfTracksFromOutside) {
  struct Case {
    std::string why;
    ImageBuilder image;
    u32 bytes;  // 0: the image's size
    bool ok;
  };
  // A key may be larger than its type needs, except for notes: eight words are refused even though
  // all their bytes are present. The type is checked even when there are no keys to read.
  std::vector<Case> cases = {
      {"no keys", LinFTrack({}, {}), 0, true},
      {"header cut", LinFTrack({}, {}), 7, false},
      {"last key cut", KeyTypeTrack(ANIMKEY_SPLV), u32(KeyTypeTrack(ANIMKEY_SPLV).Size() - 1), false},
      {"type 18", TrackHeader(18, 4, 1).F32(0).Zeros(12), 0, false},
      {"type 255", TrackHeader(255, 4, 0), 0, false},
      {"larger keys", TrackHeader(ANIMKEY_LINF, 5, 1).F32(0).Zeros(16), 0, true},
      {"note keys of 8 words", TrackHeader(ANIMKEY_NOTE, 8, 1).F32(0).Zeros(28), 0, false},
      {"keys of no words", TrackHeader(ANIMKEY_LINV, 0, 3), 0, false},
  };
  for (u8 type = 0; type < ANIMKEY_TYPES; ++type) {
    cases.push_back({"type " + std::to_string(type), KeyTypeTrack(type), 0, true});
    ImageBuilder small = KeyTypeTrack(type);
    // Byte 1 is the key size in words. Lowering it leaves more bytes than the keys now claim, so
    // the refusal comes from the size and not from a cut image.
    small.Data()[1] = u8(small.Data()[1] - 1);
    cases.push_back({"type " + std::to_string(type) + " short keys", small, 0, false});
  }
  for (const Case& c : cases) {
    const u32 bytes = c.bytes ? c.bytes : u32(c.image.Size());
    EXPECT_EQ(AnimTrack_Check(Track(c.image), bytes), c.ok) << c.why;
  }
}

}  // namespace

}  // namespace anim_track_test

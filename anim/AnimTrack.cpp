/*
 * Samples keyframe tracks in place: a time is turned into two neighbouring keys and a fraction
 * between them, which go to the interpolator of the track's key type. AnimTrack_Slice does the
 * first half for all the sampling functions, wrapping or clamping the time and then searching from
 * the cursor the caller keeps. Two further functions treat the keys as a line through space and
 * look for the nearest point or a touching sphere. Key access is not range checked, so a track
 * from outside has to pass AnimTrack_Check before anything else reads it.
 */
#include "anim/AnimTrack.h"

#include <algorithm>
#include <cmath>

#include "core/Geometry.h"
#include "core/Vector.h"

namespace {

// With 4 words per key, key 3 starts at byte 8 + 3 * 4 * 4 = 56. The caller answers for i being
// below the key count.
const u8* Key(const AnimTrack* track, u32 i) {
  return reinterpret_cast<const u8*>(track) + sizeof(AnimTrack) + u64(i) * track->keySize * 4;
}

// Words 1-3 of a key: the position of the keys that hold one there.
V_t Position(const AnimTrack* track, u32 i) { return *reinterpret_cast<const be_V_t*>(Key(track, i) + 4); }

// The point a curve key's chord runs through.
V_t ChordPoint(const AnimTrack* track, u32 i) {
  // Every type other than KeySplV is read as KeyBezV here, so this may be called only for the
  // curve types that have a closest-point function.
  if (track->keyType == ANIMKEY_SPLV) return reinterpret_cast<const KeySplV*>(Key(track, i))->pos;
  return reinterpret_cast<const KeyBezV*>(Key(track, i))->value;
}

// A time outside the track brought inside it; fmod keeps the sign of x, so a
// time more than one length before the start stays before it. A track of no
// length has only its first time.
f32 Wrap(f32 first, f32 x, f32 length) { return length == 0.0f ? first : first + std::fmod(x, length); }

// Two keys at the same time give 0, which selects the first, instead of a division by zero.
f32 Fraction(f32 t, f32 ta, f32 tb) { return tb == ta ? 0.0f : (t - ta) / (tb - ta); }

// The pair for a time inside the span of three or more keys, searched from
// the cursor. A time equal to a key's belongs to the pair that key starts,
// whichever way the search runs, so the cursor never changes the result.
unsigned Search(const AnimTrack* track, unsigned cursor, f32 t) {
  const unsigned n = track->keyCount;
  // n - 2 is the last key that starts a pair, so a stale or clamped cursor is pulled back to it.
  // With keys at 0, 10, 20 and 30, time 10 ends at index 1 both from cursor 0, stepping up, and
  // from cursor 2, stepping down. The subtraction is unsigned and needs at least two keys.
  unsigned c = std::min(cursor, n - 2);
  if (t >= AnimTrack_KeyTime(track, c)) {
    // Bounded as well, for keys that do not ascend.
    while (c < n - 2 && t >= AnimTrack_KeyTime(track, c + 1)) ++c;
  } else {
    while (c > 0 && t < AnimTrack_KeyTime(track, c)) --c;
  }
  return c;
}

float Sample(const AnimTrack* track, u16* cursor, float* time, float* out, AnimKeyInterpolator fn) {
  // Slicing an empty track would leave both key pointers null, so the interpolator must not be
  // reached; the cursor stays as it was.
  if (!fn || track->keyCount == 0) return 0.0f;
  float frac = 0.0f;
  const void* a = nullptr;
  const void* b = nullptr;
  *cursor = u16(AnimTrack_Slice(track, *cursor, time, &frac, &a, &b));
  fn(frac, a, b, out);
  return frac;
}

}  // namespace

u32 AnimTrack_Sizeof(const AnimTrack* track) {
  // The largest header, 65535 keys of 255 words, needs under 67 million bytes, so the sum cannot
  // overflow 32 bits.
  return u32(sizeof(AnimTrack)) + u32(track->keyCount) * track->keySize * 4;
}

bool AnimTrack_Check(const AnimTrack* track, u32 bytes) {
  // Comes first because the checks after it read the header itself. A minimum of 0 words stands
  // for an unknown key type.
  if (bytes < sizeof(AnimTrack)) return false;
  const u32 minWords = AnimKeyType_MinWords(track->keyType);
  return minWords != 0 && track->keySize >= minWords && AnimTrack_Sizeof(track) <= bytes;
}

f32 AnimTrack_KeyTime(const AnimTrack* track, u32 i) {
  const u8* key = Key(track, i);
  // This key type stores a frame number instead of a time. A frame is 160 ticks, a thirtieth of a
  // second, so frame 30 is at 4800.
  if (track->keyType == ANIMKEY_LINQ14) return f32(reinterpret_cast<const KeyLinQ14*>(key)->frame) * 160.0f;
  return BE_Read<f32>(key);
}

void AnimTrack_Prepare(AnimTrack* track, float, float) {
  if (!(track->flags & ANIMTRACK_PREPARED)) track->flags |= ANIMTRACK_PREPARED;
}

unsigned AnimTrack_Slice(const AnimTrack* track, unsigned cursor, float* time, float* frac, const void** keyA,
                         const void** keyB) {
  const unsigned n = track->keyCount;
  const bool preLoop = track->flags & ANIMTRACK_PRELOOP;
  const bool postLoop = track->flags & ANIMTRACK_POSTLOOP;
  unsigned result = cursor;
  f32 t = *time;
  // With one or two keys there is nothing to search, and the cursor is returned as it came.
  if (n == 1) {
    *keyA = *keyB = Key(track, 0);
    *frac = 0.0f;
  } else if (n == 2) {
    const f32 first = AnimTrack_KeyTime(track, 0), last = AnimTrack_KeyTime(track, 1), length = last - first;
    // For keys at 100 and 500, a looping time of 50 becomes 100 + fmod(400 - 50, 400) = 450, as
    // far before the end as it was before the start. A looping time of exactly 500 wraps to 100.
    if (t < first)
      t = preLoop ? Wrap(first, length + (t - first), length) : first;
    else if (t >= last)
      t = postLoop ? Wrap(first, t - first, length) : last;
    *keyA = Key(track, 0);
    *keyB = Key(track, 1);
    *frac = Fraction(t, first, last);
  } else if (n >= 3) {
    const f32 first = AnimTrack_KeyTime(track, 0), last = AnimTrack_KeyTime(track, n - 1), length = last - first;
    bool clamped = false;
    if (t < first) {
      if (preLoop) {
        t = Wrap(first, length + (t - first), length);
      } else {
        *keyA = *keyB = Key(track, 0);
        *frac = 0.0f;
        result = 0;
        clamped = true;
      }
    } else if (t >= last) {
      if (postLoop) {
        t = Wrap(first, length + (t - first), length);
      } else {
        *keyA = *keyB = Key(track, n - 1);
        *frac = 1.0f;
        // This index starts no pair; Search brings it back to n - 2 when a later time falls inside
        // the track.
        result = n - 1;
        clamped = true;
      }
    }
    if (!clamped) {
      result = Search(track, cursor, t);
      *keyA = Key(track, result);
      *keyB = Key(track, result + 1);
      *frac = Fraction(t, AnimTrack_KeyTime(track, result), AnimTrack_KeyTime(track, result + 1));
    }
  }
  if (track->flags & ANIMTRACK_WRITEBACK) *time = t;
  return result;
}

float AnimTrack_Interp(const AnimTrack* track, u16* cursor, float* time, float* out) {
  return Sample(track, cursor, time, out, AnimKeyType_Interpolator(track->keyType));
}

// The time is a copy here, so a track with the write-back flag changes only the copy and the
// caller's time stays as it was.
float AnimTrack_InterpD(const AnimTrack* track, u16* cursor, float time, float* out) {
  return Sample(track, cursor, &time, out, AnimKeyType_InterpolatorD(track->keyType));
}

float AnimTrack_InterpD2(const AnimTrack* track, u16* cursor, float time, float* out) {
  return Sample(track, cursor, &time, out, AnimKeyType_InterpolatorD2(track->keyType));
}

float SplVTrack_InterpN(const AnimTrack* track, u16* cursor, float time, float* out) {
  // The keys are cast to KeySplV below to reach their normals, so no other type may pass.
  if (track->keyType != ANIMKEY_SPLV || track->keyCount == 0) return 0.0f;
  float frac = 0.0f;
  const void* a = nullptr;
  const void* b = nullptr;
  *cursor = u16(AnimTrack_Slice(track, *cursor, &time, &frac, &a, &b));
  const V_t na = static_cast<const KeySplV*>(a)->normal, nb = static_cast<const KeySplV*>(b)->normal;
  V_t n;
  V_Slerp(&n, &na, &nb, frac);
  out[0] = n.x, out[1] = n.y, out[2] = n.z;
  return frac;
}

int AnimTrack_FindClosest(const AnimTrack* track, const V_t* point, u16* cursor, int window, float* outTime,
                          float* outDistSq) {
  const AnimKeyFindClosestFn closest = AnimKeyType_FindClosest(track->keyType);
  if (!closest) return 0;
  *outDistSq = 100000000.0f;
  *outTime = 0.0f;
  const int n = track->keyCount;
  int lo = 0, hi = n - 1;
  // With 20 keys, cursor 8 and window 3, lo is 5 and hi is 11: the chords from 5-6 to 10-11 are
  // searched. Without a window the search runs from the cursor to the last key. An empty track has
  // hi = -1 and the loop does not run.
  if (cursor) {
    lo = *cursor;
    if (window > 0) {
      hi = std::min(n - 1, *cursor + window);
      lo = std::max(0, *cursor - window);
    }
  }
  int found = 0, best = lo;
  bool beforeStart = false, pastEnd = false;
  for (int k = lo; k < hi; ++k) {
    float distSq = 0.0f, t = 0.0f;
    closest(point, Key(track, u32(k)), Key(track, u32(k + 1)), &distSq, &t);
    // Written as a negation so that a distance that is not a number is passed over too. On a tie
    // the earlier chord stays.
    if (!(distSq < *outDistSq)) continue;
    *outDistSq = distSq;
    *outTime = t;
    best = k;
    found = 1;
    const bool first = k == lo, last = k + 1 == hi;
    if (!first && !last) continue;
    // Nearest at an end key of the span: the point may lie beyond it, where
    // the next span outside this one would be nearer.
    if (!(std::fabs(t - AnimTrack_KeyTime(track, u32(k))) < 0.0001f) &&
        !(std::fabs(t - AnimTrack_KeyTime(track, u32(k + 1))) < 0.0001f))
      continue;
    // The point is projected on the chord. For a chord from (0,0,0) to (2,0,0) and the point
    // (3,1,0), the dot product 6 exceeds the squared length 4, so the point lies past the end.
    const V_t pa = ChordPoint(track, u32(k)), pb = ChordPoint(track, u32(k + 1));
    V_t seg, d;
    V_Sub(&seg, &pb, &pa);
    V_Sub(&d, point, &pa);
    if (first && V_Dot(&d, &seg) < 0.0f) beforeStart = true;
    if (last && V_Dot(&d, &seg) > V_Dot(&seg, &seg)) pastEnd = true;
  }
  // Stored even when the result below is 0, so a wider search starts from the best chord so far.
  if (cursor && found) *cursor = u16(best);
  // The marks count only while the end chord is still the best; a nearer chord found later in the
  // span overrides beforeStart.
  if ((best == lo && beforeStart) || (best + 1 == hi && pastEnd)) return 0;
  return found;
}

int AnimTrack_HitSphere(const AnimTrack* track, const Sphere* sphere, float* outTime, float* outDistSq, float* outTimeA,
                        float* outTimeB) {
  if (track->keySize < 4) return 0;  // no position words
  f32 bestFrac = 2.0f, bestDistSq = 9999.0f;
  int best = -1;
  // Each segment is first tested as a ray of its own length, and the distance is measured only for
  // those the sphere meets. Tracks of no key or one key have no segment and give 0.
  for (int k = 0; k + 1 < track->keyCount; ++k) {
    const V_t p = Position(track, u32(k)), q = Position(track, u32(k + 1));
    Ray ray;
    ray.origin = p;
    V_Sub(&ray.dir, &q, &p);
    ray.length = V_Norm(&ray.dir);
    if (!Sphere_x_Ray(sphere, &ray)) continue;
    float frac = 0.0f;
    const f32 distSq = Dist_PointSegment(&p, &q, &sphere->centre, &frac);
    *outDistSq = distSq;
    // A nearest point at a key itself has fraction 0 or 1 and is not accepted, so a sphere that
    // touches only a corner is no hit.
    if (distSq < bestDistSq && frac > 0.0f && frac < 1.0f) {
      bestFrac = frac;
      bestDistSq = distSq;
      best = k;
    }
  }
  // outDistSq may already hold the distance of a segment that was not accepted; it has a meaning
  // only when the result is 1.
  if (best < 0) return 0;
  // The fraction of the segment's length is applied to its times: with keys at 1600 and 3200, a
  // fraction of 0.25 gives 2000.
  const f32 ta = AnimTrack_KeyTime(track, u32(best)), tb = AnimTrack_KeyTime(track, u32(best + 1));
  *outDistSq = bestDistSq;
  *outTime = ta + bestFrac * (tb - ta);
  if (outTimeA) *outTimeA = ta;
  if (outTimeB) *outTimeB = tb;
  return 1;
}

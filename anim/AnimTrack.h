// A baked keyframe track: a run of keys of one type sorted by time, read in
// place from a dataset or a streamed skeletal animation. Times are ticks of
// 1/4800 second.
//
// Every user of a track keeps its own u16 cursor, starting at 0: slicing
// searches from it and the sampling functions store the index of the pair
// they used back into it. It only makes the search short; any value gives
// the same result. Nothing here allocates.
#pragma once
#include "anim/AnimKey.h"

struct Sphere;

enum : u8 {
  ANIMTRACK_PRELOOP = 0x03,    // any bit: wrap before the first key, else clamp
  ANIMTRACK_POSTLOOP = 0x0C,   // any bit: wrap after the last key, else clamp
  ANIMTRACK_PREPARED = 0x10,   // set once by the data fix-up
  ANIMTRACK_WRITEBACK = 0x20,  // slicing stores the wrapped time back
};

struct AnimTrack {
  u8 keyType;  // AnimKeyType_t
  u8 keySize;  // 32-bit words per key
  u8 flags;
  u8 reserved3;
  be_u16 keyCount;
  u8 reserved6[2];
  // keys follow: key i at byte 8 + i * keySize * 4
};
static_assert(sizeof(AnimTrack) == 8);

// Bytes a track of this header needs to hold all its keys.
u32 AnimTrack_Sizeof(const AnimTrack* track);
// Whether a track from outside fits its bytes and can be sampled: a known key
// type, keys at least as large as the type's, every key inside the bytes.
bool AnimTrack_Check(const AnimTrack* track, u32 bytes);
// The time of key i in ticks (not range checked).
f32 AnimTrack_KeyTime(const AnimTrack* track, u32 i);
// Marks the track prepared; the two values are not used.
void AnimTrack_Prepare(AnimTrack* track, float, float);

// Finds the keys around *time (wrapping or clamping outside the track, as its
// flags say) and the fraction between them; returns the index of key A. With
// no keys nothing is written. With the write-back flag the time used goes
// back into *time.
unsigned AnimTrack_Slice(const AnimTrack* track, unsigned cursor, float* time, float* frac, const void** keyA,
                         const void** keyB);

// The sampling functions return the fraction between the keys they used.
// A track without keys, or a type without the operation, writes nothing and
// returns 0. Derivatives are with respect to the fraction, not to time.
float AnimTrack_Interp(const AnimTrack* track, u16* cursor, float* time, float* out);
float AnimTrack_InterpD(const AnimTrack* track, u16* cursor, float time, float* out);
float AnimTrack_InterpD2(const AnimTrack* track, u16* cursor, float time, float* out);
// The normal of a KeySplV track: its keys' normals slerped by the fraction.
float SplVTrack_InterpN(const AnimTrack* track, u16* cursor, float time, float* out);

// The closest point of a curve track's chords to a point, searched from the
// cursor (to the end, or window keys either side when window > 0). Returns 0
// when nothing was found, or when the nearest point lies beyond the first or
// last key of the searched span, so that the caller can widen its search.
int AnimTrack_FindClosest(const AnimTrack* track, const V_t* point, u16* cursor, int window, float* outTime,
                          float* outDistSq);
// Whether the sphere touches the polyline of the key positions (words 1-3)
// strictly inside a segment; outTimeA and outTimeB may be null.
int AnimTrack_HitSphere(const AnimTrack* track, const Sphere* sphere, float* outTime, float* outDistSq, float* outTimeA,
                        float* outTimeB);

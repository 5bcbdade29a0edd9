// The keys of baked keyframe tracks, read in place, and the functions that
// interpolate between two keys of a type. Word 0 of a key is its time in
// ticks as a float, except in KeyLinQ14, which stores a frame number.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"

enum AnimKeyType_t : u8 {
  ANIMKEY_LINF = 0,
  ANIMKEY_LINV = 1,
  ANIMKEY_LINQ = 2,
  ANIMKEY_LINQV = 3,
  ANIMKEY_BEZF = 4,
  ANIMKEY_BEZV = 5,
  ANIMKEY_TCBQ = 8,
  ANIMKEY_SPLV = 9,
  ANIMKEY_NOTE = 10,
  ANIMKEY_LINQ16 = 11,
  ANIMKEY_LINV2 = 12,  // a KeyLinV track in another role
  ANIMKEY_BEZV2 = 13,  // a KeyBezV track that is only ever sampled for its value
  ANIMKEY_LINQ8 = 14,
  ANIMKEY_CATV = 15,
  ANIMKEY_LINQ14 = 16,
  ANIMKEY_STPV = 17,
  ANIMKEY_TYPES = 18,
};

struct KeyLinF {
  be_f32 time;
  be_f32 value;
};
struct KeyLinV {
  be_f32 time;
  be_V_t value;
};
struct KeyLinQ {
  be_f32 time;
  be_f32 q[4];  // x, y, z, w
};
struct KeyLinQV {
  be_f32 time;
  be_f32 q[4];
  be_V_t pos;
};
struct KeyBezF {
  be_f32 time;
  be_f32 in;
  be_f32 out;
  be_f32 value;
};
struct KeyBezV {
  be_f32 time;
  be_V_t in;
  be_V_t out;
  be_V_t value;
};
struct KeyTcbQ {
  be_f32 time;
  be_u32 tcb[5];  // tension, continuity and bias words; the slerp ignores them
  be_f32 q[4];
};
struct KeySplV {
  be_f32 time;
  be_V_t pos;
  be_V_t in;   // incoming control point, absolute
  be_V_t out;  // outgoing control point, absolute
  be_V_t normal;
};
// One event of a note track. flags bits 7 to 31 are the note kinds
// (Notetrack_GetNoteFlag); 0x200 also asks for the script call of word 7.
struct KeyNote {
  be_f32 time;
  be_u32 param[3];
  be_u32 flags;
  be_u32 sound;
  be_u32 spawn;
  be_u32 script;
  be_u32 message;
};
struct KeyLinQ16 {
  be_f32 time;
  be_i16 q[4];  // each / 32767
};
struct KeyLinQ8 {
  be_f32 time;
  s8 q[4];  // each / 127
};
struct KeyCatV {
  be_f32 time;
  be_V_t pos;
  be_V_t prev;
  be_V_t next;
};
// x, y and z are whole s16 words; w keeps only its high byte here, its next
// six bits ride in the low two bits of x, y and z.
struct KeyLinQ14 {
  be_i16 x, y, z;
  u8 wHigh;
  u8 frame;  // key time = frame x 160 ticks
};
struct KeyStpV {
  be_f32 time;
  be_V_t value;
};

static_assert(sizeof(KeyLinF) == 8 && sizeof(KeyLinV) == 16 && sizeof(KeyLinQ) == 20 && sizeof(KeyLinQV) == 32);
static_assert(sizeof(KeyBezF) == 16 && sizeof(KeyBezV) == 40 && sizeof(KeyTcbQ) == 40 && sizeof(KeySplV) == 52);
static_assert(sizeof(KeyNote) == 36 && sizeof(KeyLinQ16) == 12 && sizeof(KeyLinQ8) == 8 && sizeof(KeyCatV) == 40);
static_assert(sizeof(KeyLinQ14) == 8 && sizeof(KeyStpV) == 16);
static_assert(offsetof(KeyNote, flags) == 16 && offsetof(KeyNote, script) == 28 && offsetof(KeySplV, normal) == 40);

// f runs from key a (0) to key b (1); out receives the type's floats.
typedef void (*AnimKeyInterpolator)(float f, const void* a, const void* b, float* out);
// The closest point of the segment between two keys to a point: its squared
// distance and its time.
typedef void (*AnimKeyFindClosestFn)(const V_t* point, const void* a, const void* b, float* outDistSq, float* outTime);

enum { ANIMKEY_VALUE = 0, ANIMKEY_D = 1, ANIMKEY_D2 = 2 };

// Null where a type lacks the operation.
extern const AnimKeyInterpolator AnimKey_aInterpolators[ANIMKEY_TYPES][3];
extern const AnimKeyFindClosestFn AnimKey_aFindClosest[ANIMKEY_TYPES];

// The table entries; a type past the tables has none (null).
AnimKeyInterpolator AnimKeyType_Interpolator(unsigned type);
AnimKeyInterpolator AnimKeyType_InterpolatorD(unsigned type);
AnimKeyInterpolator AnimKeyType_InterpolatorD2(unsigned type);
AnimKeyFindClosestFn AnimKeyType_FindClosest(unsigned type);

// The fewest 32-bit words a key of the type holds (the time word for the
// types without an interpolator); 0 for a type past the tables.
u32 AnimKeyType_MinWords(unsigned type);

// The rotation of a KeyLinQ14 key as stored, each component / 32767.
Q_t KeyLinQ14_Quat(const KeyLinQ14* key);

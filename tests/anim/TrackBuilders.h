// Builders of baked keyframe tracks for the animation tests and the track
// fuzzer's seeds: a header, then keys written word by word in file order.
#pragma once
#include <cstring>
#include <vector>

#include "anim/AnimTrack.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "tests/fixtures/ImageBuilder.h"

// A copy of the built records in a block of the game's heap, where tracks have
// console addresses; the caller frees it with Mem_Free.
template <typename T>
T* InHeap(const ImageBuilder& b) {
  Mem_Init();
  void* p = _Mem_Alloc(u32(b.Size()));
  std::memcpy(p, b.Data(), b.Size());
  return static_cast<T*>(p);
}

inline ImageBuilder TrackHeader(u8 type, u8 words, u16 count, u8 flags = 0) {
  ImageBuilder b;
  b.U8(type).U8(words).U8(flags).U8(0).U16(count).U16(0);
  return b;
}

inline ImageBuilder& PutV(ImageBuilder& b, V_t v) { return b.F32(v.x).F32(v.y).F32(v.z); }
inline ImageBuilder& PutQ(ImageBuilder& b, Q_t q) { return b.F32(q.x).F32(q.y).F32(q.z).F32(q.w); }

// Keys of one float value each (KeyLinF) at the given times.
inline ImageBuilder LinFTrack(const std::vector<float>& times, const std::vector<float>& values, u8 flags = 0) {
  ImageBuilder b = TrackHeader(ANIMKEY_LINF, 2, u16(times.size()), flags);
  for (size_t i = 0; i < times.size(); ++i) b.F32(times[i]).F32(values[i]);
  return b;
}

// Keys holding a position at words 1-3: KeyLinV, or KeySplV whose control
// points sit on the positions and whose normal is up.
inline ImageBuilder PointTrack(u8 type, const std::vector<float>& times, const std::vector<V_t>& points) {
  const bool spline = type == ANIMKEY_SPLV;
  ImageBuilder b = TrackHeader(type, spline ? 13 : 4, u16(times.size()));
  for (size_t i = 0; i < times.size(); ++i) {
    PutV(b.F32(times[i]), points[i]);
    if (spline) PutV(PutV(PutV(b, points[i]), points[i]), {0, 1, 0});
  }
  return b;
}

// KeyBezV keys with zero tangents: the values at words 7-9, the in tangents
// (words 1-3) at the given points.
inline ImageBuilder BezVTrack(const std::vector<float>& times, const std::vector<V_t>& values,
                              const std::vector<V_t>& inTangents) {
  ImageBuilder b = TrackHeader(ANIMKEY_BEZV, 10, u16(times.size()));
  for (size_t i = 0; i < times.size(); ++i) PutV(PutV(PutV(b.F32(times[i]), inTangents[i]), {0, 0, 0}), values[i]);
  return b;
}

struct NoteSpec {
  float time;
  u32 flags;
  u32 script = 0;
};

inline ImageBuilder NoteTrack(const std::vector<NoteSpec>& notes) {
  ImageBuilder b = TrackHeader(ANIMKEY_NOTE, 9, u16(notes.size()));
  for (const NoteSpec& n : notes) b.F32(n.time).U32(1).U32(2).F32(0.5f).U32(n.flags).U32(0).U32(0).U32(n.script).U32(0);
  return b;
}

// Quaternions of the key table: identity, a half turn about z, and one on
// the far side of the identity (their dot product is -0.8).
constexpr Q_t kQIdentity = {0, 0, 0, 1};
constexpr Q_t kQHalfZ = {0, 0, 1, 0};
constexpr Q_t kQFar = {0, 0, 0.6f, -0.8f};

// A KeyLinQ14 key: x, y and z as stored (low two bits included), the high
// byte of w and the frame number.
inline ImageBuilder& PutQ14(ImageBuilder& b, s16 x, s16 y, s16 z, u8 wHigh, u8 frame) {
  return b.I16(x).I16(y).I16(z).U8(wHigh).U8(frame);
}

// Two keys of each type, at times 0 and 6 (frames 0 and 1, times 0 and 160,
// for KeyLinQ14); what they hold is spelt out by the key type table test.
inline ImageBuilder KeyTypeTrack(u8 type) {
  switch (type) {
    case ANIMKEY_LINF:
      return LinFTrack({0, 6}, {2, 6});
    case ANIMKEY_LINV:
    case ANIMKEY_LINV2:
    case ANIMKEY_STPV: {
      ImageBuilder b = TrackHeader(type, 4, 2);
      PutV(b.F32(0), {1, 2, 3});
      PutV(b.F32(6), {3, 6, 9});
      return b;
    }
    case ANIMKEY_LINQ: {
      ImageBuilder b = TrackHeader(type, 5, 2);
      PutQ(b.F32(0), kQIdentity);
      PutQ(b.F32(6), kQHalfZ);
      return b;
    }
    case ANIMKEY_LINQV: {
      ImageBuilder b = TrackHeader(type, 8, 2);
      PutV(PutQ(b.F32(0), kQIdentity), {0, 0, 0});
      PutV(PutQ(b.F32(6), kQFar), {2, 4, 6});
      return b;
    }
    case ANIMKEY_BEZF: {
      ImageBuilder b = TrackHeader(type, 4, 2);
      b.F32(0).F32(100).F32(3).F32(0);  // time, in, out, value
      b.F32(6).F32(6).F32(100).F32(1);
      return b;
    }
    case ANIMKEY_BEZV:
    case ANIMKEY_BEZV2: {
      ImageBuilder b = TrackHeader(type, 10, 2);
      PutV(PutV(PutV(b.F32(0), {100, 100, 100}), {3, 0, 0}), {0, 2, 0});
      PutV(PutV(PutV(b.F32(6), {6, 0, 0}), {100, 100, 100}), {1, 2, 0});
      return b;
    }
    case 6:
    case 7:
      return TrackHeader(type, 1, 2).F32(0).F32(6);
    case ANIMKEY_TCBQ: {
      ImageBuilder b = TrackHeader(type, 10, 2);
      PutQ(b.F32(0).F32(9).F32(9).F32(9).F32(9).F32(9), kQIdentity);
      PutQ(b.F32(6).F32(9).F32(9).F32(9).F32(9).F32(9), kQHalfZ);
      return b;
    }
    case ANIMKEY_SPLV: {
      ImageBuilder b = TrackHeader(type, 13, 2);
      PutV(PutV(PutV(PutV(b.F32(0), {0, 0, 0}), {100, 100, 100}), {3, 0, 0}), {0, 1, 0});  // pos, in, out, normal
      PutV(PutV(PutV(PutV(b.F32(6), {1, 0, 0}), {7, 0, 0}), {100, 100, 100}), {1, 0, 0});
      return b;
    }
    case ANIMKEY_NOTE:
      return NoteTrack({{0, 0x80}, {6, 0x200, Ostvale::Crc32("note").GetValue()}});
    case ANIMKEY_LINQ16:
      return TrackHeader(type, 3, 2).F32(0).I16(0).I16(0).I16(0).I16(32767).F32(6).I16(0).I16(0).I16(32767).I16(0);
    case ANIMKEY_LINQ8:
      return TrackHeader(type, 2, 2).F32(0).U8(0).U8(0).U8(0).U8(127).F32(6).U8(0).U8(0).U8(127).U8(0);
    case ANIMKEY_CATV: {
      ImageBuilder b = TrackHeader(type, 10, 2);
      PutV(PutV(PutV(b.F32(0), {0, 0, 0}), {-1, 0, 0}), {100, 100, 100});  // pos, previous, next
      PutV(PutV(PutV(b.F32(6), {1, 0, 0}), {100, 100, 100}), {4, 0, 0});
      return b;
    }
    case ANIMKEY_LINQ14: {
      // Key A: the low bits of x, y and z all set and w's high byte 0x7F,
      // which makes w 0x7FFC. Key B: a half turn about z (w's low bits 0).
      ImageBuilder b = TrackHeader(type, 2, 2);
      PutQ14(b, 3, 3, 3, 0x7F, 0);
      PutQ14(b, 0, 0, 32764, 0, 1);
      return b;
    }
    default:
      return TrackHeader(type, 1, 0);
  }
}

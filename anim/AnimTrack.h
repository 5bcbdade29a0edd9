// A baked keyframe track: a run of keys of one type sorted by time, read in
// place from a dataset or a streamed skeletal animation. Times are ticks of
// 1/4800 second.
#pragma once
#include "core/BigEndian.h"

enum : u8 {
  ANIMTRACK_PREPARED = 0x10,   // set once by the data fix-up
  ANIMTRACK_WRITEBACK = 0x20,  // slicing stores the wrapped time back
};
enum : u8 { ANIMKEY_LINQ14 = 16 };  // key time is a frame number in byte 7

struct AnimTrack {
  u8 keyType;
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
// The time of key i in ticks (not range checked).
f32 AnimTrack_KeyTime(const AnimTrack* track, u32 i);
// Marks the track prepared; the two values are not used.
void AnimTrack_Prepare(AnimTrack* track, float, float);

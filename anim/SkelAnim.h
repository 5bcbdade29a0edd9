// A baked skeletal animation: per animated bone slot a position, a rotation
// and a scale track, plus one note track. In a file each track word holds a
// reference (the track's index in a dataset, or its byte offset from the
// record in a stream; -1 for none); the loader's fix-up turns it into the
// console address of the track.
#pragma once
#include "anim/AnimTrack.h"

enum { SKELANIM_MAX_SLOTS = 64 };

struct SkelAnimSlot {
  be_Slot32 pos;
  be_Slot32 rot;
  be_Slot32 scale;
};

struct SkelAnim {
  u8 header[64];
  be_f32 startTime;
  be_f32 endTime;
  be_u32 numAnims;  // animated bone slots, at most 64
  u8 unused76[4];
  be_Slot32 notetrack;
  be_u32 boneTypesHash;
  be_u16 boneType[SKELANIM_MAX_SLOTS];
  // numAnims SkelAnimSlot records follow
};
static_assert(sizeof(SkelAnim) == 216);
static_assert(sizeof(SkelAnimSlot) == 12);

// Bytes the record needs for its slots (its slot count assumed valid).
u32 SkelAnim_Sizeof(const SkelAnim* sa);

int SkelAnim_NumAnims(const SkelAnim* sa);
f32 SkelAnim_StartTime(const SkelAnim* sa);
// End minus start: -20000000 for an animation without tracks.
f32 SkelAnim_Duration(const SkelAnim* sa);
u32 SkelAnim_BoneTypesHash(const SkelAnim* sa);
int SkelAnim_BoneType(const SkelAnim* sa, int anim);
const AnimTrack* SkelAnim_Notetrack(const SkelAnim* sa);
const AnimTrack* SkelAnim_PosAnim(const SkelAnim* sa, int anim);
const AnimTrack* SkelAnim_RotAnim(const SkelAnim* sa, int anim);
const AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* sa, int anim);

// The stored references as they are in the file: an index or a byte offset,
// -1 for none.
s32 SkelAnim_NotetrackOffset(const SkelAnim* sa);
s32 SkelAnim_PosAnimOffset(const SkelAnim* sa, int anim);
s32 SkelAnim_RotAnimOffset(const SkelAnim* sa, int anim);
s32 SkelAnim_ScaleAnimOffset(const SkelAnim* sa, int anim);

void SkelAnim_SetNotetrack(SkelAnim* sa, const AnimTrack* track);
void SkelAnim_SetPosAnim(SkelAnim* sa, int anim, const AnimTrack* track);
void SkelAnim_SetRotAnim(SkelAnim* sa, int anim, const AnimTrack* track);
void SkelAnim_SetScaleAnim(SkelAnim* sa, int anim, const AnimTrack* track);

// Start and end time from the first and last keys of every linked track; with
// no tracks the start stays 10000000 and the end -10000000.
void SkelAnim_UpdateInterval(SkelAnim* sa);

/*
 * Reads and writes the fields of a skeletal animation record in place, including the slots that
 * lie directly behind its fixed part. Each track word has two readings: the Offset getters return
 * the raw number, the track getters resolve it as an address. The interval update goes through the
 * track getters, so it needs the words linked first.
 */
#include "anim/SkelAnim.h"

#include <algorithm>

namespace {

// The slots start at byte 216, 12 bytes each, so slot 2 is at 240. The index is not checked and
// must be below numAnims.
SkelAnimSlot* Slot(SkelAnim* sa, int anim) { return reinterpret_cast<SkelAnimSlot*>(sa + 1) + anim; }
const SkelAnimSlot* Slot(const SkelAnim* sa, int anim) { return reinterpret_cast<const SkelAnimSlot*>(sa + 1) + anim; }

// A word that is not (yet) an address inside the banks reads as no track.
const AnimTrack* Track(const be_Slot32& word) { return static_cast<const AnimTrack*>(OS_TryFromConsole(word.id())); }

// Reads just the first and last key, so it relies on keys sorted by time.
void Widen(const AnimTrack* track, f32* start, f32* end) {
  if (!track || track->keyCount == 0) return;
  *start = std::min(*start, AnimTrack_KeyTime(track, 0));
  *end = std::max(*end, AnimTrack_KeyTime(track, track->keyCount - 1u));
}

}  // namespace

// Three slots give 216 + 36 = 252 bytes.
u32 SkelAnim_Sizeof(const SkelAnim* sa) { return u32(sizeof(SkelAnim) + sizeof(SkelAnimSlot) * sa->numAnims); }

int SkelAnim_NumAnims(const SkelAnim* sa) { return int(sa->numAnims.get()); }
f32 SkelAnim_StartTime(const SkelAnim* sa) { return sa->startTime; }
f32 SkelAnim_Duration(const SkelAnim* sa) { return sa->endTime - sa->startTime; }
u32 SkelAnim_BoneTypesHash(const SkelAnim* sa) { return sa->boneTypesHash; }
int SkelAnim_BoneType(const SkelAnim* sa, int anim) { return sa->boneType[anim]; }

const AnimTrack* SkelAnim_Notetrack(const SkelAnim* sa) { return Track(sa->notetrack); }
const AnimTrack* SkelAnim_PosAnim(const SkelAnim* sa, int anim) { return Track(Slot(sa, anim)->pos); }
const AnimTrack* SkelAnim_RotAnim(const SkelAnim* sa, int anim) { return Track(Slot(sa, anim)->rot); }
const AnimTrack* SkelAnim_ScaleAnim(const SkelAnim* sa, int anim) { return Track(Slot(sa, anim)->scale); }

// These are meaningful only until a setter below overwrites the word with the track's address.
s32 SkelAnim_NotetrackOffset(const SkelAnim* sa) { return s32(sa->notetrack.id()); }
s32 SkelAnim_PosAnimOffset(const SkelAnim* sa, int anim) { return s32(Slot(sa, anim)->pos.id()); }
s32 SkelAnim_RotAnimOffset(const SkelAnim* sa, int anim) { return s32(Slot(sa, anim)->rot.id()); }
s32 SkelAnim_ScaleAnimOffset(const SkelAnim* sa, int anim) { return s32(Slot(sa, anim)->scale.id()); }

void SkelAnim_SetNotetrack(SkelAnim* sa, const AnimTrack* track) { sa->notetrack.setPtr(track); }
void SkelAnim_SetPosAnim(SkelAnim* sa, int anim, const AnimTrack* track) { Slot(sa, anim)->pos.setPtr(track); }
void SkelAnim_SetRotAnim(SkelAnim* sa, int anim, const AnimTrack* track) { Slot(sa, anim)->rot.setPtr(track); }
void SkelAnim_SetScaleAnim(SkelAnim* sa, int anim, const AnimTrack* track) { Slot(sa, anim)->scale.setPtr(track); }

void SkelAnim_UpdateInterval(SkelAnim* sa) {
  // The limits start inverted so that the first track with keys replaces both.
  f32 start = 10000000.0f, end = -10000000.0f;
  for (int i = 0; i < SkelAnim_NumAnims(sa); ++i) {
    Widen(SkelAnim_PosAnim(sa, i), &start, &end);
    Widen(SkelAnim_RotAnim(sa, i), &start, &end);
    Widen(SkelAnim_ScaleAnim(sa, i), &start, &end);
  }
  sa->startTime = start;
  sa->endTime = end;
}

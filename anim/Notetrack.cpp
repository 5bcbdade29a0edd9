/*
 * Finds the notes that one step of the play head crossed and passes each on as ORed flags, to a
 * callback and, where flagged, as a delayed script call. Nothing is kept between calls, so the
 * caller brings the previous time with each step. A lookup from identifier to flag bit stands
 * beside it.
 */
#include "anim/Notetrack.h"

#include <cstdio>

#include "anim/SkelAnim.h"
#include "core/NamesGiven.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "script/ScriptMgr.h"

const u32 NoteFlagCRCs[25] = {
    0x2b3d4bb0,
    0xc48f3a34 /* sfx */,
    0x1c81873a /* script */,
    0x43c6a154,
    0xb095e33a /* rumble */,
    0x1cde5cb2 /* timescale */,
    0x636dcede,
    0x09ddee2c,
    0xf3d2d34f,
    0x2533f212,
    0x78b34c20,
    0xa76365c3,
    0x5d914ac0,
    0xb5347a3a,
    0x05f25a96,
    0xce24c067,
    0xa494e095,
    0x5e9bddf6,
    0x0670d3bf,
    0x6cc0f34d,
    0x96cfce2e,
    0x332e8843,
    0x83e8a8ef,
    0x4c4541dc,
    0x75992237,
};

namespace {

// "an animation's note of "walk" in "global/person/hero.wii"": the resident
// animation whose note track it is and the file that holds them, where
// they are found; a streamed one is known by neither.
void NotePlace(const AnimTrack* track, char* out, size_t size) {
  // A key still 0 after the walk means that no resident animation has this note track.
  struct Holder {
    const AnimTrack* track;
    u32 key;
  } holder{track, 0};
  DB_Callback(
      DSKIND_SKELANIM,
      [](void* data, u32 key, u32, void* user) -> int {
        auto* h = static_cast<Holder*>(user);
        if (SkelAnim_Notetrack(static_cast<const SkelAnim*>(data)) != h->track) return 1;
        h->key = key;
        return 0;
      },
      &holder);
  const char* file = DB_FileOf(track);
  if (!file) {
    std::snprintf(out, size, "an animation's note");
    return;
  }
  if (!holder.key) {
    std::snprintf(out, size, "an animation's note in \"%s\"", file);
    return;
  }
  if (const char* name = NamesGiven_Text(holder.key))
    std::snprintf(out, size, "an animation's note of \"%s\" in \"%s\"", name, file);
  else
    std::snprintf(out, size, "an animation's note of 0x%08X in \"%s\"", holder.key, file);
}

}  // namespace

void Notetrack_Interp(const AnimTrack* track, float time, float prevTime, float length, int* outFlags,
                      void (*cb)(const KeyNote*, void*), void* user, int reverse) {
  if (outFlags) *outFlags = 0;
  // keySize counts 4-byte words, so the product is in bytes; shorter keys would have the note's
  // fields read beyond them.
  if (track->keySize * 4u < sizeof(KeyNote)) return;
  f32 low, high;
  // The window is half open, so equal times fire nothing. On a wrap its high end passes length:
  // with length 10, going from 9 to 1 gives 9 up to 11, and a key at 0.5 matches as 10.5 in the
  // second test below.
  if (!reverse) {
    low = prevTime;
    high = time < prevTime ? time + length : time;
  } else {
    low = time;
    high = time > prevTime ? prevTime + length : prevTime;
  }
  const auto* keys = reinterpret_cast<const u8*>(track + 1);
  for (u32 k = 0; k < track->keyCount; ++k) {
    const f32 t = AnimTrack_KeyTime(track, k);
    if (!(low <= t && t < high) && !(low <= t + length && t + length < high)) continue;
    const auto* note = reinterpret_cast<const KeyNote*>(keys + u64(k) * track->keySize * 4);
    const u32 flags = note->flags;
    if (flags & NOTE_SCRIPTCALL) {
      // The place text is built for script notes only, since it walks the resident animations.
      char place[160];
      NotePlace(track, place, sizeof place);
      DScriptMgr::DelayedCall({u32(note->script), nullptr}, 0, 0, place);
    }
    if (outFlags) *outFlags |= int(flags);
    if (cb) cb(note, user);
  }
}

int Notetrack_GetNoteFlag(int id) {
  // Index 2 gives 1 << 9, which is NOTE_SCRIPTCALL. Index 24 gives bit 31, a negative int, so
  // compare the result with 0 for equality, not for sign.
  for (u32 i = 0; i < 25; ++i)
    if (NoteFlagCRCs[i] == u32(id)) return int(1u << (7 + i));
  return 0;
}

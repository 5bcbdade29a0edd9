#include "anim/SkelAnimStream.h"

#include "sdk/os/OS.h"

namespace {

constexpr s32 kNoTrack = -1;

// The track at the offset, or null when there is none or it is not sound.
const AnimTrack* TrackAt(const SkelAnim* sa, u32 bytes, s32 offset, const char* what, int slot) {
  if (offset == kNoTrack) return nullptr;
  const u32 at = u32(offset);
  // Tracks are word-aligned and follow the slot table, whose words are
  // rewritten here: a track over them would change after its check.
  if (offset < 0 || at % 4 != 0 || at < SkelAnim_Sizeof(sa) || at > bytes || bytes - at < sizeof(AnimTrack)) {
    OSReport("SkelAnim: %s track of slot %d at offset %d lies outside the %u bytes read\n", what, slot, offset, bytes);
    return nullptr;
  }
  const auto* track = reinterpret_cast<const AnimTrack*>(reinterpret_cast<const u8*>(sa) + at);
  if (!AnimTrack_Check(track, bytes - at)) {
    OSReport("SkelAnim: %s track of slot %d at offset %d is not a sound track\n", what, slot, offset);
    return nullptr;
  }
  return track;
}

}  // namespace

bool SkelAnim_ResolveStream(SkelAnim* sa, u32 bytes) {
  if (!sa || bytes < sizeof(SkelAnim) || sa->numAnims > SKELANIM_MAX_SLOTS || SkelAnim_Sizeof(sa) > bytes) {
    OSReport("SkelAnim: a streamed record of %u bytes does not hold its slots\n", bytes);
    return false;
  }
  // Read every offset before writing any address over it.
  const int n = SkelAnim_NumAnims(sa);
  SkelAnim_SetNotetrack(sa, TrackAt(sa, bytes, SkelAnim_NotetrackOffset(sa), "note", -1));
  for (int i = 0; i < n; ++i) {
    const AnimTrack* pos = TrackAt(sa, bytes, SkelAnim_PosAnimOffset(sa, i), "position", i);
    const AnimTrack* rot = TrackAt(sa, bytes, SkelAnim_RotAnimOffset(sa, i), "rotation", i);
    const AnimTrack* scale = TrackAt(sa, bytes, SkelAnim_ScaleAnimOffset(sa, i), "scale", i);
    SkelAnim_SetPosAnim(sa, i, pos);
    SkelAnim_SetRotAnim(sa, i, rot);
    SkelAnim_SetScaleAnim(sa, i, scale);
  }
  return true;
}

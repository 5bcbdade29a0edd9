#include "anim/AnimTrack.h"

namespace {
const u8* Key(const AnimTrack* track, u32 i) {
  return reinterpret_cast<const u8*>(track) + sizeof(AnimTrack) + u64(i) * track->keySize * 4;
}
}  // namespace

u32 AnimTrack_Sizeof(const AnimTrack* track) {
  return u32(sizeof(AnimTrack)) + u32(track->keyCount) * track->keySize * 4;
}

f32 AnimTrack_KeyTime(const AnimTrack* track, u32 i) {
  const u8* key = Key(track, i);
  if (track->keyType == ANIMKEY_LINQ14) return f32(key[7]) * 160.0f;
  return BE_Read<f32>(key);
}

void AnimTrack_Prepare(AnimTrack* track, float, float) {
  if (!(track->flags & ANIMTRACK_PREPARED)) track->flags |= ANIMTRACK_PREPARED;
}

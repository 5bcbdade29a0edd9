// Keyframe tracks from outside bytes. The input is 32 bytes of big-endian
// parameters (time, previous time, point x, y, z, sphere radius, cursor,
// window, a second time) and then a track, copied to a block of exactly its
// size. A track that passes the check is sliced, sampled for its value,
// derivatives and normal, searched for a closest point, hit-tested and fired
// as notes; nothing may read outside its bytes.
//
// The same bytes are also taken as a streamed skeletal animation: copied into
// the game's heap, its track offsets resolved, then played by a looping leaf
// of the blend tree onto a 64-bone pose.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/AnimTrack.h"
#include "anim/AnimTree.h"
#include "anim/Notetrack.h"
#include "anim/SkelAnimStream.h"
#include "core/Geometry.h"
#include "core/Mem.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/StoreWalk.h"

namespace {

constexpr size_t kParams = 32;
volatile f32 gSink;

void Absorb(const float* out, int n) {
  for (int i = 0; i < n; ++i) gSink = gSink + out[i];
}

void CountNote(const KeyNote* note, void* user) { *static_cast<u32*>(user) += note->message; }

void Sample(const AnimTrack* track, const u8* params) {
  const f32 time = BE_Read<f32>(params), prevTime = BE_Read<f32>(params + 4), other = BE_Read<f32>(params + 28);
  const V_t point = {BE_Read<f32>(params + 8), BE_Read<f32>(params + 12), BE_Read<f32>(params + 16)};
  const u16 cursorStart = BE_Read<u16>(params + 24);
  const int window = BE_Read<s16>(params + 26);

  for (f32 t : {time, prevTime, other}) {
    float out[8] = {};
    float slicedTime = t, frac = 0.0f;
    const void* a = nullptr;
    const void* b = nullptr;
    gSink = gSink + f32(AnimTrack_Slice(track, cursorStart, &slicedTime, &frac, &a, &b)) + frac;
    u16 cursor = cursorStart;
    float written = t;
    gSink = gSink + AnimTrack_Interp(track, &cursor, &written, out);
    gSink = gSink + AnimTrack_InterpD(track, &cursor, t, out) + AnimTrack_InterpD2(track, &cursor, t, out);
    gSink = gSink + SplVTrack_InterpN(track, &cursor, t, out);
    Absorb(out, 8);
  }

  u16 cursor = cursorStart;
  float closestTime = 0.0f, distSq = 0.0f, timeA = 0.0f, timeB = 0.0f;
  gSink = gSink + f32(AnimTrack_FindClosest(track, &point, &cursor, window, &closestTime, &distSq));
  gSink = gSink + f32(AnimTrack_FindClosest(track, &point, nullptr, 0, &closestTime, &distSq));
  const Sphere sphere = {point, BE_Read<f32>(params + 20)};
  gSink = gSink + f32(AnimTrack_HitSphere(track, &sphere, &closestTime, &distSq, &timeA, &timeB));
  gSink = gSink + f32(AnimTrack_HitSphere(track, &sphere, &closestTime, &distSq, nullptr, nullptr));

  int flags = 0;
  u32 messages = 0;
  const f32 length = track->keyCount ? AnimTrack_KeyTime(track, track->keyCount - 1u) - AnimTrack_KeyTime(track, 0) : 0;
  Notetrack_Interp(track, time, prevTime, length, &flags, CountNote, &messages, 0);
  Notetrack_Interp(track, time, prevTime, other, nullptr, nullptr, nullptr, 1);
  gSink = gSink + f32(flags) + f32(messages);
}

// Bone i of the pose has type i, so the leaf drives bones through whatever
// types the record lists.
BoneArray* MakePose() {
  BoneArray* pose = static_cast<BoneArray*>(_Mem_Alloc(BoneArray_Sizeof(ANIMLEAF_MAX_BONES, 0)));
  std::memset(pose, 0, BoneArray_Sizeof(ANIMLEAF_MAX_BONES, 0));
  pose->boneCapacity = ANIMLEAF_MAX_BONES;
  pose->numBones = ANIMLEAF_MAX_BONES;
  pose->boneTypesHash = 0xF022;
  for (int i = 0; i < ANIMLEAF_MAX_BONES; ++i) {
    Bone* bone = BoneArray_Bone(pose, i);
    bone->rot.set({0, 0, 0, 1});
    bone->parent = u8(i ? i - 1 : BONE_NO_PARENT);
    bone->type = u16(i);
  }
  return pose;
}

void PlayStreamed(const u8* bytes, u32 size, const u8* params) {
  if (size == 0) return;
  void* block = _Mem_Alloc(size);
  if (!block) return;
  std::memcpy(block, bytes, size);
  auto* sa = static_cast<SkelAnim*>(block);
  if (SkelAnim_ResolveStream(sa, size)) {
    AnimTableMgr::Create();
    BoneArray* pose = MakePose();
    u32 messages = 0;
    AnimTreeSkelAnim leaf(CountNote, &messages);
    leaf.SetDestBones(pose, nullptr, 0, nullptr);
    leaf.SetAnim(sa);
    leaf.flags = ANIMLEAF_LOOP;
    leaf.phase = BE_Read<f32>(params + 28);
    for (f32 dt : {BE_Read<f32>(params), 1.0f / 60, BE_Read<f32>(params + 4)}) {
      gSink = gSink + f32(leaf.Update(dt));
      gSink = gSink + f32(leaf.CalcBones(nullptr, 0)) + f32(messages);
    }
    Mem_Free(pose);
    AnimTableMgr::Destroy();
  }
  Mem_Free(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < kParams || size > (1u << 20)) return 0;
  Mem_Init();
  DScriptMgr::Create(64, 16, 64);
  static const char kScript[] = "function note() end";
  DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "fuzz.ds");

  std::vector<u8> bytes(data + kParams, data + size);
  const auto* track = reinterpret_cast<const AnimTrack*>(bytes.data());
  if (AnimTrack_Check(track, u32(bytes.size()))) Sample(track, data);
  PlayStreamed(bytes.data(), u32(bytes.size()), data);

  DScriptMgr::Destroy();
  NativeRegistry_Reset();
  if (!GameHeapsSound()) std::abort();
  return 0;
}

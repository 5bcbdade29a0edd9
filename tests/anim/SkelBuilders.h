// Builders of skeletons (BoneArray records) and limbs for the animation
// tests and the dataset fuzzer's seeds, written in file order.
#pragma once
#include <vector>

#include "anim/BoneArray.h"
#include "tests/anim/TrackBuilders.h"

struct BoneSpec {
  u8 parent;
  u16 type;
  V_t pos = {0, 0, 0};
  Q_t rot = {0, 0, 0, 1};
  V_t scale = {1, 1, 1};
};

struct MarkerSpec {
  u8 bone;
  u8 kind;
  V_t pos = {0, 0, 0};
};

// Capacities default to the counts.
inline ImageBuilder BoneArrayRecord(const std::vector<BoneSpec>& bones, const std::vector<MarkerSpec>& markers = {},
                                    u32 hash = 0xB0E5, int boneCapacity = -1, int markerCapacity = -1) {
  const u16 bc = u16(boneCapacity < 0 ? bones.size() : size_t(boneCapacity));
  const u8 mc = u8(markerCapacity < 0 ? markers.size() : size_t(markerCapacity));
  ImageBuilder b;
  b.U16(bc).U16(u16(bones.size())).U8(mc).U8(u8(markers.size())).U16(0).U32(hash);
  for (const BoneSpec& s : bones) PutV(PutV(PutQ(b, s.rot), s.pos), s.scale).U8(s.parent).U8(0).U16(s.type);
  if (bc > bones.size()) b.Zeros(44 * (bc - bones.size()));
  for (const MarkerSpec& m : markers) PutV(PutQ(b, kQIdentity), m.pos).U8(m.bone).U8(m.kind).U16(0);
  if (mc > markers.size()) b.Zeros(32 * (mc - markers.size()));
  return b;
}

// Limbs with identity offsets on the given bones.
inline ImageBuilder LimbsRecord(const std::vector<u16>& bones, u16 declared = 0xFFFF) {
  ImageBuilder b;
  b.U16(0).U16(declared == 0xFFFF ? u16(bones.size()) : declared).Zeros(12);
  for (u16 bone : bones) {
    for (int i = 0; i < 16; ++i) b.F32(i % 5 == 0 ? 1.0f : 0.0f);
    b.U32(0).U32(0).U16(bone).U8(1).Zeros(5);
  }
  return b;
}

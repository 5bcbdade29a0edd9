// Builders of the baked records the data tests load: instances with tagged
// entries, animation tracks, skeletal animations and grid definitions.
#pragma once
#include <string>
#include <vector>

#include "tests/fixtures/BakedImages.h"

struct RomEntrySpec {
  u32 tag;
  std::vector<u32> data;
};

inline std::vector<u8> Bytes(const ImageBuilder& b) { return b.Vector(); }

inline ImageBuilder RomInstanceRecord(u32 id, const std::vector<RomEntrySpec>& entries) {
  ImageBuilder b;
  b.U32(id).U32(7).U32(0x5B).U32(0x60).Zeros(8).U32(0xA7C4);
  b.F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).F32(1);
  b.Zeros(20 + 28);
  u32 words = 0;
  for (const RomEntrySpec& e : entries) words += 2 + u32(e.data.size());
  b.U32(words);
  for (const RomEntrySpec& e : entries) {
    b.U32(e.tag).U32(2 + u32(e.data.size()));
    for (u32 w : e.data) b.U32(w);
  }
  return b;
}

// A track of float-time keys of `words` words each at the given times.
inline ImageBuilder TrackRecord(const std::vector<float>& times, u8 keyType = 1, u8 words = 4) {
  ImageBuilder b;
  b.U8(keyType).U8(words).U8(0).U8(0).U16(u16(times.size())).U16(0);
  for (float t : times) {
    b.F32(t);
    b.Zeros((words - 1) * 4u);
  }
  return b;
}

struct SlotSpec {
  u32 pos, rot, scale;  // track indices, 0xFFFFFFFF for none
};

inline ImageBuilder SkelAnimRecord(u32 notetrack, const std::vector<SlotSpec>& slots, u32 declaredSlots = ~0u) {
  ImageBuilder b;
  b.Zeros(64).F32(-1).F32(-1).U32(declaredSlots == ~0u ? u32(slots.size()) : declaredSlots).U32(0);
  b.U32(notetrack).U32(0xB0E5);
  for (int i = 0; i < 64; ++i) b.U16(u16(i));
  for (const SlotSpec& s : slots) b.U32(s.pos).U32(s.rot).U32(s.scale);
  return b;
}

inline ImageBuilder GridRecord(const std::vector<u32>& ids, const std::vector<u32>& binPageSizes) {
  ImageBuilder b;
  b.U32(u32(ids.size())).U32(0).U16(u16(binPageSizes.size())).U16(0).U32(0);
  for (u32 id : ids) b.U32(id).U16(0).U16(0).U32(0);
  for (u32 size : binPageSizes) b.U32(size).U16(4).U16(0);
  return b;
}

// A mesh instance: flags, light count, mask, lights word, then its geometry identifier.
// The smallest geometry block its check accepts: positions only, no vertices,
// an empty display list and no groups.
inline std::vector<u8> GeometryRecord() {
  ImageBuilder b;
  b.U32(1).Zeros(188);
  return b.Vector();
}

inline std::vector<u8> MeshRecord(u32 geometryId) {
  ImageBuilder b;
  b.U16(0).U8(0).U8(0).U32(0).U32(geometryId).Zeros(12);
  return b.Vector();
}

// The text as a string file of UTF-16 little-endian units after FF FE.
inline std::string Utf16File(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) out += char(c & 0xFF), out += char(c >> 8);
  return out;
}

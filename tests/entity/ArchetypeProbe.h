// A component type for the archetype and parameter-record tests and fuzz
// targets: "probe" has a row of every parameter type; "small" has one word.
// Chains and binary archetype files are written with ImageBuilder.
#pragma once
#include <cstring>
#include <vector>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "entity/ArchetypeMgr.h"
#include "tests/fixtures/ImageBuilder.h"

inline u32 AtId(const char* name) { return Ostvale::Crc32(name).GetValue(); }

// Type 16 rows: each item sets bit (item mod 32).
inline u32 ProbeMask(const ComponentListHeader* list) {
  u32 mask = 0;
  for (u32 i = 0; i < list->numItems.get(); ++i) mask |= 1u << (ComponentList_Items(list)[i].get() & 31);
  return mask;
}

//   0 speed  4 word  8 dir[3]  20 place[7]  48 box[6]  72 flags  76 turn  80 cone
//   84 half  88 tint[3]  100 glow[4]  116 targets  120 grid  124 kinds  128 label[16]
//   144 raw (type 0)  148 other (type 20)  152 extra word
inline const u32 kProbeBlock = 156;
inline ComponentStructDescEntry kProbeRows[] = {
    {AtId("speed"), COMPTYPE_FLOAT1, 0, 0, nullptr, 0},
    {AtId("word"), COMPTYPE_WORD, 4, 0, nullptr, 0, false, NameKind::NotAName},
    {AtId("dir"), COMPTYPE_VECTOR, 8, 0, nullptr, 0},
    {AtId("place"), COMPTYPE_POSQUAT, 20, 0, nullptr, 0},
    {AtId("box"), COMPTYPE_BOUNDBOX, 48, 0, nullptr, 0},
    {AtId("flags"), COMPTYPE_FLAG, 72, 0x6, nullptr, 0},
    {AtId("turn"), COMPTYPE_ANGLE, 76, 0, nullptr, 0},
    {AtId("cone"), COMPTYPE_COS, 80, 0, nullptr, 0},
    {AtId("half"), COMPTYPE_COS_HALF, 84, 0, nullptr, 0},
    {AtId("tint"), COMPTYPE_COLOUR, 88, 0, nullptr, 0},
    {AtId("glow"), COMPTYPE_COLOUR4, 100, 0, nullptr, 0},
    {AtId("targets"), COMPTYPE_LIST, 116, 0, nullptr, 0, false, NameKind::Instance},
    {AtId("grid"), COMPTYPE_MULTILIST, 120, 0, nullptr, 8, false, NameKind::NotAName},
    {AtId("kinds"), COMPTYPE_CONVERTED_LIST, 124, 0, ProbeMask, 0, false, NameKind::Nothing},
    {AtId("label"), COMPTYPE_STRING, 128, 0, nullptr, 0, false, NameKind::Nothing},
    {AtId("raw"), COMPTYPE_FLOAT, 144, 0, nullptr, 0},
    {AtId("other"), 20, 148, 0, nullptr, 0},
    {AtId("extra"), COMPTYPE_WORD, 152, 0, nullptr, 0, false, NameKind::NotAName},
};
inline const int kProbeRowCount = int(sizeof kProbeRows / sizeof kProbeRows[0]);

inline ComponentStructDescEntry kSmallRows[] = {
    {AtId("n"), COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};

inline void ArchetypeProbe_Register() {
  ArchetypeMgr::RegisterComponent(int(AtId("probe")), int(kProbeBlock), kProbeRows, kProbeRowCount);
  ArchetypeMgr::RegisterComponent(int(AtId("small")), 4, kSmallRows, 1);
}

// Memory, a manager and both types: false when the manager could not be made.
inline bool ArchetypeProbe_Create() {
  Mem_Init();
  ArchetypeMgr::Create();
  if (!ArchetypeMgr::mpMgr) return false;
  ArchetypeProbe_Register();
  return true;
}

// One record of a component chain; next 0 means "the record's own size".
struct ChainRecord {
  u32 key;
  u8 kind;
  u8 flags;
  std::vector<u8> payload;
  u16 next = 0;
};

inline std::vector<u8> Words(std::initializer_list<u32> words) {
  ImageBuilder b;
  for (u32 w : words) b.U32(w);
  return b.Vector();
}
inline std::vector<u8> Floats(std::initializer_list<f32> floats) {
  ImageBuilder b;
  for (f32 f : floats) b.F32(f);
  return b.Vector();
}

inline ImageBuilder Chain(const std::vector<ChainRecord>& records) {
  ImageBuilder b;
  for (const ChainRecord& r : records) {
    b.U32(r.key).U8(r.kind).U8(r.flags).U16(r.next ? r.next : u16(8 + r.payload.size()));
    b.Bytes(r.payload.data(), r.payload.size());
  }
  return b;
}

// Bytes copied into game memory, where list parameters can point; freed by
// the destructor.
class GameBytes {
 public:
  explicit GameBytes(const ImageBuilder& b, size_t pad = 0) : size_(b.Size()) {
    p_ = static_cast<u8*>(_Mem_Alloc(u32(size_ + pad + 1)));
    std::memset(p_, 0, size_ + pad + 1);
    std::memcpy(p_, b.Data(), size_);
  }
  ~GameBytes() { Mem_Free(p_); }
  GameBytes(const GameBytes&) = delete;
  GameBytes& operator=(const GameBytes&) = delete;
  const ComponentHeader* Chain() const { return reinterpret_cast<const ComponentHeader*>(p_); }
  const char* Text() const { return reinterpret_cast<const char*>(p_); }
  u8* Data() { return p_; }
  size_t Size() const { return size_; }

 private:
  u8* p_;
  size_t size_;
};

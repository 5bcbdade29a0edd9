/*
 * Walks the tagged entries stored right behind an instance record and hands out pointers into
 * them, copying nothing. RomInstance_Check walks the whole area and reports the first bad entry;
 * the lookups walk again through FindEntry with the same Usable test. They take entryWords as
 * given, and only the check compares it with the record's byte size, so it has to pass before a
 * lookup.
 */
#include "data/RomInstance.h"

#include "sdk/os/OS.h"

namespace {

// The room for a header is tested before size is read, and as a signed difference, so an entry
// past the end fails too. The two-word minimum keeps a walk moving forward.
bool Usable(const RomStreamEntry* e, const RomStreamEntry* end) {
  if (reinterpret_cast<const u8*>(end) - reinterpret_cast<const u8*>(e) < s64(sizeof(RomStreamEntry))) return false;
  u32 words = e->size;
  // In 32 bits a size of 0x40000002 words would wrap to 8 bytes and pass.
  return words >= 2 && u64(words) * 4 <= u64(reinterpret_cast<const u8*>(end) - reinterpret_cast<const u8*>(e));
}

RomStreamEntry* FindEntry(RomInstance* rom, u32 tag) {
  RomStreamEntry* end = RomInstance_EndEntry(rom);
  for (RomStreamEntry* e = RomInstance_FirstEntry(rom); Usable(e, end); e = SkipStreamEntry(e))
    if (e->tag == tag) return e;
  return nullptr;
}

u32 DataWord1(RomInstance* rom, u32 tag) {
  RomStreamEntry* e = FindEntry(rom, tag);
  // Word 1 exists from an entry size of 4 up: two header words, two of data.
  return e && RomStreamEntry_DataWords(e) >= 2 ? u32(RomStreamEntry_Data(e)[1]) : 0;
}

}  // namespace

int RomInstance_Check(const RomInstance* rom, u32 size) {
  if (size < sizeof(RomInstance)) {
    OSReport("RomInstance - Error, record of %u bytes cut short\n", size);
    return 0;
  }
  u64 area = u64(rom->entryWords) * 4;
  // The size test above keeps this subtraction from wrapping. A 120-byte record leaves 12 bytes,
  // so entryWords may be 3 at most.
  if (area > size - sizeof(RomInstance)) {
    OSReport("RomInstance - Error, %llu bytes of entries in a %u-byte record\n", (unsigned long long)area, size);
    return 0;
  }
  const u8* at = reinterpret_cast<const u8*>(rom + 1);
  const u8* end = at + area;
  while (at < end) {
    const auto* e = reinterpret_cast<const RomStreamEntry*>(at);
    if (!Usable(e, reinterpret_cast<const RomStreamEntry*>(end))) {
      OSReport("RomInstance - Error, entry at byte %u does not fit its record\n",
               u32(at - reinterpret_cast<const u8*>(rom)));
      return 0;
    }
    at += u64(e->size) * 4;
  }
  return 1;
}

RomStreamEntry* SkipStreamEntry(RomStreamEntry* entry) {
  return reinterpret_cast<RomStreamEntry*>(reinterpret_cast<u8*>(entry) + u64(entry->size) * 4);
}
const RomStreamEntry* SkipStreamEntry(const RomStreamEntry* entry) {
  return reinterpret_cast<const RomStreamEntry*>(reinterpret_cast<const u8*>(entry) + u64(entry->size) * 4);
}

RomStreamEntry* RomInstance_FirstEntry(RomInstance* rom) { return reinterpret_cast<RomStreamEntry*>(rom + 1); }
RomStreamEntry* RomInstance_EndEntry(RomInstance* rom) {
  return reinterpret_cast<RomStreamEntry*>(reinterpret_cast<u8*>(rom + 1) + u64(rom->entryWords) * 4);
}

be_u32* RomStreamEntry_Data(RomStreamEntry* entry) { return reinterpret_cast<be_u32*>(entry + 1); }
u32 RomStreamEntry_DataWords(const RomStreamEntry* entry) { return entry->size > 2 ? entry->size - 2 : 0; }

void* RomInstance_FindStreamEntry(RomInstance* rom, u32 tag) {
  RomStreamEntry* e = FindEntry(rom, tag);
  // A two-word entry still gives a non-null pointer, just past its header, so callers need the
  // word count before reading.
  return e ? RomStreamEntry_Data(e) : nullptr;
}

void* RomInstance_Camera(RomInstance* rom) { return RomInstance_FindStreamEntry(rom, ROMTAG_CAMERA); }
void* RomInstance_Light(RomInstance* rom) { return RomInstance_FindStreamEntry(rom, ROMTAG_LIGHT); }
void* RomInstance_Children(RomInstance* rom) { return RomInstance_FindStreamEntry(rom, ROMTAG_CHILDREN); }
void* RomInstance_CellInfo(RomInstance* rom) { return RomInstance_FindStreamEntry(rom, ROMTAG_CELLINFO); }

void* RomInstance_Components(RomInstance* rom) {
  RomStreamEntry* e = FindEntry(rom, ROMTAG_COMPONENTS);
  return e && RomStreamEntry_DataWords(e) ? RomStreamEntry_Data(e) : nullptr;
}

u32 RomInstance_MeshName(RomInstance* rom) { return DataWord1(rom, ROMTAG_MESH); }
u32 RomInstance_IcsName(RomInstance* rom) { return DataWord1(rom, ROMTAG_ICS); }

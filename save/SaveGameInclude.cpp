/*
 * Builds and checks the header that guards a save file. Two CRC-32s cover it: one over the body,
 * kept in the header, and one over the header itself. A writer therefore stores the body's
 * checksum before sealing, and a reader asks whether the header is whole before trusting what it
 * says of the body.
 */
#include "save/SaveGameInclude.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/Crc32.h"

namespace {

// "SGHS": every byte is non-zero, so that no change of one byte makes a
// sealed header read as one written before the seal.
constexpr u32 kSealMark = 0x53474853;

u32 SealCheck(const SaveGameHdr* header) {
  // Covers the 92 bytes before the check word, the mark included.
  return Ostvale::Crc32(header, u32(offsetof(SaveGameHdr, sealCheck)), false).GetValue();
}

}  // namespace

void SaveGameHdr_Init(SaveGameHdr* header) {
  std::memset(header, 0, sizeof *header);
  RealClock_Set(&header->time, 2004, 11, 1, 0, 0, 0);
}

u32 SaveGameHdr_Checksum(const void* file, u32 size) {
  // A size below the 96 header bytes would wrap round to a huge length.
  return Ostvale::Crc32(static_cast<const u8*>(file) + sizeof(SaveGameHdr), size - u32(sizeof(SaveGameHdr)), false)
      .GetValue();
}

void SaveGameHdr_Seal(SaveGameHdr* header) {
  // The mark goes in first because the check covers it.
  header->sealMark = kSealMark;
  header->sealCheck = SealCheck(header);
}

bool SaveGameHdr_IsWhole(const SaveGameHdr* header) {
  if (u32(header->sealMark) == kSealMark) return u32(header->sealCheck) == SealCheck(header);
  const u8* reserved = header->reserved;
  const u8* end = reinterpret_cast<const u8*>(header + 1);
  return std::all_of(reserved, end, [](u8 b) { return b == 0; });
}

bool SaveGameHdr_HoldsWhatItSays(const void* file, u32 size) {
  const SaveGameHdr* header = static_cast<const SaveGameHdr*>(file);
  if (u32(header->used)) return SaveGameHdr_Checksum(file, size) == u32(header->checksum);
  const u8* body = static_cast<const u8*>(file) + sizeof(SaveGameHdr);
  return std::all_of(body, body + (size - sizeof(SaveGameHdr)), [](u8 b) { return b == kSaveGameFill; });
}

bool SaveGame_IsNewFile(const void* bytes, u32 size, bool game) {
  SaveGameHdr fresh;
  SaveGameHdr_Init(&fresh);
  const u8* read = static_cast<const u8*>(bytes);
  const u8* header = reinterpret_cast<const u8*>(&fresh);
  const u32 headerSize = game ? u32(sizeof fresh) : 0;
  // With a size of 100, a game file's bytes 0 to 95 must match the fresh header and 96 to 99 the
  // filler; a size of 0 passes.
  for (u32 i = 0; i < size; ++i)
    if (read[i] != (i < headerSize ? header[i] : kSaveGameFill)) return false;
  return true;
}

// The header at the start of the game file and of every table file.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/RealClock.h"

struct SaveGameHdr {
  be_u32 checksum;     // CRC-32 of the file's bytes after the header
  be_u32 name;         // identifier of the save's name
  RealClock time;      // when it was saved
  be_u16 profile[12];  // UTF-16, 11 characters and a terminator
  be_u32 description;
  be_u32 used;  // 1 once the file holds a save
  u8 reserved[12];
  // A sealed header holds the mark and, after it, the CRC-32 of its bytes
  // before that word, so that its own fields are checked as the checksum
  // checks the rest of the file. Headers written before the seal hold 0 in
  // both, as in every reserved byte.
  be_u32 sealMark;
  be_u32 sealCheck;
};
static_assert(sizeof(SaveGameHdr) == 96);
static_assert(offsetof(SaveGameHdr, time) == 8 && offsetof(SaveGameHdr, profile) == 44);
static_assert(offsetof(SaveGameHdr, description) == 68 && offsetof(SaveGameHdr, reserved) == 76);
static_assert(offsetof(SaveGameHdr, sealMark) == 88 && offsetof(SaveGameHdr, sealCheck) == 92);

// What a new title's game file holds after its header (which is unused).
constexpr u8 kSaveGameFill = 0xDD;

// An unused header dated 2004-11-01 00:00:00; every byte is written.
void SaveGameHdr_Init(SaveGameHdr* header);
// The checksum the header of a file of `size` bytes (at least a header) holds.
u32 SaveGameHdr_Checksum(const void* file, u32 size);
// Seals a header whose other fields, the checksum among them, are written.
void SaveGameHdr_Seal(SaveGameHdr* header);
// Whether the header reads as written: sealed with its own check, or an
// unsealed one as the builds before the seal wrote it (its reserved bytes
// all 0), whose fields nothing checks.
bool SaveGameHdr_IsWhole(const SaveGameHdr* header);
// Whether a game file of `size` bytes (at least a header) whose header reads
// as whole holds what it says: a save whose checksum holds, or, under a
// header that says never saved, the new title's body. A file zeroed by the
// host after a crash says never saved over a body of zeros (or of a save).
bool SaveGameHdr_HoldsWhatItSays(const void* file, u32 size);
// Whether the first `size` bytes of a file are what a new title's file (or
// one a delete makes again) begins with, which holds no save: a game file
// (`game`) a fresh header, then filler; any other file filler alone.
bool SaveGame_IsNewFile(const void* bytes, u32 size, bool game);

#include "save/SaveGameInclude.h"

#include <cstring>

#include "core/Crc32.h"

void SaveGameHdr_Init(SaveGameHdr* header) {
  std::memset(header, 0, sizeof *header);
  RealClock_Set(&header->time, 2004, 11, 1, 0, 0, 0);
}

u32 SaveGameHdr_Checksum(const void* file, u32 size) {
  return Ostvale::Crc32(static_cast<const u8*>(file) + sizeof(SaveGameHdr), size - u32(sizeof(SaveGameHdr)), false)
      .GetValue();
}

#include "save/SaveGameInclude.h"

#include <cstring>

void SaveGameHdr_Init(SaveGameHdr* header) {
  std::memset(header, 0, sizeof *header);
  RealClock_Set(&header->time, 2004, 11, 1, 0, 0, 0);
}

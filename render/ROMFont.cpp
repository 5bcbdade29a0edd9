#include "render/ROMFont.h"

#include <algorithm>
#include <cstring>

#include "core/DebugPrint.h"
#include "core/LeastForm.h"

namespace {
char gLastText[512];
}

void InitROMFont() { LEAST_FORM("InitROMFont"); }

void FreeROMFont() {
  LEAST_FORM("FreeROMFont");
  gLastText[0] = 0;
}

// Until the font draws, the log shows each text once as it appears.
void ROMFontPutsEx(int, int, int, const char* text, int, int length) {
  LEAST_FORM("ROMFontPutsEx");
  if (!text || length < 0) return;
  size_t n = std::min(size_t(length), sizeof gLastText - 1);
  if (std::strncmp(gLastText, text, n) == 0 && gLastText[n] == 0) return;
  std::memcpy(gLastText, text, n);
  gLastText[n] = 0;
  DbgPrintf("rom font: %s\n", gLastText);
}

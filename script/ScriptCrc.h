// TEMPORARY stand-in for the identifier hash until core's lands.
#pragma once
#include <cstring>
#include "sdk/Types.h"

// Bitwise reflected CRC-32, folding ASCII capitals only when asked.
inline u32 ScriptCrc(const char* text, int length, bool fold) {
  if (!text || length <= 0) return 0;
  u32 c = 0xFFFFFFFFu;
  for (int i = 0; i < length; ++i) {
    u32 b = static_cast<u8>(text[i]);
    if (fold && b >= 'A' && b <= 'Z') b += 32;
    c ^= b;
    // Negating the low bit gives an all-ones or zero mask, applying the polynomial without a
    // branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}
// Text must be non-null: strlen runs before the other overload's check.
inline u32 ScriptCrc(const char* text, bool fold = true) { return ScriptCrc(text, static_cast<int>(strlen(text)), fold); }

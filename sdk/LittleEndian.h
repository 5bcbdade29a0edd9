// Little-endian scalars: the byte order of the PC's own files that the
// console layer reads and writes (a WAV, our movie file), where the console's
// own formats are big-endian (sdk/BigEndianScalar.h). Byte by byte, so valid
// at any alignment and on any host.
#pragma once
#include "sdk/Types.h"

inline u16 LE_Read16(const u8* p) { return u16(p[0] | p[1] << 8); }
inline u32 LE_Read32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

inline void LE_Write16(u8* p, u16 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
inline void LE_Write32(u8* p, u32 v) {
  for (int i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

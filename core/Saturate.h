// Float to integer conversions that never wrap: values past the range give
// its nearest end and NaN gives 0.
#pragma once
#include "sdk/Types.h"

// Toward zero.
inline s32 Sat_TruncS32(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return 2147483647;
  if (f <= -2147483648.0f) return -2147483647 - 1;
  return s32(f);
}

// 0 to 255, toward zero.
inline u8 Sat_TruncU8(float f) {
  if (!(f > 0.0f)) return 0;
  if (f >= 255.0f) return 255;
  return u8(f);
}

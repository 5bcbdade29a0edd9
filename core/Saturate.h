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

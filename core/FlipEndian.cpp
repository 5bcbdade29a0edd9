/*
 * Swaps bytes by shifting, so 0x1234 becomes 0x3412 and a second pass restores it.
 */
#include "core/FlipEndian.h"

void u16Array_FlipEndianess(unsigned short* values, int n) {
  for (int i = 0; i < n; ++i) values[i] = (unsigned short)((values[i] >> 8) | (values[i] << 8));
}

// Byte order of 16-bit text.
#pragma once

// Swaps the two bytes of each of n values in place; nothing for n <= 0.
void u16Array_FlipEndianess(unsigned short* values, int n);

/*
 * Steps one 32-bit state by multiply and add, handing out bits 16 to 30.
 */
#include "core/SysRand.h"

#include "sdk/os/OS.h"

namespace {
u32 gNext = 1;
}

void SysRand_Open() { SysRand_Seed(OSGetTick()); }

void SysRand_Seed(u32 seed) { gNext = seed; }

int SysRand_Next() {
  gNext = gNext * 1103515245u + 12345u;
  return (int)((gNext >> 16) & SYSRAND_MAX);
}

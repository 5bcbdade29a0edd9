// The game's random generator: the C library's reference generator, 0 to
// 32767, the same sequence on every host. Main thread only.
#pragma once
#include "sdk/Types.h"

enum { SYSRAND_MAX = 32767 };

// Seeds the generator with the time base; called once at start-up.
void SysRand_Open();
void SysRand_Seed(u32 seed);
// The next number, 0 to SYSRAND_MAX. Unseeded, the sequence starts from seed 1.
int SysRand_Next();
// -1 to 1 in steps of 0.02, from one draw.
inline f32 SysRand_SignedUnit() { return 0.02f * f32(SysRand_Next() % 101 - 50); }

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

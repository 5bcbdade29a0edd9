// The scratch ring: 16 KB of short-lived memory handed out front to back in
// 16-byte steps and wrapped to its start at the end. Nothing is freed; a span
// stays valid until about 16 KB more have been handed out after it.
#pragma once
#include "sdk/Types.h"

enum : u32 { SPAD_SIZE = 16384 };

// A span of size bytes rounded up to 16; the first call (any size, main uses
// 0) creates the ring. A request larger than the ring is reported and gives null.
void* Spad_Alloc(unsigned int size);

// Tests only: forgets the ring (used with Mem_ResetForTests).
void Spad_ResetForTests();

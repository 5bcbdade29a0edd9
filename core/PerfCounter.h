// The time base as the game's profiling and frame timing read it.
#pragma once
#include "sdk/Types.h"

// The time-base tick count; differences are taken as u32, so a wrap of the
// counter between two readings still gives the right span.
u32 getPerformanceCounter();
// Ticks per second: the bus clock divided by 4.
u32 getPerformanceFrequency();

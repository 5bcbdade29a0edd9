/*
 * Supplies ticks and their rate; a tick difference divided by the rate gives seconds.
 */
#include "core/PerfCounter.h"

#include "sdk/os/OS.h"

u32 getPerformanceCounter() { return OSGetTick(); }

u32 getPerformanceFrequency() { return OS_BUS_CLOCK / 4; }

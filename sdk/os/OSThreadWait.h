// Inside the OS layer: the one sleep that OSCancelThread can end early.
#pragma once
#include <chrono>

// Sleeps for `duration` (yields when it is zero). In a thread asked to stop,
// returns at once.
void OS_SleepCancellable(std::chrono::nanoseconds duration);

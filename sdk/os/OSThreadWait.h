// Inside the OS layer: the one sleep that OSCancelThread can end early.
#pragma once
#include <chrono>

// Sleeps for `duration` (yields when it is zero). In a thread asked to stop,
// ends that thread instead of returning.
void OS_SleepCancellable(std::chrono::nanoseconds duration);

#include "core/PerfCounter.h"
#include "platform/SystemLayer.h"

f32 Brashwing_vFPS = 0;
f32 Brashwing_vDelta = 0;
u32 Brashwing_uStartTick = 0;

// A long stall (loading, the home-button menu) must not throw the game
// forward: the step is clamped, with no lower bound.
f32 Brashwing_TimeStep() {
  f32 dt;
  if (Brashwing_vFPS > 0) {
    dt = 1.0f / Brashwing_vFPS;
  } else {
    u32 now = getPerformanceCounter();
    u32 elapsed = now - Brashwing_uStartTick;
    Brashwing_uStartTick = now;
    dt = f32(elapsed) / f32(getPerformanceFrequency());
    if (dt > kBrashwingLongestStep) dt = kBrashwingLongestStep;
  }
  Brashwing_vDelta = dt;
  return dt;
}

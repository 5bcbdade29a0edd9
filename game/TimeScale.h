// The game's time scale: every frame's time step is multiplied by it before
// any game code sees it. At 0 the world stands still while cutscenes and
// cameras go on with the unscaled step.
#pragma once
#include "platform/HavokPhysics.h"
#include "platform/SystemLayer.h"

class TimeScale {
 public:
  // The fastest the world steps: the longest frame then makes the longest
  // step the physics takes whole. Faster, bodies pass through each other,
  // and at 1e9 or infinity the world's counts of time (the AI's clock ticks,
  // the water's steps) overrun their range or never end.
  static constexpr float kMostMultiplier = HavokPhysics::kLongestFrame / kBrashwingLongestStep;

  // -1 freezes time (multiplier 0); any value above 0 becomes the
  // multiplier, held to kMostMultiplier; 0 and every other negative value
  // give back normal speed. True when the value was held.
  static bool SetDeltaMultiplier(float value);
  static bool IsTimeFrozen() { return mvMultiplier == 0.0f; }
  static float GetUnscaledDelta() { return mvUnscaledDelta; }
  // The step the game's waits count (a state's timer, a bounded wait, the
  // screen's fade a state waits on): the scaled step, but the unscaled one
  // while time is frozen, or a script that froze time would hold the change
  // it waits for (a mission's end, a restart, the title) for good.
  static float WaitDelta(float scaledDt) { return IsTimeFrozen() ? mvUnscaledDelta : scaledDt; }
  // The global script function "timescale_set"(number).
  static void RegisterTarnikFunctions();

  static float mvMultiplier;
  static float mvUnscaledDelta;  // this frame's step before scaling
};

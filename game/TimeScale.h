// The game's time scale: every frame's time step is multiplied by it before
// any game code sees it. At 0 the world stands still while cutscenes and
// cameras go on with the unscaled step.
#pragma once
#include "platform/HavokPhysics.h"

class TimeScale {
 public:
  // -1 freezes time (multiplier 0); any value above 0 becomes the
  // multiplier; 0 and every other negative value give back normal speed.
  static void SetDeltaMultiplier(float value);
  static bool IsTimeFrozen() { return mvMultiplier == 0.0f; }
  static float GetUnscaledDelta() { return mvUnscaledDelta; }
  // The frame's scaled step, dt kept as the unscaled one. A frame the
  // multiplier makes longer than the world steps whole (the physics' longest
  // frame) is held to it: faster, bodies pass through each other and the
  // world's counts of time (the AI's clock ticks, the water's steps) overrun
  // or never end. A hold a script's scale makes is said once, at its place.
  static float ScaledDelta(float dt);
  // Whether the multiplier makes a frame of dt longer than the world steps
  // whole.
  static bool Holds(float dt);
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

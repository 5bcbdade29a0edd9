// The numbers of a body's states, as its state table, its scripts and the
// files that run each state know them.
#pragma once

enum : int {
  kStateIdle = 0,
  kStateSpawn = 1,
  kStateRun = 2,
  kStateAir = 3,
  kStateJump = 4,
  kStateLand = 5,
  kStateInteract = 6,
  kStateBeingHit = 7,
  kStateHit = 7,  // the hit files' name for it
  kStateUserAnim = 8,
  kStateDead = 9,
  kStateAlert = 10,
  kStateThrow = 11,
  kStateStunned = 12,
  kStateCutscene = 13,
};

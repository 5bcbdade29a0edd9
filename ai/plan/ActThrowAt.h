// Throws at a perceived entry or at a point, missing by chance, and waits a
// while after the throw. The NPC is busy from the throw to the end of the
// wait.
#pragma once
#include "ai/plan/ActionBase.h"

class ActThrowAt : public ActionBase {
 public:
  // With an entry the throw goes at it, else at position. accuracy is the
  // chance of a hit, in [0, 1]; a miss lands missMin to missMax from the aim.
  ActThrowAt(AiNpcVariables* vars, AiWorldDbEntry* entry, const V_t* position, float speed, float aimHeight,
             float waitAfter, float accuracy, float missMin, float missMax);
  ~ActThrowAt() override;

  void SwitchTo(const AiPlanSharedData*) override;
  int Update() override;

  f32 mfWaitAfter;
  f32 mfSpeed;
  f32 mfAimHeight;
  f32 mfAccuracy;
  f32 mfMissMin;
  f32 mfMissMax;
  f32 mfRemaining = 0;
  u8 mnResult = ACTION_FAILED;  // until the throw starts
  u8 mnPhase = 0;               // 0 throwing, 1 waiting
  AiWorldDbEntry* mpEntry;      // locked while held
  V_t mvTarget;
};

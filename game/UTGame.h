// The mode state machine: the game's root object, "Game Unittest".
#pragma once
#include "core/Unittest.h"

class UTGame : public UnittestRoot {
 public:
  UTGame();
  UnittestRoot* Create() override;
  void Destroy() override;
  void Update(float dt) override;
  void Render() override;
  CamGame* GetCamera() override;
  int IsDone() override;

  int mDone = 0;  // non-zero ends the run
};

// The one root of the game, filed in the roots registry at start-up.
extern UTGame gUTGame;

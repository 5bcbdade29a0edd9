#include "game/UTGame.h"

#include "core/LeastForm.h"

UTGame gUTGame;

UTGame::UTGame() { SetName("Game Unittest"); }

// Until the game's modes exist, the root comes up, runs and is never done.
UnittestRoot* UTGame::Create() {
  LEAST_FORM("UTGame::Create");
  mDone = 0;
  return this;
}

void UTGame::Destroy() { LEAST_FORM("UTGame::Destroy"); }
void UTGame::Update(float) { LEAST_FORM("UTGame::Update"); }
void UTGame::Render() { LEAST_FORM("UTGame::Render"); }
CamGame* UTGame::GetCamera() { return nullptr; }
int UTGame::IsDone() { return mDone; }

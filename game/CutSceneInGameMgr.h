// The in-game cutscene manager: plays cutscenes with the world's own objects
// and is the source of the game's camera.
#pragma once

struct CamGame;

class CutSceneInGameMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  // The camera the game views through; null while there is none.
  static CamGame* GetCamera();
  // Tells the overlay what to draw for the cutscene.
  static void PassRenderInfoToOverlay();
};

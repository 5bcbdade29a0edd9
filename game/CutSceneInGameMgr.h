// The in-game cutscene manager: plays cutscenes with the world's own objects
// and is the source of the game's camera.
#pragma once

struct CamGame;
class CutsceneComponent;

class CutSceneInGameMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  // Stops the current cutscene, or only `which` when given; skipped is 1
  // when the player or the game cut it short.
  static void Stop(int skipped, CutsceneComponent* which);
  // A cutscene is starting, or one of its cameras is on and active.
  static bool IsPlaying();
  // The camera the game views through; null while there is none.
  static CamGame* GetCamera();
  // The current cutscene's "isweaponsdisabled"; 0 without one.
  static int IsWeaponsDisabled();
  // Tells the overlay what to draw for the cutscene.
  static void PassRenderInfoToOverlay();
};

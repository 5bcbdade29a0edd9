// The overlay: the screen layer of menus and the heads-up display. What the
// home-button menu asks of it stands here until the overlay is built.
#pragma once
#include "core/Mem.h"
#include "sdk/Types.h"

class CMovie;
class TexRomStr;

class Overlay {
 public:
  MEM_CLASS_ALLOC

  // Null while there is no overlay; readers treat that as no overlay.
  static Overlay* mpOverlay;

  // The 3D mode's settings, which the scripts set and the render manager's
  // stereo path reads.
  static u8 bis3dEffectEnabled;
  static u8 bIsHalfToningEnabled;
  static float vColorScheme;
  static float vCameraDistance;
  static float vFrustumSkewValue;

  // Makes the overlay when there is none; the query answers whether the mode
  // machine is in its pause state.
  static void Create(int (*pausedQuery)());
  static void Destroy();
  void Update(float dt);
  // Queues the overlay's drawing.
  void Render();
  // Whether the world is to stand still: the game lock, a menu that pauses
  // the game, a full-screen movie that does.
  int IsPaused();
  // 1 raises the system-condition count, 0 lowers it.
  void SetSystemCondition(int on);
  void StartBadStreaming();
  void EndBadStreaming();
  // A movie exists and is not windowed.
  int IsMoviePlaying();
  // Each releases its title texture when there is one.
  void DeleteTexTop();
  void DeleteTexBottom();
  void DeleteTexCenter();

  // The 2D and 3D cursor switches of the player's (1 to 4) remote channel.
  int GetCursorEnable(int player);
  int Get3DCursorEnable(int player);
  // Starts streaming the home-button ban icon on the first call; 1 once it
  // has loaded.
  int LoadHBMBanIcon(int textureId);
  void FreeHBMBanIcon();
  // 1 pauses the overlay's movies, 0 resumes them.
  void PauseMovie(int pause);

  // Adds a table file's profile name to the list the table-reload command
  // made; nothing when there is no list.
  void SetTableProfileName(const unsigned short* name);

  // The current state, 0 without an overlay; state 9 is the game lock, while
  // the overlay borrows streaming memory.
  static int CurrentState() { return mpOverlay ? mpOverlay->miState : 0; }
  int miState = 0;

  int (*mpfPausedQuery)() = nullptr;
  u8 mnPauseGame = 0;  // a menu's answer to whether the game pauses
  CMovie* mpMovie = nullptr;
  u8 mnMovieWindowed = 0;
  TexRomStr* mpTexTop = nullptr;
  TexRomStr* mpTexBottom = nullptr;
  TexRomStr* mpTexCenter = nullptr;

  // Non-zero while a system screen is up; the game state is not idle then.
  int miSystemConditionCount = 0;
  // The saved-table bytes the table files hold (null when none).
  u32 mvSavedTableSize = 0;
  u8* mpSavedTable = nullptr;

  // The full-screen fade's speed: alpha per second, 0 while no fade runs.
  float mfFadeRate = 0;

  // The ban icon's opacity (0 to 1), written by the home-button menu while
  // the icon shows.
  float mfHBMBanIconAlpha = 0;
};

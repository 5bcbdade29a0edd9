// The game state: the player's progress and the save requests.
#pragma once

class GameState {
 public:
  // 0 when no instance exists, else whether a save file is being written.
  static int isSaving();
};

// Until the save game is built, what isSaving answers (tests set it).
extern int GameState_iLeastFormSaving;

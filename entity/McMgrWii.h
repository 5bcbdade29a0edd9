// The save-game manager's hook for leaving to the console's data management.
#pragma once

class McMgr_Wii {
 public:
  // Called when the player leaves for the console's data management.
  static void (*mpfReturnToMenu)();
};

// The player input manager: the players' inputs over the controller channels.
#pragma once

class PlayerInputMgr {
 public:
  static void Create();
  // Nothing when no instance exists; else updates the input manager, which
  // runs the system layer's update, and each connected player's input.
  static void Update(float dt);
  static void Destroy();
};

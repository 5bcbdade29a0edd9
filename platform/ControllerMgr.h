// The remote controller manager: reads the remotes every frame and keeps the
// player-to-channel map and the rumble.
#pragma once

class ControllerMgr {
 public:
  static ControllerMgr* mpInstance;
  static void CreateInstance();
  static void DestroyInstance();

  void CreateInternal(void* requireExtension);
  void DestroyInternal();
  void Update(float dt);
  void StopRumbling();
};

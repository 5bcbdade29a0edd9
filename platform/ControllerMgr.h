// The remote controller manager: reads the remotes every frame and keeps the
// player-to-channel map and the rumble.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "platform/Input.h"

class ControllerMgr {
 public:
  // The "wiiinput" descriptor record: the remote library's parameters.
  struct WiiInputGroup {
    be_f32 playRadius;
    be_f32 sensitivity;
    be_i32 mode;  // not used
  };
  struct WiiInputDesc {
    WiiInputGroup accel;
    WiiInputGroup cursor;
    WiiInputGroup horizon;
    WiiInputGroup distance;
    be_f32 emitterDistance;
  };

  enum : u32 { CHANNELS = 4 };

  static ControllerMgr* mpInstance;
  static void CreateInstance();
  static void DestroyInstance();

  void CreateInternal(void* requireExtension);
  void DestroyInternal();
  void Update(float dt);
  void StopRumbling();
  void WiiControllerDescriptorReady(WiiInputDesc* desc);

  Input* channelInput[CHANNELS] = {};
  Input* mainInput = nullptr;   // the first assigned player's
  Input* extraInput = nullptr;  // index 4; never updated here
};
static_assert(sizeof(ControllerMgr::WiiInputGroup) == 12);
static_assert(sizeof(ControllerMgr::WiiInputDesc) == 52);
static_assert(offsetof(ControllerMgr::WiiInputDesc, emitterDistance) == 48);

// The remote controller manager: reads the remotes every frame and keeps the
// player-to-channel map and the rumble.
#pragma once
#include <cstddef>

#include "core/BigEndian.h"
#include "core/Mem.h"
#include "platform/Input.h"
#include "sdk/wpad/KPAD.h"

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

  enum : u32 { CHANNELS = 4, SAMPLES = 16 };

  // The controller check's answer: the first failing player and why.
  struct ControllerStatus {
    s32 player;
    s32 unused;  // the check does not write it
    u32 status;  // one of the identifiers below
  };
  enum : u32 {
    STATUS_NOT_CONNECTED = 0x7217C468,
    STATUS_UNSUPPORTED = 0x76DA9C7B,  // device type 252
    STATUS_NO_NUNCHUK = 0xE83C0B09,   // neither the nunchuk nor none reported yet
  };

  MEM_CLASS_ALLOC

  static ControllerMgr* mpInstance;
  // The first assigned player's input; null without a manager.
  static Input* MainInput() { return mpInstance ? mpInstance->mainInput : nullptr; }
  static void CreateInstance();
  static void DestroyInstance();

  void CreateInternal(void* requireExtension);
  void DestroyInternal();
  void Update(float dt);
  static void ConnectCallback(long channel, long reason);
  void WiiControllerDescriptorReady(WiiInputDesc* desc);
  // 1 when every assigned player's remote will do; else 0 with the first
  // failure in `status`.
  int CheckAllPlayerControllers(ControllerStatus& status);
  void StopRumbling();
  // A closing menu hands the remotes back at rest: each channel's record is
  // cleared, and a button still down is the menu's until let go.
  void ClearChannelInputs();
  // A menu that opens takes the press of the frame on every channel, but the
  // buttons in `except`: out of the game from now until let go.
  void TakePresses(u32 except);
  // On each channel whose press of the frame has HOME in it, every other
  // button down, pressed with it or held from before, is taken from now until
  // let go: the press is the home menu's alone. The channel's words up to
  // here carry what the remote reports; the game applies this as it takes
  // the frame's presses.
  void TakeButtonsWithHome();
  // The game's state changed: every button down stays out of the new state,
  // from the next frame until let go (this frame's readers, which may keep a
  // press for the new state, still see it).
  void TakeButtonsDown();

  void EnableChannel(int channel);
  void EnableAllChannels();
  void DisableChannel(int channel);
  void DisableUnusedChannels();
  int IsChannelConnected(int channel);
  int GetNumConnectedControllers();

  // For an Input of no channel (the extra input) these do nothing.
  void TurnWiiPointerOn(Input* input);
  void TurnWiiPointerOff(Input* input);
  void TurnAllWiiPointersOff();

  void AssignPlayerToChannel(int player, int channel);
  // 1 when `wanted` players found a connected remote.
  int AutoAssignPlayersToChannels(int wanted);
  void UnassignPlayerInputs();
  void UnassignPlayerInput(int index);

  u32 flags = 0;  // bit 0: the check requires the nunchuk
  u32 assignedChannels = 0;
  u32 enabledChannels = 0;
  s32 playerChannel[CHANNELS] = {-1, -1, -1, -1};
  s32 channelPlayer[CHANNELS] = {};
  Input* channelInput[CHANNELS] = {};
  Input* playerInput[CHANNELS] = {};
  Input* mainInput = nullptr;   // the first assigned player's
  Input* extraInput = nullptr;  // index 4; never updated here
  Keyboard* keyboard = nullptr;
  u8 mainPlayer = 0;
  s8 playerCount = 0;
  u32 connectFlag[CHANNELS] = {};
  u32 busyCount[CHANNELS] = {};
  u32 corruptCount[CHANNELS] = {};
  u32 noDataCount[CHANNELS] = {};
  u32 wasConnected[CHANNELS] = {};
  u32 settleCount[CHANNELS] = {};
  KPADStatus samples[CHANNELS][SAMPLES] = {};

 private:
  ControllerMgr();
  ~ControllerMgr();
  void UpdateChannel(u32 channel, float dt);
  void RunMotor(u32 channel, float dt);
  // The channel of an Input, or CHANNELS when it has none.
  u32 ChannelOf(const Input* input) const;
};
static_assert(sizeof(ControllerMgr::WiiInputGroup) == 12);
static_assert(sizeof(ControllerMgr::WiiInputDesc) == 52);
static_assert(offsetof(ControllerMgr::WiiInputDesc, emitterDistance) == 48);

// The player input: the first game code of every frame. It reads the remotes
// through the input manager, derives what the input records lack (shaking,
// twisting), publishes it in each channel's script table and runs the
// channel's script input callbacks.
#pragma once
#include "core/Mem.h"
#include "platform/Input.h"

struct PlayerInputDesc;

// One controller channel's derived values.
class PlayerInput {
 public:
  enum : u8 { SHAKING = 0x03 };  // both shake bits

  // Sets the record's aim dead zone from the game's option, the shake bytes
  // from the accelerations and the two twist axes from their gate and angle.
  void Update(float dt);

  Input* input = nullptr;  // the channel's record
  // Per twist axis: the last angle, the angle summed over the current twist,
  // the signed count of frames turning one way, the last speed in degrees
  // per second.
  f32 twistReference[2] = {};
  f32 twistAccumulator[2] = {};
  s32 twistCounter[2] = {};
  f32 twistSpeed[2] = {};
  u8 nunchukShake = 0;
  u8 remoteShake = 0;
  const PlayerInputDesc* desc = nullptr;
};

class PlayerInputMgr {
 public:
  MEM_CLASS_ALLOC

  enum : int { CHANNELS = 4 };

  static PlayerInputMgr* mpInstance;

  // Once: the input manager, then one player input per controller channel.
  static void Create();
  static void Destroy();
  // Nothing without the instance; the remotes are read and the tables
  // refreshed even while a system message is up, but the derived values and
  // the callbacks wait for it to go. The frame the home-button menu opens
  // ends the channel loop.
  static void Update(float dt);
  // Writes the channel's derived values into its script table.
  static void UpdateScriptInput(int channel);

  PlayerInput players[CHANNELS];

 private:
  PlayerInputMgr() = default;
  ~PlayerInputMgr() = default;
};

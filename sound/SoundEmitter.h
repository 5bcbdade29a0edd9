// Starting sound events, and the 3D listeners that hear them.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "sdk/audio/FMOD.h"

namespace Ostvale::Sound {

class SoundListener {
 public:
  MEM_CLASS_ALLOC
  V_t mPosition{};
  V_t mVelocity{};
  V_t mForward{};
  V_t mUp{};
};

class SoundEmitter {
 public:
  static void Create();
  static void Destroy();
  static void Update();
  // 1 when the sound started; handle (when given) receives the event.
  static int Start(int sound, const V_t* position, const V_t* velocity, FMOD::Event** handle);
  // Switches the remotes' speakers on (1) or off (0).
  static void RemoteSpeakerEnable(int on);
};

}  // namespace Ostvale::Sound

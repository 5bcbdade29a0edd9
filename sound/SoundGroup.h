// Volume groups and the duckers that lower some groups while others play.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"

namespace Ostvale::Sound {

class SoundGroup {
 public:
  MEM_CLASS_ALLOC
  SoundGroup(Crc32 name, unsigned bitIndex);
  ~SoundGroup();
  void Update(float dt);

  Crc32 mName;
  u32 mBitIndex;
};

class SoundDucker {
 public:
  MEM_CLASS_ALLOC
  SoundDucker(unsigned sourceBits, unsigned destBits, float factor, float attack, float release);
  ~SoundDucker();
  void Update(float dt);

  u32 mSourceBits;
  u32 mDestBits;
  f32 mFactor, mAttack, mRelease;
};

}  // namespace Ostvale::Sound

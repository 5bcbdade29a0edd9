#include "sound/SoundGroup.h"

#include "core/LeastForm.h"

namespace Ostvale::Sound {

SoundGroup::SoundGroup(Crc32 name, unsigned bitIndex) : mName(name), mBitIndex(bitIndex) {
  LEAST_FORM("SoundGroup::SoundGroup");
}
SoundGroup::~SoundGroup() {}
void SoundGroup::Update(float) { LEAST_FORM("SoundGroup::Update"); }

SoundDucker::SoundDucker(unsigned sourceBits, unsigned destBits, float factor, float attack, float release)
    : mSourceBits(sourceBits), mDestBits(destBits), mFactor(factor), mAttack(attack), mRelease(release) {
  LEAST_FORM("SoundDucker::SoundDucker");
}
SoundDucker::~SoundDucker() {}
void SoundDucker::Update(float) { LEAST_FORM("SoundDucker::Update"); }

}  // namespace Ostvale::Sound

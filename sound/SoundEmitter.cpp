#include "sound/SoundEmitter.h"

#include "core/LeastForm.h"

namespace Ostvale::Sound {

void SoundEmitter::Create() { LEAST_FORM("SoundEmitter::Create"); }
void SoundEmitter::Destroy() { LEAST_FORM("SoundEmitter::Destroy"); }
void SoundEmitter::Update() { LEAST_FORM("SoundEmitter::Update"); }
void SoundEmitter::RemoteSpeakerEnable(int) { LEAST_FORM("SoundEmitter::RemoteSpeakerEnable"); }

int SoundEmitter::Start(int, const V_t*, const V_t*, FMOD::Event** handle) {
  LEAST_FORM("SoundEmitter::Start");
  if (handle) *handle = nullptr;
  return 0;
}

}  // namespace Ostvale::Sound

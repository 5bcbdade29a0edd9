#include "sound/SoundMgr.h"

#include "core/LeastForm.h"

namespace Ostvale::Sound {

void SoundMgr::PauseAllSounds(int full) {
  LEAST_FORM("SoundMgr::PauseAllSounds");
  ++mPauseDepth;
  if (full) ++mFullPauseDepth;
}

void SoundMgr::Update(float) { LEAST_FORM("SoundMgr::Update"); }

}  // namespace Ostvale::Sound

#include "sound/SoundInfo.h"

#include "core/LeastForm.h"

namespace Ostvale::Sound {

int SoundInfo::MakeReady() {
  LEAST_FORM("SoundInfo::MakeReady");
  return 0;
}

}  // namespace Ostvale::Sound

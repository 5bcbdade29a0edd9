// The sound manager: the one object through which the game plays sound.
#pragma once
#include "sdk/Types.h"

namespace Ostvale::Sound {

class SoundMgr {
 public:
  s16 mPauseDepth = 0;      // raised by every pause
  s16 mFullPauseDepth = 0;  // raised by full pauses only

  // Pauses every group; a full pause also pauses the group that ordinary
  // pauses keep playing.
  void PauseAllSounds(int full);
  // Once a frame, from the root job.
  void Update(float dt);
};

}  // namespace Ostvale::Sound

#include "sound/SoundDesc.h"

#include "core/LeastForm.h"
#include "entity/DescBare.h"

namespace Ostvale::Sound {

void SoundDesc_Register() {
  LEAST_FORM("SoundDesc_Register");
  DescMgr_RegisterBare("soundsettings", 1448);
  DescMgr_RegisterBare("sfxbanks", 1, DescMgr_ParseNameOnly);
  DescMgr_RegisterBare("sounds", 1, DescMgr_ParseNameOnly);
  DescMgr_RegisterBare("sfxeventgroups", 1284);
}

}  // namespace Ostvale::Sound

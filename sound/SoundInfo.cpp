#include "sound/SoundInfo.h"

#include "core/Singleton.h"
#include "sound/SoundBank.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

int SoundInfo::MakeReady() {
  SoundMgr* mgr = Sounds::Instance();
  if (!mpGroup) mpGroup = mgr->GetGroupByName(mGroup);
  if (!mpGroup) return 0;
  // The bank is looked up each time: the voice-over bank is replaced at every
  // mission start.
  mpBank = mgr->GetBank(mSwapGroup == -1 ? Crc32() : mProject);
  if (!mpBank || mpBank->GetState() != SoundBank::STATE_READY) return 0;
  if (mSwapGroup != -1 && !mpBank->IsGroupLoaded(mSwapGroup)) return 0;
  return 1;
}

}  // namespace Ostvale::Sound

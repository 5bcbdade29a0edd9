#include "sound/SoundBank.h"

#include <cstdio>

#include "core/LeastForm.h"

namespace Ostvale::Sound {

SoundBank::SoundBank(const char* name, const char* folder, int isEventBank, Crc32 project)
    : mProject(project), mIsEventBank(isEventBank) {
  LEAST_FORM("SoundBank::SoundBank");
  if (isEventBank)
    std::snprintf(mPath, sizeof mPath, "%s/%s.fev", folder ? folder : "", name ? name : "");
  else
    std::snprintf(mPath, sizeof mPath, "%s", name ? name : "");
}

SoundBank::~SoundBank() { LEAST_FORM("SoundBank::~SoundBank"); }
void SoundBank::Load() { LEAST_FORM("SoundBank::Load"); }
void SoundBank::Unload() { LEAST_FORM("SoundBank::Unload"); }
void SoundBank::Update(float) { LEAST_FORM("SoundBank::Update"); }
void SoundBank::FlushMusic() { LEAST_FORM("SoundBank::FlushMusic"); }
void SoundBank::UnloadSwapGroups() { LEAST_FORM("SoundBank::UnloadSwapGroups"); }

int SoundBank::LoadSwapGroupData(int, int, VM::VMObject*, void (*)(void*), void*) {
  LEAST_FORM("SoundBank::LoadSwapGroupData");
  return 1;
}

}  // namespace Ostvale::Sound

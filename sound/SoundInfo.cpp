/*
 * Ties a sound record to its volume group and its bank when it is about to play, and keeps the
 * descriptor's texts and line for messages about it.
 */
#include "sound/SoundInfo.h"

#include <cstdio>
#include <cstring>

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
  // Voice-over lines (-1) have no event group to wait for; a ready bank is enough.
  if (mSwapGroup != -1 && !mpBank->IsGroupLoaded(mSwapGroup)) return 0;
  return 1;
}

SoundInfo::~SoundInfo() { Mem_Free(mpText); }

// The three texts share one block, each with its own terminator: "a", "bc" and "" take 2 + 3 + 1 =
// 6 bytes. The old block is freed before the copy, so no argument may point into it.
void SoundInfo::SetSource(const char* name, const char* group, const char* project, const char* file, u32 line) {
  const char* parts[3] = {name ? name : "", group ? group : "", project ? project : ""};
  size_t bytes = 0;
  for (const char* p : parts) bytes += std::strlen(p) + 1;
  Mem_Free(mpText);
  mpText = static_cast<char*>(_Mem_Alloc(u32(bytes)));
  if (mpText) {
    char* at = mpText;
    for (const char* p : parts) at = std::strcpy(at, p) + std::strlen(p) + 1;
  }
  mpFile = file;
  mLine = line;
}

const char* SoundInfo::Text() const { return mpText ? mpText : ""; }
const char* SoundInfo::GroupText() const { return mpText ? Text() + std::strlen(Text()) + 1 : ""; }
const char* SoundInfo::ProjectText() const { return mpText ? GroupText() + std::strlen(GroupText()) + 1 : ""; }

const char* SoundInfo::Place(char* out, u32 size) const {
  out[0] = 0;
  if (mpFile)
    std::snprintf(out, size, "\"%s\" line %u", mpFile, mLine);
  else if (mLine)
    std::snprintf(out, size, "line %u", mLine);
  return out;
}

// Expects a single bit: with mSaid at 1, asking for 4 gives true and leaves 5, and asking again
// gives false.
bool SoundInfo::FirstSaid(u8 slip) {
  if (mSaid & slip) return false;
  mSaid |= slip;
  return true;
}

}  // namespace Ostvale::Sound

#include <cstring>

#include "core/DebugPrint.h"
#include "core/LeastForm.h"
#include "sound/SoundGroup.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

namespace {

// The four groups with a slot of their own, indexed by their bit index.
const u32 kFixedGroups[SoundMgr::kGroupSlots] = {0xCD52224A, 0xC48F3A34, 0x5AD9A87A, 0x4561D862};

}  // namespace

void SoundMgr::RegisterGroup(Crc32 name) {
  for (SoundGroup* group : mpGroups) {
    if (group && group->mName == name) return;
  }
  u32 bitIndex = 0;
  while (bitIndex < kGroupSlots && kFixedGroups[bitIndex] != name.GetValue()) ++bitIndex;
  if (bitIndex == kGroupSlots) {
    // Only the four fixed groups have a slot; another name gets its bit and
    // nothing else.
    DbgPrintf("SoundMgr::RegisterGroup: group 0x%08x has no slot\n", name.GetValue());
    ++mNextGroupBit;
    return;
  }
  UseHeap();
  mpGroups[bitIndex] = new SoundGroup(name, bitIndex);
  DropHeap();
  ++mGroupCount;
  mGroupBits |= 1u << bitIndex;
}

unsigned SoundMgr::GetGroupBit(const char* names) {
  unsigned bits = 0;
  for (const char* p = names; p && *p;) {
    size_t length = std::strcspn(p, " |");
    if (length) {
      Crc32 id(p, length, true);
      for (SoundGroup* group : mpGroups) {
        if (group && group->mName == id) bits |= 1u << group->mBitIndex;
      }
    }
    p += length;
    if (*p) ++p;
  }
  return bits;
}

void SoundMgr::PauseAllSounds(int full) {
  LEAST_FORM("SoundMgr::PauseAllSounds");
  ++mPauseDepth;
  if (full) ++mFullPauseDepth;
}

// Resumes may come more often than pauses; the depths never go below 0.
void SoundMgr::ResumeAllSounds() {
  LEAST_FORM("SoundMgr::ResumeAllSounds");
  if (--mFullPauseDepth < 0) mFullPauseDepth = 0;
  if (--mPauseDepth < 0) mPauseDepth = 0;
}

}  // namespace Ostvale::Sound

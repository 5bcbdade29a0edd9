// The sound manager's volume groups: registration, lookups by name and bit,
// volumes, ducking, and pausing over group bit masks.
#include <bit>
#include <cstring>

#include "core/ReverseCrc32Mgr.h"
#include "platform/ControllerMgr.h"
#include "sdk/os/OS.h"
#include "sound/SoundEmitter.h"
#include "sound/SoundGroup.h"
#include "sound/SoundMgr.h"

namespace Ostvale::Sound {

namespace {

// The four groups with a slot of their own, indexed by their bit index; the
// third is known by its identifier alone.
const u32 kFixedGroups[SoundMgr::kGroupSlots] = {0xCD52224A, 0xC48F3A34, 0x5AD9A87A, 0x4561D862};
// The group an ordinary pause keeps playing.
const u32 kUnpausedBit = 0x4;

}  // namespace

void SoundMgr::RegisterGroup(Crc32 name) {
  if (GetGroupByName(name)) return;
  u32 bitIndex = 0;
  while (bitIndex < kGroupSlots && kFixedGroups[bitIndex] != name.GetValue()) ++bitIndex;
  if (bitIndex == kGroupSlots) {
    // The table has the four fixed slots only.
    const char* written = ReverseCrc32MgrSingleton::Instance()->Find(name);
    OSReport("SoundMgr::RegisterGroup: group %s%s%s0x%08x%s is not one of the four sound groups; refused\n",
             written ? "\"" : "", written ? written : "", written ? "\" (" : "", name.GetValue(), written ? ")" : "");
    return;
  }
  UseHeap();
  mpGroups[bitIndex] = new SoundGroup(name, bitIndex);
  DropHeap();
  if (!mpGroups[bitIndex]) return;
  ++mGroupCount;
  mGroupBits |= 1u << bitIndex;
}

unsigned SoundMgr::GetGroupBit(const char* names) {
  unsigned bits = 0;
  for (const char* p = names; p && *p;) {
    size_t length = std::strcspn(p, " |");
    if (length) {
      if (SoundGroup* group = GetGroupByName(Crc32(p, length, true))) bits |= group->Bit();
    }
    p += length;
    if (*p) ++p;
  }
  return bits;
}

SoundGroup* SoundMgr::GetGroupByBit(unsigned bit) {
  // The slot of a single-bit value is the number of bits below it.
  u32 slot = u32(std::popcount(bit - 1));
  return slot < kGroupSlots ? mpGroups[slot] : nullptr;
}

// Every slot is looked at: a settings record that names only some of the
// four groups leaves gaps between them.
SoundGroup* SoundMgr::GetGroupByName(Crc32 name) {
  for (SoundGroup* group : mpGroups) {
    if (group && group->mName == name) return group;
  }
  return nullptr;
}

void SoundMgr::SetGroupVolume(unsigned mask, float volume) {
  for (SoundGroup* group : mpGroups) {
    if (group && (mask & group->Bit())) group->SetVolume(volume);
  }
}

void SoundMgr::SetGlobalVolumeFactor(float factor) {
  for (SoundGroup* group : mpGroups) {
    if (group) group->SetGlobalVolumeFactor(factor);
  }
}

void SoundMgr::ResumeGroup(unsigned mask) {
  for (SoundGroup* group : mpGroups) {
    if (group && (mask & group->Bit())) group->Resume();
  }
}

void SoundMgr::EnableDucking(int on) {
  for (int i = 0; i < DynArray_NumElements(mpDuckers); ++i)
    (*static_cast<SoundDucker**>(DynArray_Element(mpDuckers, i)))->mDisabled = on ? 0 : 1;
}

void SoundMgr::PauseAllSounds(int full) {
  SoundEmitter::RemoteSpeakerEnable(0);
  u32 mask = ~0u;
  if (!full) mask &= ~kUnpausedBit;
  if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->StopRumbling();
  for (SoundGroup* group : mpGroups) {
    if (group && (mask & group->Bit())) group->Pause();
  }
  ++mPauseDepth;
  if (full) ++mFullPauseDepth;
}

// Resumes may come more often than pauses; the depths never go below 0.
void SoundMgr::ResumeAllSounds() {
  --mFullPauseDepth;
  --mPauseDepth;
  if (mFullPauseDepth == 0) ResumeGroup(kUnpausedBit);
  if (mFullPauseDepth < 0) mFullPauseDepth = 0;
  if (mPauseDepth == 0) {
    ResumeGroup(~0u);
    SoundEmitter::RemoteSpeakerEnable(1);
  }
  if (mPauseDepth < 0) mPauseDepth = 0;
}

}  // namespace Ostvale::Sound

// One sound the game can name: what the "sounds" descriptors say about it.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"

namespace Ostvale::Sound {

class SoundBank;
class SoundGroup;

class SoundInfo {
 public:
  MEM_CLASS_ALLOC
  SoundInfo(Crc32 name, int index, int swapGroup, Crc32 group, Crc32 subtitle, Crc32 project)
      : mName(name), mIndex(index), mSwapGroup(swapGroup), mGroup(group), mSubtitle(subtitle), mProject(project) {}

  // 1 when the sound can be started now.
  int MakeReady();

  Crc32 mName;
  int mIndex;      // the event's identifier in its project, or a voice-over line's sub-sound
  int mSwapGroup;  // position of its event group in the project's list; -1 for voice-over
  Crc32 mGroup;
  Crc32 mSubtitle;
  Crc32 mProject;  // 0 for voice-over
  SoundGroup* mpGroup = nullptr;
  SoundBank* mpBank = nullptr;
};

}  // namespace Ostvale::Sound

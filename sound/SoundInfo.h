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

  ~SoundInfo();
  SoundInfo(const SoundInfo&) = delete;
  SoundInfo& operator=(const SoundInfo&) = delete;

  // 1 when the sound can be started now.
  int MakeReady();

  // Where the "sounds" descriptors give it, for the lines that say why it
  // cannot play: its name, its group's and its project's as written (copied),
  // the file (kept as long as the record; null when unknown) and the line.
  void SetSource(const char* name, const char* group, const char* project, const char* file, u32 line);
  const char* Text() const;
  const char* GroupText() const;
  const char* ProjectText() const;
  // "\"file\" line n", or "line n" when the file is unknown; "" when unknown.
  const char* Place(char* out, u32 size) const;
  // True the first time a slip (a SAID_* bit) is asked about.
  bool FirstSaid(u8 slip);
  enum : u8 { SAID_GROUP = 1, SAID_BANK = 2, SAID_LIST = 4, SAID_EVENT = 8, SAID_LINE = 16 };

  Crc32 mName;
  int mIndex;      // the event's identifier in its project, or a voice-over line's sub-sound
  int mSwapGroup;  // position of its event group in the project's list; -1 for voice-over
  Crc32 mGroup;
  Crc32 mSubtitle;
  Crc32 mProject;  // 0 for voice-over
  SoundGroup* mpGroup = nullptr;
  SoundBank* mpBank = nullptr;
  char* mpText = nullptr;  // "name\0group\0project\0", or null
  const char* mpFile = nullptr;
  u32 mLine = 0;
  u8 mSaid = 0;
};

}  // namespace Ostvale::Sound

// Voice-over lines of speakers in the world. A speaker is keyed by the
// address of its position vector, where its line also plays; the line for a
// tag is chosen by the speaker's script lookup function, so each character
// may voice the same tag its own way.
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/VecTypes.h"
#include "script/VM.h"

class TarnikObject;
namespace FMOD {
class Channel;
}

// The sound and subtitle calls the manager makes; the sound layer's own unless
// a test puts fakes in (a null record restores them).
struct AiVoSoundOps {
  void (*start)(int sound, FMOD::Channel** channel);
  void (*stop)(FMOD::Channel** channel);
  bool (*isPlaying)(FMOD::Channel** channel);
  bool (*isPositional)(FMOD::Channel** channel);
  void (*setPosition)(const V_t* position, FMOD::Channel** channel);
  // The subtitle string of the sound, 0 for none.
  int (*subtitleOf)(int sound);
  void (*subtitleStart)(int stringId);
  void (*subtitleStop)();
};

class AiVoManager {
 public:
  MEM_CLASS_ALLOC
  enum : int { SLOTS = 10, QUEUE = 8 };

  struct VOInfo {
    struct Queued {
      u32 sound;
      u32 extra;
    };
    const V_t* key;  // null while free
    FMOD::Channel* channel;
    u32 stopped;             // 1 while free
    VM::VMObject* callback;  // locked
    Queued queue[QUEUE];     // oldest first
    u32 queueCount;
  };

  static void Create();
  // Stops every line and releases every callback uncalled.
  static void Destroy();
  // Every slot free, its line stopped, its callback released uncalled.
  static void Flush();
  static void Update(float dt);

  // Plays the tag's line at once for the speaker at position, interrupting
  // its current line (whose callback runs); callback (may be null) runs when
  // the speaker is done. 0 without a lookup function or a free slot, else 1,
  // also when the tag has no line for the speaker.
  static int Play(const V_t* position, TarnikObject* speaker, VM::VMObject* lookupTable, Ostvale::Crc32 tag,
                  VM::VMObject* callback, int extra);
  // Plays the line now when the speaker is silent, else queues it (a ninth
  // waiting line is dropped). 1 when played or queued, 0 without a slot or
  // a line.
  static int QueuePlay(const V_t* position, TarnikObject* speaker, VM::VMObject* lookupTable, Ostvale::Crc32 tag,
                       int extra);
  static void FlushQueue(const V_t* position);
  // Stops the line playing at that position; its callback is dropped uncalled.
  // The speaker keeps its slot, so a queued line starts at the next update.
  static void Stop(const V_t* position);
  // The speaker goes away: its line stops, its slot is freed and its callback
  // runs.
  static void Remove(const V_t* position);
  static bool IsVoPlaying(const V_t* position);

  // The line's sound id for the speaker, 0 when the lookup has none.
  static u32 GetSoundInfo(VM::VMObject* lookupTable, VM::VMObject* speakerTable, Ostvale::Crc32 tag, int extra);
  // The first slot not busy, taken for the speaker; null when all are busy.
  static VOInfo* AddInfo(const V_t* position, int stopped);

  static void SetSoundOps(const AiVoSoundOps* ops);
  // The subtitle manager's start and stop, handed down by the game.
  static void SetSubtitleCalls(void (*start)(int stringId), void (*stop)());

  static AiVoManager* mpInstance;

  VOInfo maSlots[SLOTS];
  const V_t* mpSubtitleOwner = nullptr;

 private:
  static VOInfo* Find(const V_t* position);
  void StartLine(VOInfo& slot, u32 sound);
  void ReleaseSlot(VOInfo& slot);
};

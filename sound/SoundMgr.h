// The sound manager: the one object through which the game plays sound. It
// owns the kit, the sound heap, the banks, the sound records, the volume
// groups and their duckers, the event-group load queue, the 3D listeners and
// the sound layer's disc-error state.
#pragma once
#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/DynArray.h"
#include "core/HashTab.h"
#include "core/Heap.h"
#include "core/Mem.h"
#include "core/Singleton.h"
#include "core/VecTypes.h"
#include "script/VM.h"
#include "sdk/Types.h"
#include "sdk/audio/FMOD.h"

namespace Ostvale::Sound {

class SoundBank;
class SoundDucker;
class SoundGroup;
class SoundInfo;
class SoundListener;

// The "soundsettings" descriptor record, big-endian as every descriptor.
struct SoundDuckerDesc {
  char source[64];  // group names separated by blanks or '|'
  char dest[64];
  be_f32 factor;
  be_f32 attack;
  be_f32 release;
};
static_assert(sizeof(SoundDuckerDesc) == 140);

struct SoundSettingsDesc {
  be_u32 groupCount;
  be_u32 groups[10];
  be_u32 duckerCount;
  SoundDuckerDesc duckers[10];
};
static_assert(sizeof(SoundSettingsDesc) == 1448);

// An event-group load or free waiting for the event bank.
struct SoundSwapRequest {
  MEM_CLASS_ALLOC
  s32 groupName;
  s32 load;  // nonzero load, zero free
  VM::VMObject* onDone;
  void (*callback)(void*);
  void* user;
};

// The class table of the script global "soundmgr", made once.
extern VM::VMObject* SoundMgr_pClassTable;

// The script function of an event-group request is locked while the request
// waits, so that the frame's collection cannot free it, and released once it
// is called or the request dropped. Nothing once the machine is gone.
void SoundSwap_Hold(VM::VMObject* function);
void SoundSwap_Release(VM::VMObject* function);

class SoundMgr {
 public:
  MEM_CLASS_ALLOC
  enum : u32 {
    kHeapSize = 0x400000,
    kKitBlockSize = 0x380000,
    kChannels = 32,
    kGroupSlots = 4,
    kFirstFreeGroupBit = 4,
  };
  enum : s32 { DVD_ERROR_MUSIC = 1, DVD_ERROR_VO = 2, DVD_ERROR_GROUP = 3 };
  enum OutputMode : s32 { OUTPUT_MONO = 0, OUTPUT_STEREO = 1, OUTPUT_SURROUND = 2 };
  typedef void (*DVDErrorCB)(int status, void* user);

  SoundMgr();
  ~SoundMgr();

  int Init();
  void Update(float dt);
  void Flush();
  void StopAll();
  void SetOutputMode(OutputMode mode);
  // SetVolume on each registered group whose bit is in mask.
  void SetGroupVolume(unsigned mask, float volume);
  // (Re)opens the voice-over stream of the current sound folder, when the
  // disc has it.
  void LoadCurrentVO();
  // True with no voice-over bank or a ready one.
  bool IsVOLoaded();
  // True with no event bank, or with no request queued and no group loading.
  bool IsAllSwapGroupLoaded();
  void UnloadAllSwapGroups();

  void AddBank(const char* name, const char* folder, int isEventBank, Crc32 project);
  // The event bank held, when no other can be: the game holds one.
  const SoundBank* HeldEventBank() const;
  // A project whose "sfxbanks" entry was dropped as a second event bank, so
  // that its sounds say why they play nothing; and whether one was.
  void KeepUnheldBank(Crc32 project);
  bool IsUnheldBank(Crc32 project) const;
  void UnloadBank(Crc32 project);
  SoundBank* GetBank(Crc32 project);
  void AddSoundInfo(Crc32 name, int index, int swapGroup, Crc32 group, Crc32 subtitle, Crc32 project);
  SoundInfo* GetSoundInfo(Crc32 name);
  // A descriptor file's name, copied for the sounds that came from it, as
  // long as the manager lives; null for none, or past the room for them.
  const char* KeepFile(const char* file);
  // Says once a sound that no "sounds" descriptor gives: its name as
  // `named` (null: its identifier), and `by`, who named it where (null:
  // unknown).
  void SayUnknownSound(Crc32 sound, const char* named, const char* by);

  int Play(Crc32 sound);
  int Play(Crc32 sound, const V_t* position);
  int Play(Crc32 sound, const V_t* position, FMOD::Event** handle);

  void HandleEventGroup(int groupName, int load, VM::VMObject* onDone, void (*callback)(void*), void* user);
  void ProcessSwapGroupLoads();

  void AddListener(SoundListener* listener);
  void RemoveListener(SoundListener* listener);

  void SetDVDErrorCB(DVDErrorCB callback, void* user);
  void CallDVDError(int code);
  void CancelDVDError(int code);
  int IsInDVDError() { return mActiveDVDError; }

  // One of the four fixed groups into its slot; any other name is refused.
  void RegisterGroup(Crc32 name);
  // OR of the bits of the registered groups named in a list separated by
  // blanks or '|'.
  unsigned GetGroupBit(const char* names);
  // The group of a single-bit value, or null.
  SoundGroup* GetGroupByBit(unsigned bit);
  SoundGroup* GetGroupByName(Crc32 name);
  void SetGlobalVolumeFactor(float factor);
  void ResumeGroup(unsigned mask);
  // On (nonzero) or off for every ducker.
  void EnableDucking(int on);
  // Pauses every group; a full pause also pauses the group that ordinary
  // pauses keep playing.
  void PauseAllSounds(int full);
  void ResumeAllSounds();
  // Publishes the script global "soundmgr"; says so and publishes nothing
  // while there is no script machine.
  void InitTarnikClass();
  // Lets the class table go (the machine is being destroyed or is gone).
  static void ReleaseTarnikClass();

  // The first listener of the set, or null.
  SoundListener* FirstListener();

  Heap* mpHeap = nullptr;
  s32 mInitialised = 0;
  const SoundSettingsDesc* mpSettings = nullptr;
  u32 mNextGroupBit = kFirstFreeGroupBit;
  u32 mGroupBits = 0;
  HashTab* mpListeners = nullptr;   // SoundListener* under its console address
  HashTab* mpSoundInfos = nullptr;  // SoundInfo* under its name
  SoundBank* mpVOBank = nullptr;
  SoundBank* mpEventBanks[1] = {};
  u32 mEventBankCount = 0;
  DynArray* mpSwapRequests = nullptr;  // of SoundSwapRequest*, oldest first
  u32 mGroupCount = 0;
  SoundGroup* mpGroups[kGroupSlots] = {};
  DynArray* mpDuckers = nullptr;  // of SoundDucker*
  s16 mPauseDepth = 0;            // raised by every pause
  s16 mFullPauseDepth = 0;        // raised by full pauses only
  FMOD::System* mpSystem = nullptr;
  FMOD::EventSystem* mpEventSystem = nullptr;
  const char* mpSoundFolder = nullptr;
  DVDErrorCB mpDVDErrorCB = nullptr;
  void* mpDVDErrorUser = nullptr;
  s32 mActiveDVDError = 0;
  void* mpKitBlock = nullptr;
  char mFiles[8][128] = {};
  u32 mFileCount = 0;
  u32 mUnknownSaid[64] = {};  // sounds said to be in no descriptor
  u32 mUnknownSaidCount = 0;
  u32 mUnheldBanks[8] = {};  // projects of "sfxbanks" entries not held
  u32 mUnheldBankCount = 0;

 private:
  // The sound heap made current, and back; nothing when it could not be made.
  void UseHeap() {
    if (mpHeap) Mem_SetHeap(mpHeap);
  }
  void DropHeap() {
    if (mpHeap) Mem_SetHeap(nullptr);
  }
  void DeleteEventBanks();
  // Says each word of a ducker's list of groups that names no registered one.
  void SayUnknownGroups(u32 ducker, const char* field, const char* names);
};

// The one sound manager, made on first use and destroyed at exit by its
// longevity.
using Sounds = Singleton<SoundMgr, 9>;

}  // namespace Ostvale::Sound

// A bank of the kit: the event project of one "sfxbank" entry, read whole from
// the disc and handed to the kit, whose event groups load at once (static),
// on request (swap groups) or count as present (music); or the voice-over
// stream (project 0), whose sub-sounds are the dialogue lines. A bank that
// loses the disc while it reads reports it to the sound manager and reloads
// once the disc is back.
#pragma once
#include <string>

#include "core/BigEndian.h"
#include "core/Crc32.h"
#include "core/Mem.h"
#include "script/VM.h"
#include "sdk/audio/FMOD.h"

struct WiiFile;

namespace Ostvale::Sound {

// The disc folder the sound kit finds every bank's samples and streams in
// (the bakers look there too).
inline constexpr char kSoundMediaPath[] = "global/snd_wii/";

// The "sfxeventgroups" descriptor of one event project, big-endian as every
// descriptor: the project's event groups in the order sounds name them.
struct SoundEventGroupDesc {
  be_u32 name;
  be_i32 index;  // the kit's group index in the project
  be_u32 isStatic;
  be_u32 music;
};
static_assert(sizeof(SoundEventGroupDesc) == 16);

struct SoundEventGroupsDesc {
  SoundEventGroupDesc groups[80];
  be_u32 count;
};
static_assert(sizeof(SoundEventGroupsDesc) == 1284);

class SoundBank {
 public:
  MEM_CLASS_ALLOC
  enum : s32 { STATE_IDLE = 0, STATE_LOADING = 1, STATE_RELOAD = 2, STATE_READY = 3, STATE_FILE_READ = 4 };
  enum : s32 { SWAP_LOADING = 10, SWAP_IDLE = 11 };
  enum : s32 { DISC_NONE = 0, DISC_RELOAD_DUE = 1, DISC_RELOADED = 2 };
  enum : u32 { kMaxGroups = 80 };

  // name and folder are copied; an event bank reads folder/name.fev.
  SoundBank(const char* name, const char* folder, int isEventBank, Crc32 project);
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // Starts loading; only from the idle state.
  void Load();
  // The .fev has been read (or, with IopStreamer::IsCancelling(), never will be).
  static void FevLoadedCB(void* bank);
  // Advances loading, recovery from a disc error and the pending swap load.
  void Update(float dt);
  // Reopens the voice-over stream after a disc error; the kit's result.
  int Reload();
  void Unload();
  // Loads the static groups and counts the music groups as present.
  void LoadAllGroup();
  // 1 when the list holds the group: a load starts (finished by Update) or
  // the group's data is freed. 0 when it does not, or while no project is
  // loaded to take it.
  int LoadSwapGroupData(int groupName, int load, VM::VMObject* onDone, void (*callback)(void*), void* user);
  // Frees every event group that is not static.
  void UnloadSwapGroups();
  // Frees the music groups' data.
  void FlushMusic();
  // The voice-over stream failed a read: reopen it at the next updates.
  void GotoDvdErrorStateAndReload();

  // The project's event groups, or null when no descriptor names them.
  const SoundEventGroupsDesc* GroupList() const;
  // Position of the group in the list, or -1.
  int FindGroup(int groupName) const;
  bool IsGroupLoaded(int position) const { return position >= 0 && u32(position) < kMaxGroups && mLoaded[position]; }

  Crc32 GetProject() const { return mProject; }
  s32 GetState() const { return mState; }
  s32 GetSwapState() const { return mSwapState; }

  char mPath[128];
  FMOD::Sound* mpStream = nullptr;
  FMOD::EventProject* mpEventProject = nullptr;
  WiiFile* mpFile = nullptr;
  void* mpBuffer = nullptr;
  u32 mSize = 0;
  Crc32 mName;
  s8 mState = STATE_IDLE;
  u8 mSwapState = SWAP_IDLE;
  s8 mDiscStage = DISC_NONE;
  s8 mIsEventBank;
  s8 mLoaded[kMaxGroups] = {};
  VM::VMObject* mpSwapFunction = nullptr;
  void (*mpSwapCallback)(void*) = nullptr;
  void* mpSwapUser = nullptr;
  FMOD::EventGroup* mpSwapGroup = nullptr;
  u32 mSwapPosition = 0;
  Crc32 mProject;
  // The pending swap load's failure has been said.
  u8 mSwapFailureSaid = 0;

 private:
  void StartEventRead();
  void OpenStream();
  void LoadProject();
  void UpdateSwapLoad();
  void FinishSwapLoad();
  // Gives back the .fev read: its queued request, buffer and file.
  void DropEventRead();
  void ReleaseStream();
  // The kit's group at index, or null.
  FMOD::EventGroup* KitGroup(s32 index) const;
  std::string Name() const;
  // Says that the group's samples did not load, why, what follows and which
  // events go silent.
  void SayGroupNotLoaded(FMOD::EventGroup* group, FMOD_RESULT r, const char* outcome) const;
};

}  // namespace Ostvale::Sound

// A bank of the kit: the event project of one "sfxbank" entry, or the
// voice-over stream (project 0).
#pragma once
#include "core/Crc32.h"
#include "core/Mem.h"
#include "script/VM.h"

namespace Ostvale::Sound {

class SoundBank {
 public:
  MEM_CLASS_ALLOC
  enum : s32 { STATE_READY = 3, SWAP_LOADING = 10 };

  // name and folder are copied; an event bank reads folder/name.fev.
  SoundBank(const char* name, const char* folder, int isEventBank, Crc32 project);
  ~SoundBank();

  void Load();
  void Unload();
  void Update(float dt);
  // Stops the music events and frees the music groups' data.
  void FlushMusic();
  // Frees every event group that is not static.
  void UnloadSwapGroups();
  // Nonzero when the request was taken (or can never be) and leaves the queue.
  int LoadSwapGroupData(int groupName, int load, VM::VMObject* onDone, void (*callback)(void*), void* user);

  Crc32 GetProject() const { return mProject; }
  s32 GetState() const { return mState; }
  s32 GetSwapState() const { return mSwapState; }

  char mPath[128];
  Crc32 mProject;
  s32 mIsEventBank;
  s32 mState = 0;
  s32 mSwapState = 0;
};

}  // namespace Ostvale::Sound

// The stream entry of a streamed skeletal animation (stream type 7): one live
// entry per identifier, reference-counted, whose animation is usable once its
// bytes are in and resolved.
//
// Until the stream entries are built this is a least form: no stream is read.
// Create finds only the records handed to SkelAnimStr_LeastFormServe, copied
// into the game's heap as a read would; an entry resolves when
// SkelAnimStr_LeastFormResolve says its bytes arrived.
#pragma once
#include "anim/SkelAnim.h"
#include "core/Mem.h"

class SkelAnimStr;
typedef void (*SkelAnimStrCB)(SkelAnimStr* entry, void* user);

enum : u8 {
  SKELANIMSTR_RESOLVED = 4,
  SKELANIMSTR_READY = 32,
};

class SkelAnimStr {
 public:
  MEM_CLASS_ALLOC
  enum : u32 { MAX_LIVE = 50, MAX_CALLBACKS = 8 };

  // The live entry with one reference more, or a new one whose read is
  // queued; null when the identifier is not found.
  static SkelAnimStr* Create(u32 id, int persistent, u32 priority);
  // force 0: one reference less; the last one deletes the entry.
  void Delete(int force);
  // A resolved entry calls the function at once and answers 0; else 1 when
  // the callback was kept, 0 when there is no room.
  int AddResolveCallback(SkelAnimStrCB function, void* user, u32 key);
  // 1 when a callback of that key was removed.
  int DeleteResolveCallback(u32 key);
  // The animation once ready, else null.
  struct SkelAnim* SkelAnim();

  u16 references = 1;
  u8 flags = 0;
  u32 id = 0;
  struct SkelAnim* data = nullptr;
  u32 size = 0;

 private:
  struct Callback {
    SkelAnimStrCB function;
    void* user;
    u32 key;
  };
  friend int SkelAnimStr_LeastFormResolve(u32 id);
  Callback callbacks_[MAX_CALLBACKS] = {};
  u32 numCallbacks_ = 0;
  bool usable_ = false;
  bool delivering_ = false;
};

// Least form only: serves the bytes (kept by the caller) under the
// identifier; null bytes stop serving it. 0 when the table is full.
int SkelAnimStr_LeastFormServe(u32 id, const void* bytes, u32 size);
// The live entry's bytes arrive: resolved and ready, its callbacks run newest
// first. 0 when no live entry has the identifier.
int SkelAnimStr_LeastFormResolve(u32 id);
// Forgets every served record; live entries stay until deleted.
void SkelAnimStr_LeastFormReset();
u32 SkelAnimStr_LeastFormLive();

// One way to get a skeletal animation by identifier, whether it is resident
// in a loaded dataset (answered at once) or streamed from disc (answered
// through the callback once its bytes are in). Streamed animations are
// reference-counted; up to 32 are kept, and when room is needed the one
// released longest ago is evicted. Main thread only: stream completions run
// on it too.
#pragma once
#include "anim/SkelAnim.h"
#include "anim/SkelAnimStr.h"

class MemPool;
class SkelAnimStr;
class StreamDataEntry;
struct HashTab;

typedef void (*SkelAnimCacheCB)(void* user, SkelAnim* anim);

class SkelAnimCache {
 public:
  enum {
    MAX_STREAMED = 32,
    MAX_CALLBACKS = 32,
    MAX_RESIDENT = 192,
    BUCKETS = 251,
    MAX_SAID = 32,  // animations remembered as said missing
  };

  struct Callback {
    SkelAnimCacheCB function;
    void* user;
    Callback* next;
  };

  struct CacheEntry {
    SkelAnimStr* stream;  // null for a resident animation
    SkelAnim* anim;       // resident entries only
    CacheEntry* prev;     // towards the most recently released
    CacheEntry* next;     // towards the least recently released
    Callback* pending;    // newest first
  };

  // Pools, hash and the resident animations; the script function
  // "skelanimcache_printstats". A second call does nothing.
  static void Create();
  // Frees every streamed entry (their users' references stay with them).
  static void Destroy();
  // Registers the loaded datasets' skeletal animations again (at most 192)
  // and returns how many; streamed entries stay as they are.
  static int CollectAnim();
  // One reference more; cb(user, anim) now or once streamed. cb may be null.
  // An animation that is not to be had is said once, naming `from`, the file
  // of the data that asks for it, where the caller knows it.
  static void GetAnim(int id, SkelAnimCacheCB cb, void* user, const char* from);
  static void GetAnim(int id, SkelAnimCacheCB cb, void* user) { GetAnim(id, cb, user, nullptr); }
  // Cancels the pending (cb, user), drops one reference; with nobody left
  // the entry is kept idle, or freed at once with freeNow.
  static void ReleaseAnim(int id, SkelAnimCacheCB cb, void* user, int freeNow);
  // The stream entry's resolve callback: delivers to every pending caller.
  static void AnimResolveCB(StreamDataEntry* entry, void* cacheEntry);

  // Counts for the statistics and the tests.
  static int NumResident();
  static int NumStreamed();
  static int NumIdle();
  static bool IsCreated() { return mpHash != nullptr; }

 private:
  static void Unlink(CacheEntry* e);
  static bool IsIdle(const CacheEntry* e);
  static void Free(CacheEntry* e, u32 id);
  static bool EvictOne();
  static void FreePending(CacheEntry* e);
  static void SayMissing(u32 id, const char* from);

  static MemPool* mpEntryPool;
  static MemPool* mpCallbackPool;
  static HashTab* mpHash;
  static CacheEntry maStatic[MAX_RESIDENT];
  static int mnStatic;
  static CacheEntry* mpMostUsed;
  static CacheEntry* mpLeastUsed;
  static u32 maSaid[MAX_SAID];
  static int mnSaid;
};

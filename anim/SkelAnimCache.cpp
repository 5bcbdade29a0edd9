#include "anim/SkelAnimCache.h"

#include <cstdio>

#include "anim/SkelAnimStr.h"
#include "core/Assert.h"
#include "core/HashTab.h"
#include "core/MemPool.h"
#include "core/NamesGiven.h"
#include "data/DB.h"
#include "data/Dataset.h"
#include "data/StreamEntries.h"
#include "script/ScriptMgr.h"
#include "sdk/os/OS.h"

MemPool* SkelAnimCache::mpEntryPool = nullptr;
MemPool* SkelAnimCache::mpCallbackPool = nullptr;
HashTab* SkelAnimCache::mpHash = nullptr;
SkelAnimCache::CacheEntry SkelAnimCache::maStatic[MAX_RESIDENT];
int SkelAnimCache::mnStatic = 0;
SkelAnimCache::CacheEntry* SkelAnimCache::mpMostUsed = nullptr;
SkelAnimCache::CacheEntry* SkelAnimCache::mpLeastUsed = nullptr;
u32 SkelAnimCache::maSaid[MAX_SAID];
int SkelAnimCache::mnSaid = 0;

namespace {

typedef SkelAnimCache::CacheEntry Entry;

// The cache holds one reference of every streamed entry it keeps, so a
// count of 1 means that no user holds it.
constexpr u16 kCacheOwnRef = 1;

void PrintStats(int, int retSlot) {
  VM::ReturnNil(retSlot);
  // The figures are gathered as the game did; this system prints none.
  (void)SkelAnimCache::NumResident();
  (void)SkelAnimCache::NumStreamed();
  (void)SkelAnimCache::NumIdle();
}

void DropResident(HashTab* table, u32 key, void* value, void*) {
  if (!static_cast<Entry*>(value)->stream) HashTab_Remove(table, key);
}

}  // namespace

void SkelAnimCache::Create() {
  if (mpHash) return;
  mpEntryPool = new MemPool(MAX_STREAMED, int(sizeof(CacheEntry)));
  mpCallbackPool = new MemPool(MAX_CALLBACKS, int(sizeof(Callback)));
  mpHash = HashTab_New(BUCKETS);
  if (!mpEntryPool || !mpCallbackPool || !mpHash || mpEntryPool->freeCount != MAX_STREAMED ||
      mpCallbackPool->freeCount != MAX_CALLBACKS) {
    OSReport("SkelAnimCache: no memory for the cache\n");
    if (mpHash) HashTab_Delete(mpHash);
    delete mpEntryPool;
    delete mpCallbackPool;
    mpHash = nullptr;
    mpEntryPool = mpCallbackPool = nullptr;
    return;
  }
  HashTab_DuplicatesDisable(mpHash);
  mpMostUsed = mpLeastUsed = nullptr;
  CollectAnim();
  DScriptMgr::AddFunction("skelanimcache_printstats", 0, PrintStats, nullptr, "");
}

void SkelAnimCache::Destroy() {
  if (!mpHash) return;
  int inUse = 0;
  HashTab_Call(
      mpHash,
      [](HashTab*, u32 key, void* value, void* user) {
        auto* e = static_cast<Entry*>(value);
        if (!e->stream) return;
        if (!IsIdle(e)) ++*static_cast<int*>(user);
        // A user still holding the animation keeps its own reference.
        Free(e, key);
      },
      &inUse);
  if (inUse) OSReport("SkelAnimCache: %d streamed animations still in use at the end\n", inUse);
  HashTab_Delete(mpHash);
  delete mpEntryPool;
  delete mpCallbackPool;
  mpHash = nullptr;
  mpEntryPool = mpCallbackPool = nullptr;
  mpMostUsed = mpLeastUsed = nullptr;
  mnStatic = 0;
  mnSaid = 0;
}

int SkelAnimCache::CollectAnim() {
  if (!mpHash) return 0;
  // Streamed entries stay findable: their users release them by identifier.
  HashTab_Call(mpHash, DropResident, nullptr);
  mnStatic = 0;
  DB_Callback(
      DSKIND_SKELANIM,
      [](void* data, u32 key, u32, void*) -> int {
        if (mnStatic >= MAX_RESIDENT) return 0;
        if (HashTab_Find(mpHash, key)) return 1;  // streamed, or a second dataset's copy
        CacheEntry* e = &maStatic[mnStatic++];
        *e = {nullptr, static_cast<SkelAnim*>(data), nullptr, nullptr, nullptr};
        HashTab_Insert(mpHash, key, e);
        return 1;
      },
      nullptr);
  return mnStatic;
}

bool SkelAnimCache::IsIdle(const CacheEntry* e) { return e->prev || e->next || mpMostUsed == e; }

void SkelAnimCache::Unlink(CacheEntry* e) {
  if (!IsIdle(e)) return;
  if (e->prev)
    e->prev->next = e->next;
  else
    mpMostUsed = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    mpLeastUsed = e->prev;
  e->prev = e->next = nullptr;
}

void SkelAnimCache::FreePending(CacheEntry* e) {
  while (Callback* c = e->pending) {
    e->pending = c->next;
    mpCallbackPool->DeletePage(c);
  }
}

void SkelAnimCache::Free(CacheEntry* e, u32 id) {
  Unlink(e);
  HashTab_Remove(mpHash, id);
  e->stream->DeleteResolveCallback(id);
  FreePending(e);
  e->stream->Delete(0);
  mpEntryPool->DeletePage(e);
}

bool SkelAnimCache::EvictOne() {
  CacheEntry* victim = mpLeastUsed;
  if (!victim) return false;
  BRASH_ASSERT(victim->stream && victim->stream->references == kCacheOwnRef, "an idle entry is held by the cache only");
  Free(victim, victim->stream->id);
  return true;
}

// Every character asks again at each request: one line for each animation.
// A name a descriptor file gives (an animation table's row) is said as the
// file wrote it, once a run however often the cache is made again (each
// mission makes its own); a bare identifier, which a damaged record may hold,
// once for each cache.
void SkelAnimCache::SayMissing(u32 id, const char* from) {
  for (int i = 0; i < mnSaid; ++i)
    if (maSaid[i] == id) return;
  if (mnSaid < MAX_SAID) maSaid[mnSaid++] = id;
  char name[sizeof(NamesGivenShown::text)];
  if (NamesGiven_Text(id)) {
    if (!NamesGiven_FirstSaid("SkelAnimCache", id)) return;
    std::snprintf(name, sizeof name, "%s", NamesGiven_Show(id).text);
  } else {
    std::snprintf(name, sizeof name, "0x%08x", id);
  }
  if (from)
    OSReport("SkelAnimCache: animation %s asked for by \"%s\" is neither loaded nor on the disc\n", name, from);
  else
    OSReport("SkelAnimCache: animation %s is neither loaded nor on the disc\n", name);
}

void SkelAnimCache::GetAnim(int id, SkelAnimCacheCB cb, void* user, const char* from) {
  if (!mpHash) return;
  auto* e = static_cast<CacheEntry*>(HashTab_Find(mpHash, u32(id)));
  if (!e) {
    if (mpEntryPool->freeCount == 0 && !EvictOne()) {
      OSReport("SkelAnimCache: all %d streamed animations are in use; 0x%08x is not got\n", MAX_STREAMED, u32(id));
      return;
    }
    SkelAnimStr* stream = SkelAnimStr::Create(u32(id), 0, 0);
    if (!stream) {
      SayMissing(u32(id), from);
      return;
    }
    e = static_cast<CacheEntry*>(mpEntryPool->AllocDataPage());
    BRASH_ASSERT(e, "a page is free after the eviction");
    *e = {stream, nullptr, nullptr, nullptr, nullptr};
    HashTab_Insert(mpHash, u32(id), e);
    if (HashTab_Find(mpHash, u32(id)) != e) {  // no memory for the node: an entry nobody could release
      OSReport("SkelAnimCache: no room to keep animation 0x%08x\n", u32(id));
      stream->Delete(0);
      mpEntryPool->DeletePage(e);
      return;
    }
    stream->AddResolveCallback(AnimResolveCB, e, u32(id));
  } else if (e->stream) {
    Unlink(e);
  }

  if (!e->stream) {
    if (cb) cb(user, e->anim);
    return;
  }
  ++e->stream->references;
  if (!cb) return;
  if (e->stream->flags & SDE_RESOLVED) {
    cb(user, e->stream->SkelAnim());
    return;
  }
  auto* c = static_cast<Callback*>(mpCallbackPool->AllocDataPage());
  if (!c) {
    OSReport("SkelAnimCache: no room for a callback of animation 0x%08x\n", u32(id));
    return;
  }
  *c = {cb, user, e->pending};
  e->pending = c;
}

void SkelAnimCache::AnimResolveCB(StreamDataEntry* entry, void* cacheEntry) {
  auto* e = static_cast<CacheEntry*>(cacheEntry);
  SkelAnim* anim = static_cast<SkelAnimStr*>(entry)->SkelAnim();
  // A caller may release the entry, even free it, from its callback: the
  // list is taken off the entry before anyone is called.
  Callback* c = e->pending;
  e->pending = nullptr;
  while (c) {
    const Callback call = *c;
    mpCallbackPool->DeletePage(c);
    c = call.next;
    call.function(call.user, anim);
  }
}

void SkelAnimCache::ReleaseAnim(int id, SkelAnimCacheCB cb, void* user, int freeNow) {
  if (!mpHash) return;
  auto* e = static_cast<CacheEntry*>(HashTab_Find(mpHash, u32(id)));
  if (!e || !e->stream) return;
  // A release nobody got would drop the cache's own reference and free the
  // entry under it.
  if (e->stream->references <= kCacheOwnRef) {
    OSReport("SkelAnimCache: animation 0x%08x released more often than got\n", u32(id));
    return;
  }
  if (cb) {
    for (Callback** link = &e->pending; *link; link = &(*link)->next) {
      if ((*link)->function != cb || (*link)->user != user) continue;
      Callback* c = *link;
      *link = c->next;
      mpCallbackPool->DeletePage(c);
      break;
    }
  }
  e->stream->Delete(0);
  if (e->stream->references != kCacheOwnRef) return;
  if (freeNow) {
    Free(e, u32(id));
    return;
  }
  e->prev = nullptr;
  e->next = mpMostUsed;
  if (mpMostUsed)
    mpMostUsed->prev = e;
  else
    mpLeastUsed = e;
  mpMostUsed = e;
}

int SkelAnimCache::NumResident() {
  int n = 0;
  for (int i = 0; i < mnStatic; ++i) n += maStatic[i].anim ? 1 : 0;
  return n;
}

int SkelAnimCache::NumStreamed() { return mpEntryPool ? mpEntryPool->count - mpEntryPool->freeCount : 0; }

int SkelAnimCache::NumIdle() {
  int n = 0;
  for (const CacheEntry* e = mpMostUsed; e; e = e->next) ++n;
  return n;
}

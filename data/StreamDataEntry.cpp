#include "data/StreamDataEntry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "data/IopStreamer.h"
#include "data/StreamIndex.h"
#include "data/StreamMgr.h"
#include "sdk/os/OS.h"

MemPool* StreamDataEntry::mpCBPool = nullptr;
u32 StreamDataEntry::mgMemAllocated = 0;

namespace {

MemPool* EntryPool(int type) {
  StreamMgr* m = StreamMgr::mpMgr;
  return m && m->memory ? m->memory->GetEntryPool(type) : nullptr;
}

// The pools said to be used up (one for each type, then the resolve
// callbacks'), until they have a free page again: a script asking for an
// element each frame would otherwise say the same line every frame.
const MemPool* gSaidUsedUp[STREAM_NUM_TYPES + 1];

// Whether the pool has a free page; the first refusal while it has none says
// so, naming the pool as what names it.
bool HasFree(const MemPool* pool, int slot, const char* what) {
  if (pool && pool->freeCount > 0) {
    if (gSaidUsedUp[slot] == pool) gSaidUsedUp[slot] = nullptr;
    return true;
  }
  if (!pool) {
    OSReport("StreamDataEntry: the %s is used up\n", what);
  } else if (gSaidUsedUp[slot] != pool) {
    OSReport(
        "StreamDataEntry: the %s is used up (%d entries); further requests are refused unsaid until one is freed\n",
        what, pool->count);
    gSaidUsedUp[slot] = pool;
  }
  return false;
}

// The pool a record came from. The range asked is the record's first byte:
// an empty range at p also matches the pool that ends at p, which pools laid
// side by side make the wrong one.
MemPool* PoolOf(void* p) {
  for (int t = 0; t < STREAM_NUM_TYPES; ++t) {
    MemPool* pool = EntryPool(t);
    if (pool && pool->IsInMemRange(p, static_cast<u8*>(p) + 1)) return pool;
  }
  return nullptr;
}

// Through volatile: stores to an object that its destructor is ending would
// otherwise be dropped, and a stale pointer would not show.
template <class T>
void Mark(T& field, T value) {
  *const_cast<volatile T*>(&field) = value;
}

void ReturnRecord(void* p, size_t size) {
  if (!p) return;
  if (MemPool* pool = PoolOf(p)) pool->DeletePage(p);
  StreamDataEntry::mgMemAllocated -= u32(std::min<size_t>(size, StreamDataEntry::mgMemAllocated));
}

}  // namespace

void* StreamDataEntry::operator new(size_t size, int type) noexcept {
  MemPool* pool = EntryPool(type);
  if (!pool) {
    OSReport("StreamDataEntry: no entry pool for type %d\n", type);
    return nullptr;
  }
  if (size > size_t(pool->pageSize)) {
    OSReport("StreamDataEntry: a record of %u bytes does not fit the %d-byte pages of type %d\n", u32(size),
             pool->pageSize, type);
    return nullptr;
  }
  void* p = pool->AllocDataPage();
  if (!p) return nullptr;
  mgMemAllocated += u32(size);
  return p;
}

void StreamDataEntry::operator delete(void* p, size_t size) noexcept { ReturnRecord(p, size); }

void StreamDataEntry::operator delete(void* p, int) noexcept { ReturnRecord(p, 0); }

void StreamDataEntry::CreateCBMemPool() {
  if (!mpCBPool) mpCBPool = new MemPool(SDE_CB_NODES, sizeof(StreamResolveNode));
}

void StreamDataEntry::DestroyCBMemPool() {
  delete mpCBPool;
  mpCBPool = nullptr;
}

StreamDataEntry::StreamDataEntry(u32 id_, int type_, int persistent, u32 priority_)
    : references(persistent ? 0 : 1),
      flags(persistent ? SDE_PERSISTENT : 0),
      type(u8(type_)),
      id(id_),
      position(0),
      size(0),
      data(nullptr),
      file(nullptr),
      callbacks(nullptr),
      priority(priority_) {
  if (type_ < 0 || type_ >= STREAM_NUM_TYPES) {
    flags |= SDE_NOT_FOUND;
    return;
  }
  StreamMgr::StreamEntry(this);
}

StreamDataEntry::~StreamDataEntry() {
  while (callbacks) {
    StreamResolveNode* n = callbacks;
    callbacks = n->next;
    const StreamDropCB dropped = n->dropped;
    void* user = n->user;
    if (mpCBPool) mpCBPool->DeletePage(n);
    if (dropped) dropped(user);
  }
  StreamMgr::Remove(this);
  if (data && !(flags & SDE_STATIC)) {
    StreamMgr::DeleteData(0, 1, this);
    if (StreamMgr::mpMgr && StreamMgr::mpMgr->memory) StreamMgr::mpMgr->memory->FreeEntryData(data, size);
  }
  Mark(id, u32(SDE_DEAD));
  Mark(position, u32(SDE_DEAD));
  Mark(size, u32(SDE_DEAD));
  Mark(data, reinterpret_cast<void*>(uintptr_t(SDE_DEAD)));
  Mark(references, u16(SDE_DEAD_BYTE));
  Mark(flags, u8(SDE_DEAD_BYTE));
}

StreamDataEntry* StreamDataEntry::TakeLive(u32 id, int type, int persistent) {
  StreamDataEntry* e = StreamMgr::FindEntry(id, type);
  if (!e) return nullptr;
  if (persistent) {
    if (!(e->flags & SDE_PERSISTENT)) {
      e->flags |= SDE_PERSISTENT;
      StreamMgr::AddData(1, 0, e);
    }
  } else if (e->flags & SDE_SUSPENDED) {
    e->Resume();
  } else {
    e->references += 1;
  }
  return e;
}

bool StreamDataEntry::CanCreate(int type) {
  char what[40];
  std::snprintf(what, sizeof what, "entry pool of type %d", type);
  if (!HasFree(EntryPool(type), type, what)) return false;
  // An entry that could not register its resolve callbacks would never
  // become ready.
  return HasFree(mpCBPool, STREAM_NUM_TYPES, "resolve callback pool");
}

StreamDataEntry* StreamDataEntry::Begin(StreamDataEntry* e, int persistent, StaticRule rule) {
  if (!e) return nullptr;
  if (e->flags & SDE_STATIC) {
    switch (rule) {
      case STATIC_NONE:
        break;
      case STATIC_READY:
      case STATIC_READY_RESOLVED:
        e->flags |= SDE_LOADED | SDE_RESOLVED | SDE_READY;
        if (rule == STATIC_READY_RESOLVED) e->Resolve(0);
        break;
      case STATIC_RESOLVE:
        e->flags |= SDE_LOADED;
        e->ResolveEntry();
        break;
    }
  }
  if (e->flags & SDE_NOT_FOUND) {
    delete e;
    return nullptr;
  }
  if (persistent) StreamMgr::AddData(1, 0, e);
  return e;
}

void StreamDataEntry::Delete(int force) {
  if (force == 0) {
    if (references == 0) {
      OSReport("StreamDataEntry::Delete: entry 0x%08X (type %d) has no reference to drop\n", id, type);
      return;
    }
    if (--references > 0) return;
    if (flags & SDE_PERSISTENT) {
      flags |= SDE_SUSPENDED;
      OnSuspend();
    } else if (flags & SDE_STATIC) {
      delete this;
    } else {
      Destroy();
    }
    return;
  }
  if (!(flags & SDE_PERSISTENT)) return;
  flags &= u8(~SDE_PERSISTENT);
  StreamMgr::DeleteData(1, 0, this);
  if (references == 0) Destroy();
}

int StreamDataEntry::Destroy() {
  if (flags & SDE_LOADING) {
    // Only this entry's own read is withdrawn: another file may hold an
    // asset at the same position under the same identifier.
    IopStreamer* streamer = IopStreamer::GetInstance();
    if (streamer && (streamer->RemoveRequestByUser(StreamDataEntry_StreamCB, this) ||
                     streamer->RemoveRequestByUser(StreamDataEntry_ReloadedCB, this))) {
      delete this;
      return 0;
    }
    StreamMgr::DelayDelete(this);
    return 1;
  }
  // The graphics processor may still read meshes and textures this frame.
  if (type >= 1 && type <= 3) {
    StreamMgr::DelayDelete(this);
    return 1;
  }
  delete this;
  return 0;
}

void StreamDataEntry::Resume() {
  flags &= u8(~SDE_SUSPENDED);
  references += 1;
  if (flags & SDE_RESOLVED)
    OnResume();
  else
    Resolve(0);
}

void StreamDataEntry::ResolveEntry() {
  if (references == 0 && (flags & SDE_PERSISTENT))
    flags |= SDE_SUSPENDED;
  else
    Resolve(0);
}

int StreamDataEntry::AddResolveCallback(StreamResolveCB function, void* user, u32 key) {
  if (flags & SDE_RESOLVED) {
    function(this, user);
    return 0;
  }
  return QueueResolveCallback(function, user, key);
}

int StreamDataEntry::QueueResolveCallback(StreamResolveCB function, void* user, u32 key, StreamDropCB dropped) {
  auto* n = mpCBPool ? static_cast<StreamResolveNode*>(mpCBPool->AllocDataPage()) : nullptr;
  if (!n) return 0;
  *n = {function, user, key, callbacks, dropped};
  callbacks = n;
  return 1;
}

int StreamDataEntry::DeleteResolveCallback(u32 key) {
  for (StreamResolveNode** at = &callbacks; *at; at = &(*at)->next) {
    if ((*at)->key != key) continue;
    StreamResolveNode* n = *at;
    *at = n->next;
    mpCBPool->DeletePage(n);
    return 1;
  }
  return 0;
}

void StreamDataEntry::OnObjectReadyToUse() {
  while (callbacks) {
    StreamResolveNode* n = callbacks;
    callbacks = n->next;
    StreamResolveCB function = n->function;
    void* user = n->user;
    mpCBPool->DeletePage(n);
    function(this, user);
  }
}

void StreamDataEntry_StreamCB(void* user) {
  auto* e = static_cast<StreamDataEntry*>(user);
  // A read cancelled by the queue's teardown brought nothing: the entry is
  // left unresolved, to go with its manager.
  if (IopStreamer::IsCancelling()) {
    e->flags &= u8(~SDE_LOADING);
    return;
  }
  e->flags = u8((e->flags & ~SDE_LOADING) | SDE_LOADED);
  e->ResolveEntry();
}

void StreamDataEntry_ReloadedCB(void* user) {
  auto* e = static_cast<StreamDataEntry*>(user);
  e->flags &= u8(~SDE_LOADING);
  // An entry let go while its re-read was in the thread's hands only waited
  // for the read to land before it goes.
  const bool doomed = e->references == 0 && !(e->flags & SDE_PERSISTENT);
  if (!IopStreamer::IsCancelling() && !doomed) e->Resolve(1);
}

void StreamDataEntry_Who(const StreamDataEntry* entry, const char* what, char* out, u32 size) {
  const char* file = StreamMgr::FileName(entry);
  std::snprintf(out, size, "%s 0x%08X%s%s%s", what, entry->id, file[0] ? " of \"" : "", file, file[0] ? "\"" : "");
}

void StreamDataEntry_Refused(const StreamDataEntry* entry, const char* what, const char* why) {
  char who[64 + STREAM_INDEX_NAME];
  StreamDataEntry_Who(entry, what, who, sizeof who);
  OSReport("%s refused%s%s\n", who, why ? ": " : "", why ? why : "");
  StreamIndex_RecordRefused();
}

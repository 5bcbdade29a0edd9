// The base of every streamed asset: a reference-counted record naming the
// asset by (type, identifier), owning the memory it is read into, and calling
// the resolve callbacks registered on it once resolved. One live entry per
// (type, identifier): each type's Create finds it or makes it.
#pragma once
#include <cstddef>
#include <utility>

#include "core/MemPool.h"
#include "platform/File.h"
#include "sdk/Types.h"

enum : u8 {
  SDE_LOADING = 1,  // read or re-read queued
  SDE_LOADED = 2,
  SDE_RESOLVED = 4,
  SDE_NOT_FOUND = 8,
  SDE_STATIC = 16,  // served by a loaded dataset
  SDE_READY = 32,
  SDE_PERSISTENT = 64,
  SDE_SUSPENDED = 128,
};

enum : u32 {
  SDE_CB_NODES = 5000,
  SDE_DEAD = 0xDEADBEEFu,  // id, position, size and data of a destroyed entry
  SDE_DEAD_BYTE = 222,     // its references and flags
};

class StreamDataEntry;
typedef void (*StreamResolveCB)(StreamDataEntry* entry, void* user);
// Told that the entry a waiter was queued on is going unresolved.
typedef void (*StreamDropCB)(void* user);

struct StreamResolveNode {
  StreamResolveCB function;
  void* user;
  u32 key;
  StreamResolveNode* next;
  StreamDropCB dropped;
};

class StreamDataEntry {
 public:
  // Records come from their type's entry pool of the stream manager: new
  // (type) T(...), null when the pool is used up or its pages are too small.
  static void* operator new(size_t size, int type) noexcept;
  static void operator delete(void* p, size_t size) noexcept;
  static void operator delete(void* p, int type) noexcept;

  // How a type's entry served by a loaded dataset begins.
  enum StaticRule {
    STATIC_NONE,            // never served by a dataset
    STATIC_READY,           // loaded, resolved and ready at once
    STATIC_READY_RESOLVED,  // the same, then Resolve(0)
    STATIC_RESOLVE,         // loaded, then ResolveEntry
  };

  // Finds the asset through the stream manager and queues its read, or serves
  // it from a dataset, or marks it not found.
  StreamDataEntry(u32 id, int type, int persistent, u32 priority);
  virtual ~StreamDataEntry();
  StreamDataEntry(const StreamDataEntry&) = delete;
  StreamDataEntry& operator=(const StreamDataEntry&) = delete;

  // force 0 drops a reference; force 1 ends the persistence of a persistent
  // entry.
  virtual void Delete(int force);
  virtual void Resolve(int /*reloaded*/) {}
  virtual void OnSuspend() {}
  virtual void OnResume() {}
  virtual void OnFlushData() {}

  // 1 when the entry went to the delayed-delete list, 0 when it was deleted.
  int Destroy();
  void Resume();
  void ResolveEntry();
  // A resolved entry calls the function at once and answers 0; else 1 when
  // the node was pushed, 0 when the node pool is used up.
  int AddResolveCallback(StreamResolveCB function, void* user, u32 key);
  // Pushes the node whatever the entry's state, for a waiter that needs the
  // next OnObjectReadyToUse (a resolved entry that is not ready yet): 1, or 0
  // when the node pool is used up. A waiter that holds no reference gives
  // dropped, called instead should the entry go before it is ready.
  int QueueResolveCallback(StreamResolveCB function, void* user, u32 key, StreamDropCB dropped = nullptr);
  int DeleteResolveCallback(u32 key);
  void OnObjectReadyToUse();

  // The find-or-create pattern of each type's Create: a live entry is taken
  // (persistent asked: made persistent, no new reference; else resumed or one
  // more reference); otherwise a new one is made, and one not found anywhere
  // is deleted again. *found tells which, when given.
  template <class T, class... Args>
  static T* FindOrCreate(u32 id, int type, int persistent, StaticRule rule, bool* found, Args&&... args) {
    if (StreamDataEntry* live = TakeLive(id, type, persistent)) {
      if (found) *found = true;
      return static_cast<T*>(live);
    }
    if (found) *found = false;
    if (!CanCreate(type)) return nullptr;
    T* e = new (type) T(std::forward<Args>(args)...);
    return static_cast<T*>(Begin(e, persistent, rule));
  }

  static void CreateCBMemPool();
  static void DestroyCBMemPool();

  u16 references;
  u8 flags;
  u8 type;
  u32 id;
  u32 position;
  u32 size;
  void* data;
  WiiFile* file;
  StreamResolveNode* callbacks;
  u32 priority;

  static MemPool* mpCBPool;
  static u32 mgMemAllocated;

 private:
  static StreamDataEntry* TakeLive(u32 id, int type, int persistent);
  static bool CanCreate(int type);
  static StreamDataEntry* Begin(StreamDataEntry* e, int persistent, StaticRule rule);
};

// A loaded entry that may be used; false for none.
inline bool StreamDataEntry_IsReady(const StreamDataEntry* e) { return e && (e->flags & SDE_READY); }
// Drops the slot's reference, when it holds one, and empties it.
template <class T>
void StreamDataEntry_Release(T** slot) {
  if (*slot) (*slot)->Delete(0);
  *slot = nullptr;
}

// How a message names the entry's record: `what` (its kind, "CellStr: cell"),
// its identifier and its file, when it is read from one.
void StreamDataEntry_Who(const StreamDataEntry* entry, const char* what, char* out, u32 size);
// Says that the entry's record is refused, with its file (none for a
// dataset's) and why when given, and counts it against the world whose files
// were added last: an asset that never resolves leaves a part missing, and
// what waits for it would wait for good. `what` names the kind of record
// ("TexRomStr: texture").
void StreamDataEntry_Refused(const StreamDataEntry* entry, const char* what, const char* why = nullptr);

// Completion of the entry's read, and of its re-read after a lend of city
// memory ended.
void StreamDataEntry_StreamCB(void* user);
void StreamDataEntry_ReloadedCB(void* user);

// Entries live in pages of 1,024 taken as the registry grows; index 0 is
// never used, so handle 0 stays null. A freed entry keeps its generation,
// which the next registration at that index advances.
#include "script/NativeRegistry.h"

#include <cstring>

#include "core/Mem.h"
#include "sdk/os/OS.h"

namespace {

constexpr unsigned kPageEntries = 1024;
constexpr unsigned kPages = 64;
constexpr unsigned kMaxIndex = 0xFFFF;

struct Entry {
  void* object;  // null while free
  u32 classId;
  u16 generation;
  u16 nextFree;
};

Entry* gPages[kPages];
unsigned gUsedIndices = 1;  // indices below this have been handed out at least once
u16 gFreeHead = 0;          // 0: no free entry
unsigned gCount = 0;
u16 gFirstGeneration = 0;  // advanced by each reset, so old handles stay stale

Entry* At(unsigned index) { return gPages[index / kPageEntries] + index % kPageEntries; }

Entry* Live(NativeHandle handle) {
  const unsigned index = handle & 0xFFFFu;
  if (index == 0 || index >= gUsedIndices) return nullptr;
  Entry* e = At(index);
  return e->object && e->generation == (handle >> 16) ? e : nullptr;
}

// An entry that was never used, from a new page when needed; 0 when full.
unsigned FreshIndex() {
  if (gUsedIndices > kMaxIndex) return 0;
  const unsigned page = gUsedIndices / kPageEntries;
  if (!gPages[page]) {
    gPages[page] = static_cast<Entry*>(_Mem_Alloc(kPageEntries * sizeof(Entry)));
    if (!gPages[page]) return 0;
    std::memset(gPages[page], 0, kPageEntries * sizeof(Entry));
    for (unsigned i = 0; i < kPageEntries; ++i) gPages[page][i].generation = gFirstGeneration;
  }
  return gUsedIndices++;
}

void Free(unsigned index, Entry* e) {
  e->object = nullptr;
  e->classId = 0;
  e->nextFree = gFreeHead;
  gFreeHead = static_cast<u16>(index);
  --gCount;
}

}  // namespace

NativeHandle NativeRegistry_Register(void* object, u32 classId) {
  if (!object) return 0;
  unsigned index = gFreeHead;
  if (index)
    gFreeHead = At(index)->nextFree;
  else
    index = FreshIndex();
  if (!index) {
    OSReport("NativeRegistry_Register: no room for another native object\n");
    return 0;
  }
  Entry* e = At(index);
  if (++e->generation == 0) e->generation = 1;
  e->object = object;
  e->classId = classId;
  ++gCount;
  return index | (static_cast<u32>(e->generation) << 16);
}

void* NativeRegistry_Resolve(NativeHandle handle, u32 classId) {
  const Entry* e = Live(handle);
  return e && e->classId == classId ? e->object : nullptr;
}

u32 NativeRegistry_ClassOf(NativeHandle handle) {
  const Entry* e = Live(handle);
  return e ? e->classId : 0;
}

void NativeRegistry_Unregister(NativeHandle handle) {
  if (Entry* e = Live(handle)) Free(handle & 0xFFFFu, e);
}

int NativeRegistry_UnregisterRange(const void* start, const void* end) {
  const char* lo = static_cast<const char*>(start);
  const char* hi = static_cast<const char*>(end);
  int n = 0;
  for (unsigned i = 1; i < gUsedIndices; ++i) {
    Entry* e = At(i);
    const char* p = static_cast<const char*>(e->object);
    if (p && p >= lo && p < hi) {
      Free(i, e);
      ++n;
    }
  }
  return n;
}

unsigned NativeRegistry_Count() { return gCount; }

void NativeRegistry_Reset() {
  for (Entry*& page : gPages) {
    if (page) Mem_Free(page);
    page = nullptr;
  }
  gUsedIndices = 1;
  gFreeHead = 0;
  gCount = 0;
  gFirstGeneration = static_cast<u16>(gFirstGeneration + 1);
}

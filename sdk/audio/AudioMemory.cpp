/*
 * Hands out memory from one block supplied by the caller, with the bookkeeping kept in headers
 * inside that block. Allocation cuts from the first free run that is large enough; freeing puts
 * the run back in address order and joins it to free neighbours. Both work on gPool, so
 * FMOD_Memory_Initialize has to come first. Nothing here locks, so calls must not overlap.
 */
#include "sdk/audio/AudioMemory.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sdk/audio/FMOD.h"

namespace audiokit {
namespace {

constexpr u32 kGranule = 32;
constexpr u32 kUsedMagic = 0xA0D10BEEu;

// Every run, free or used, starts with this header; a used run's payload
// follows it, so payloads keep the granule's alignment.
struct Run {
  u32 size;  // whole run, header included, a multiple of kGranule
  u32 magic;
  Run* next;  // next free run by address (free runs only)
  u8 pad[kGranule - 16];
};
// The pad allows for two u32 fields and an eight-byte pointer; with four-byte pointers this stops
// the build.
static_assert(sizeof(Run) == kGranule);

struct Pool {
  u8* base = nullptr;
  u32 length = 0;
  Run* free = nullptr;
  u32 inUse = 0;
  u32 peak = 0;
  u32 live = 0;
};
Pool gPool;

bool Inside(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return gPool.base && b >= gPool.base && b < gPool.base + gPool.length;
}

}  // namespace

bool Mem_HasBlock() { return gPool.base != nullptr; }

void* Mem_Alloc(u32 size) {
  if (!gPool.base || size > gPool.length) return nullptr;
  // A size of 100 takes 160 bytes, 32 of them header. A size of 0 still takes one granule.
  u32 need = (size + sizeof(Run) + kGranule - 1) / kGranule * kGranule;
  Run** link = &gPool.free;
  for (Run* r = gPool.free; r; link = &r->next, r = r->next) {
    if (r->size < need) continue;
    // A single granule left over could hold a header but no payload, so it stays with this run and
    // counts as in use.
    if (r->size - need >= 2 * kGranule) {
      Run* rest = reinterpret_cast<Run*>(reinterpret_cast<u8*>(r) + need);
      rest->size = r->size - need;
      rest->magic = 0;
      rest->next = r->next;
      *link = rest;
      r->size = need;
    } else {
      *link = r->next;
    }
    r->magic = kUsedMagic;
    r->next = nullptr;
    gPool.inUse += r->size;
    if (gPool.inUse > gPool.peak) gPool.peak = gPool.inUse;
    ++gPool.live;
    void* p = r + 1;
    std::memset(p, 0, r->size - sizeof(Run));
    return p;
  }
  return nullptr;
}

void Mem_Free(void* p) {
  if (!p) return;
  Run* r = static_cast<Run*>(p) - 1;
  // The range is tested before the magic is read. It is the header that is tested, since a
  // zero-size run at the block's end has p just past it.
  if (!Inside(r) || r->magic != kUsedMagic) {
    std::fprintf(stderr, "audio kit: free of %p, which is not a block of the kit\n", p);
    return;
  }
  r->magic = 0;
  gPool.inUse -= r->size;
  --gPool.live;
  Run* prev = nullptr;
  Run* next = gPool.free;
  while (next && next < r) {
    prev = next;
    next = next->next;
  }
  r->next = next;
  if (prev)
    prev->next = r;
  else
    gPool.free = r;
  // Joining next first lets prev take in both: neighbours of 64, 32 and 96 bytes end as one run of
  // 192.
  if (next && reinterpret_cast<u8*>(r) + r->size == reinterpret_cast<u8*>(next)) {
    r->size += next->size;
    r->next = next->next;
  }
  if (prev && reinterpret_cast<u8*>(prev) + prev->size == reinterpret_cast<u8*>(r)) {
    prev->size += r->size;
    prev->next = r->next;
  }
}

u32 Mem_InUse() { return gPool.inUse; }
bool Mem_Busy() { return gPool.live != 0; }

}  // namespace audiokit

using namespace audiokit;

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, s32 poollen, FMOD_MEMORY_ALLOCCALLBACK, FMOD_MEMORY_REALLOCCALLBACK,
                                   FMOD_MEMORY_FREECALLBACK, s32) {
  if (Mem_Busy()) return FMOD_ERR_INITIALIZED;
  // The old pool is forgotten before the arguments are checked, so a refused call leaves no block.
  gPool = Pool();
  if (!poolmem || poollen <= 0) return poolmem || poollen ? FMOD_ERR_INVALID_PARAM : FMOD_OK;
  // The start rounds up and the end down: 0x1000 bytes at 0x1010 give a pool from 0x1020 to
  // 0x2000.
  uintptr_t start = (reinterpret_cast<uintptr_t>(poolmem) + kGranule - 1) & ~uintptr_t(kGranule - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(poolmem) + u32(poollen)) & ~uintptr_t(kGranule - 1);
  if (end <= start + 2 * kGranule) return FMOD_ERR_INVALID_PARAM;
  gPool.base = reinterpret_cast<u8*>(start);
  gPool.length = u32(end - start);
  gPool.free = reinterpret_cast<Run*>(gPool.base);
  gPool.free->size = gPool.length;
  gPool.free->magic = 0;
  gPool.free->next = nullptr;
  return FMOD_OK;
}

FMOD_RESULT FMOD_Memory_GetStats(s32* currentalloced, s32* maxalloced) {
  if (currentalloced) *currentalloced = s32(gPool.inUse);
  if (maxalloced) *maxalloced = s32(gPool.peak);
  return FMOD_OK;
}

/*
 * Gives streamed data its memory out of one block heap, which also holds the block of entry
 * records and the block of a city's page pools. The city block is cut into pools sorted by page
 * size, so the largest pages lie at its top, where a lend takes its bytes. While a lend is on, new
 * data goes into the lent bytes and frees of pages in locked pools wait in a list until the
 * unlock. A free finds its source from the address and the size, so it needs the same size as the
 * allocation.
 */
#include "data/StreamMgrMemory.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "data/BlockHeap.h"
#include "sdk/os/OS.h"

namespace {

// Rounds up to a multiple of 128: 300 becomes 384, and 384 stays. A size within 127 of the u32
// limit would wrap to 0, hence the size checks ahead of the call in LockPoolMemory and
// AllocEntryData.
u32 RoundToBin(u32 size) { return (size + (STREAM_BIN_UNIT - 1)) & ~u32(STREAM_BIN_UNIT - 1); }

struct AcceptedBin {
  u32 pageSize;
  u32 count;
};

// The order bins are laid out in the city block, smallest pages first.
int SortBinOnSize(const AcceptedBin& a, const AcceptedBin& b) { return a.pageSize >= b.pageSize ? 1 : -1; }

}  // namespace

// The city limit saturates: from 4194304 KB on, the product would no longer fit in 32 bits.
StreamMgrMemory::StreamMgrMemory(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypeInfo)
    : cityStart(nullptr),
      cityEnd(nullptr),
      cityLimit(cityKB > 0xFFFFFFFFu / 1024 ? 0xFFFFFFFFu : cityKB * 1024),
      entryBlock(nullptr),
      citySize(0),
      lockRemaining(0),
      lockStart(nullptr),
      lockEnd(nullptr),
      lockNext(nullptr),
      lendPool(nullptr),
      useLentMemory(1),
      lendTaken(nullptr),
      deferred(nullptr),
      nDeferred(0),
      deferredRoom(0) {
  std::fill(std::begin(binPools), std::end(binPools), nullptr);
  std::fill(std::begin(entryPools), std::end(entryPools), nullptr);
  BlockHeap::Create(blockKB);
  if (!dataTypeInfo) return;
  // Summed in 64 bits so that a table too large for a u32 is noticed instead of wrapping into a
  // small block.
  u64 total = 0;
  for (int t = 0; t < STREAM_NUM_TYPES; ++t) total += u64(dataTypeInfo[t].maxEntries) * dataTypeInfo[t].entrySize;
  if (total == 0 || total > 0xFFFFFFFFu) return;
  entryBlock = BlockHeap::Alloc(u32(total));
  if (!entryBlock) return;
  u8* at = static_cast<u8*>(entryBlock);
  for (int t = 0; t < STREAM_NUM_TYPES; ++t) {
    const StreamDataTypeInfo& info = dataTypeInfo[t];
    entryPools[t] = new MemPool(at, int(info.maxEntries), int(info.entrySize));
    at += size_t(info.maxEntries) * info.entrySize;
  }
}

// The order matters: the pools lie in blocks of the block heap, so they go before their blocks,
// and the heap goes last.
StreamMgrMemory::~StreamMgrMemory() {
  DestroyPools();
  for (MemPool*& pool : entryPools) {
    delete pool;
    pool = nullptr;
  }
  BlockHeap::Free(entryBlock);
  entryBlock = nullptr;
  BlockHeap::Destroy();
}

void StreamMgrMemory::InitMemPools(const StreamBinRecord* bins, int count, int flag) {
  DestroyPools();
  AcceptedBin accepted[STREAM_NUM_BINS];
  int nAccepted = 0;
  u64 total = 0;
  for (int i = 0; bins && i < count; ++i) {
    u32 pageSize = bins[i].pageSize;
    u32 pages = bins[i].pageCount;
    // The cut rounds down: 10 pages become 6 and 3 become 2, while a bin of 1 or 2 pages is
    // dropped.
    if (!flag) pages = pages > 2 ? 2 * pages / 3 : 0;
    if (pages == 0 || pageSize == 0 || pageSize / STREAM_BIN_UNIT >= STREAM_NUM_BINS) continue;
    // A bin that would pass the limit is skipped, not the end of the loop, so a smaller one after
    // it can still fit.
    if (total + u64(pages) * pageSize > cityLimit) continue;
    if (nAccepted == STREAM_NUM_BINS) {
      OSReport("StreamMgrMemory::InitMemPools: more than %d bins, the rest are ignored\n", STREAM_NUM_BINS);
      break;
    }
    accepted[nAccepted++] = {pageSize, pages};
    total += u64(pages) * pageSize;
  }
  u32 blockSize = std::max(u32(total), u32(STREAM_MIN_CITY_BLOCK));
  cityStart = static_cast<u8*>(BlockHeap::Alloc(blockSize));
  if (!cityStart) return;
  cityEnd = cityStart + blockSize;
  citySize = blockSize;
  // Stable, so that of two bins of one page size the later one's pool takes
  // the slot, as the grid lists them.
  std::stable_sort(accepted, accepted + nAccepted,
                   [](const AcceptedBin& a, const AcceptedBin& b) { return SortBinOnSize(a, b) < 0; });
  u8* at = cityStart;
  for (int i = 0; i < nAccepted; ++i) {
    MemPool*& slot = binPools[accepted[i].pageSize / STREAM_BIN_UNIT];
    // Page sizes that share a slot, such as 256 and 300 (both slot 2), leave only the last pool.
    // The bytes of the replaced one stay unused, as the address has already moved past them.
    delete slot;
    slot = new MemPool(at, int(accepted[i].count), int(accepted[i].pageSize));
    at += size_t(accepted[i].count) * accepted[i].pageSize;
  }
}

void StreamMgrMemory::DestroyPools() {
  // Must come first: the unlock hands deferred pages back to pools that are deleted just below.
  UnlockPoolMemory();
  for (MemPool*& pool : binPools) {
    delete pool;
    pool = nullptr;
  }
  BlockHeap::Free(cityStart);
  cityStart = cityEnd = nullptr;
  citySize = 0;
}

int StreamMgrMemory::GetNumEntriesInPools() const {
  int used = 0;
  for (const MemPool* pool : binPools)
    if (pool) used += pool->count - pool->freeCount;
  return used;
}

MemPool* StreamMgrMemory::GetEntryPool(int type) const {
  return type >= 0 && type < STREAM_NUM_TYPES ? entryPools[type] : nullptr;
}

MemPool* StreamMgrMemory::GetBinPool(int bin) const {
  return bin >= 0 && bin < STREAM_NUM_BINS ? binPools[bin] : nullptr;
}

void* StreamMgrMemory::LockPoolMemory(u32 size) {
  if (lockStart) return nullptr;
  if (size == 0 || size > 0xFFFFFFFFu - STREAM_BIN_UNIT || RoundToBin(size) > citySize) return lockStart;
  lockStart = cityEnd - RoundToBin(size);
  lockEnd = cityEnd;
  lockNext = lockStart;
  u32 lockedInUse = 0;
  // Walks down from the largest pages, which lie highest, so the first pool outside the lent range
  // ends the search.
  for (int bin = STREAM_NUM_BINS - 1; bin >= 0; --bin) {
    MemPool* pool = binPools[bin];
    if (!pool) continue;
    if (!pool->IsInMemRange(lockStart, lockEnd)) break;
    pool->Lock();
    lockedInUse += u32(pool->count - pool->freeCount);
  }
  // Only pages in use now can be freed while the pools are locked.
  nDeferred = 0;
  deferredRoom = 0;
  deferred = lockedInUse ? static_cast<DeferredFree*>(_Mem_Alloc(lockedInUse * sizeof(DeferredFree))) : nullptr;
  if (deferred) deferredRoom = lockedInUse;
  // Nothing may be placed in the lent range until PrepLockedForStraming sets an amount; until then
  // AllocEntryData returns null while useLentMemory is 1.
  lockRemaining = 0;
  return lockStart;
}

// Restarts the lent range from its beginning, so data placed by an earlier call must no longer be
// in use. Only whole pages count: 10000 bytes in pages of 4096 give 2 pages.
void StreamMgrMemory::PrepLockedForStraming(u32 size, u32 pageSize) {
  if (!lockStart) return;
  u32 lent = u32(lockEnd - lockStart);
  if (size > lent) {
    OSReport("StreamMgrMemory::PrepLockedForStraming: %u bytes asked, %u lent\n", size, lent);
    size = lent;
  }
  lockRemaining = size;
  lockNext = lockStart;
  FreeLendPool();
  if (!pageSize) return;
  lendPool = new MemPool(lockStart, int(size / pageSize), int(pageSize));
  if (!lendPool || lendPool->count == 0) return;
  lendTaken = static_cast<u8*>(_Mem_Alloc(u32(lendPool->count)));
  if (lendTaken) {
    std::memset(lendTaken, 0, size_t(lendPool->count));
  } else {
    // Without the table of taken pages the pool can't be used; allocation then falls back to
    // placing data one after another, with the amount set above.
    delete lendPool;
    lendPool = nullptr;
  }
}

void StreamMgrMemory::FreeLendPool() {
  delete lendPool;
  lendPool = nullptr;
  Mem_Free(lendTaken);
  lendTaken = nullptr;
}

// Gives the page index, or -1 for an address outside the pool or not at the start of a page. An
// index alone doesn't prove the page was lent, so FreeEntryData also checks lendTaken.
int StreamMgrMemory::LendPage(const void* p) const {
  if (!lendPool || !lendTaken) return -1;
  const u8* a = static_cast<const u8*>(p);
  if (a < lendPool->pages || a >= lendPool->pages + size_t(lendPool->count) * lendPool->pageSize) return -1;
  size_t offset = size_t(a - lendPool->pages);
  if (offset % lendPool->pageSize) return -1;
  return int(offset / lendPool->pageSize);
}

void StreamMgrMemory::UnlockPoolMemory() {
  if (!lockStart) return;
  lockStart = lockEnd = lockNext = nullptr;
  lockRemaining = 0;
  FreeLendPool();
  for (MemPool* pool : binPools)
    if (pool) pool->Unlock();
  // Only after the pools are unlocked, since a locked pool would ignore these frees.
  for (u32 i = 0; i < nDeferred; ++i) deferred[i].pool->DeletePage(deferred[i].page);
  Mem_Free(deferred);
  deferred = nullptr;
  nDeferred = deferredRoom = 0;
}

void StreamMgrMemory::DeferFree(MemPool* pool, void* page) {
  if (nDeferred < deferredRoom)
    deferred[nDeferred++] = {pool, page};
  else
    OSReport("StreamMgrMemory::FreeEntryData: a page of a locked bin stays taken until the city's pools go\n");
}

// True when the block starts in the range, ends in it or covers it whole. Both ends are inclusive,
// so a block that only touches the range counts too.
bool StreamMgrMemory::IsInLockedMemory(const void* p, u32 size) const {
  if (!lockStart || !p || !size) return false;
  const u8* a = static_cast<const u8*>(p);
  const u8* b = a + size;
  return (a >= lockStart && a <= lockEnd) || (b >= lockStart && b <= lockEnd) || (a < lockStart && b > lockEnd);
}

void* StreamMgrMemory::AllocEntryData(u32 size, bool persistent) {
  if (size > 0xFFFFFFFFu - STREAM_BIN_UNIT) return nullptr;
  u32 rounded = RoundToBin(size);
  // During a lend persistent and other data alike come from the lent range, and a full range gives
  // null instead of turning to the heap.
  if (lockStart && useLentMemory == 1) {
    if (lendPool) {
      void* p = rounded <= u32(lendPool->pageSize) ? lendPool->AllocDataPage() : nullptr;
      if (p) lendTaken[LendPage(p)] = 1;
      return p;
    }
    if (lockRemaining < rounded) return nullptr;
    void* p = lockNext;
    lockNext += rounded;
    lockRemaining -= rounded;
    return p;
  }
  if (persistent) {
    // Only the exact bin is tried: 300 bytes round to 384 and look in bin 3. When it is missing or
    // full, the block heap serves the rounded size.
    u32 bin = rounded / STREAM_BIN_UNIT;
    if (bin < STREAM_NUM_BINS && binPools[bin] && binPools[bin]->freeCount > 0) {
      void* p = binPools[bin]->AllocDataPage();
      if (p) return p;
    }
  }
  return BlockHeap::Alloc(persistent ? rounded : size);
}

void StreamMgrMemory::FreeEntryData(void* p, u32 size) {
  if (!p) return;
  // Lent bytes without a lend pool are taken back whole by the unlock.
  int page = LendPage(p);
  if (page >= 0 && lendTaken[page]) {
    lendTaken[page] = 0;
    lendPool->DeletePage(p);
    return;
  }
  if (!lendPool && lockStart && p >= lockStart && p < lockNext) return;
  u8* a = static_cast<u8*>(p);
  if (a >= cityStart && a < cityEnd) {
    u32 bin = RoundToBin(size) / STREAM_BIN_UNIT;
    MemPool* pool = bin < STREAM_NUM_BINS ? binPools[bin] : nullptr;
    // The address must lie in this pool and at the start of a page; otherwise a wrong size would
    // put a foreign address into the pool's free pages.
    if (pool && pool->IsInMemRange(a, a + 1) && size_t(a - pool->pages) % size_t(pool->pageSize) == 0) {
      if (pool->locked)
        DeferFree(pool, p);
      else
        pool->DeletePage(p);
    } else
      OSReport("StreamMgrMemory::FreeEntryData: %u bytes at a city address that no bin of that size holds\n", size);
    return;
  }
  BlockHeap::Free(p);
}

/*
 * Threads all pages onto a free chain in Flush, which Init calls once the memory is there;
 * AllocDataPage then pops the head and DeletePage pushes a page back, so the page returned last
 * goes out first. The chain has no terminator that is tested: freeCount alone says where it ends.
 * Lock copies the links aside and stops both calls until Unlock writes them back. MemPool_Check
 * walks the chain under the same rules without changing it.
 */
#include "core/MemPool.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Assert.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSMemory.h"

MemPool::MemPool()
    : count(0),
      pageSize(0),
      pages(nullptr),
      lockSave(nullptr),
      freeHead(MEMPOOL_NO_PAGE),
      freeCount(0),
      ownsMemory(1),
      locked(0) {}

MemPool::MemPool(int count, int pageSize) : MemPool() { Init(count, pageSize); }

MemPool::MemPool(void* memory, int count, int pageSize) : MemPool() {
  if (memory) {
    pages = static_cast<u8*>(memory);
    // Must be cleared before Init, which would otherwise pass the caller's memory to Mem_Free and
    // allocate a block of its own.
    ownsMemory = 0;
  }
  Init(count, pageSize);
}

MemPool::~MemPool() { Destroy(); }

u16 MemPool::Link(int index) const {
  u16 next;
  // Copied bytewise because an odd pageSize puts some pages at odd addresses.
  std::memcpy(&next, pages + size_t(index) * pageSize, 2);
  return next;
}

void MemPool::SetLink(int index, u16 next) { std::memcpy(pages + size_t(index) * pageSize, &next, 2); }

void MemPool::Init(int newCount, int newPageSize) {
  // The sign tests come first, as a negative int would become a huge u64. The product must fit the
  // 32-bit size given to _Mem_Alloc: 65,535 pages of 65,537 bytes make exactly 0xFFFFFFFF and
  // pass, one byte more per page does not.
  if (newCount < 0 || newCount > MEMPOOL_MAX_PAGES || newPageSize < 2 ||
      u64(newCount) * u64(newPageSize) > 0xFFFFFFFFu) {
    OSReport("MemPool::Init: %d pages of %d bytes cannot be chained\n", newCount, newPageSize);
    newCount = 0;
  }
  count = newCount;
  pageSize = newPageSize;
  freeCount = 0;
  freeHead = MEMPOOL_NO_PAGE;
  if (ownsMemory) {
    // A second Init on a pool that owns its memory frees the old block, so pages handed out before
    // it must no longer be used.
    Mem_Free(pages);
    pages = count ? static_cast<u8*>(_Mem_Alloc(u32(count) * u32(pageSize))) : nullptr;
  }
  if (!pages) {
    count = 0;
    return;
  }
  Flush();
}

void MemPool::Flush() {
  if (!pages) return;
  // With 4 pages the links are 1, 2, 3 and 4. The last names no page, but freeCount reaches 0
  // before it could be used as an index.
  for (int i = 0; i < count; ++i) SetLink(i, u16(i + 1));
  freeCount = count;
  freeHead = 0;
}

void* MemPool::AllocDataPage(int, int) {
  if (freeCount == 0 || locked) return nullptr;
  BRASH_ASSERT(freeHead < count, "the free chain's head is a page of the pool");
  u8* page = pages + size_t(freeHead) * pageSize;
  freeHead = Link(freeHead);
  --freeCount;
  return page;
}

void MemPool::DeletePage(void* page) {
  if (!page || locked) return;
  // A foreign page would put a stray link on the chain and hand its bytes out.
  BRASH_ASSERT(page >= pages && static_cast<u8*>(page) < pages + size_t(count) * pageSize,
               "a page given back lies inside its pool");
  BRASH_ASSERT((static_cast<u8*>(page) - pages) % pageSize == 0, "a page given back starts on a page");
  BRASH_ASSERT(freeCount < count, "a pool takes back no more pages than it holds");
  int index = int((static_cast<u8*>(page) - pages) / pageSize);
  SetLink(index, freeHead);
  freeHead = u16(index);
  ++freeCount;
}

void MemPool::Lock() {
  if (ownsMemory || locked) return;
  // Of n free pages only the first n - 1 links matter, so one free page or none needs no saved
  // chain.
  if (freeCount > 1) {
    lockSave = static_cast<u16*>(_Mem_Alloc(u32(freeCount - 1) * 2));
    if (!lockSave) {
      OSReport("MemPool::Lock: no memory to save the free chain, pool left unlocked\n");
      return;
    }
    u16 page = freeHead;
    // For the chain 2, 0, 3 this saves 0 and 3; the head, 2, stays in freeHead, which the caller's
    // overwriting does not touch.
    for (int i = 0; i < freeCount - 1; ++i) page = lockSave[i] = Link(page);
  }
  locked = 1;
}

void MemPool::Unlock() {
  if (!locked) return;
  if (lockSave) {
    u16 page = freeHead;
    for (int i = 0; i < freeCount - 1; ++i) {
      // The same chain is rebuilt as 2 to 0, then 0 to 3. Page 3 keeps whatever the caller left in
      // its link, since nothing follows it.
      SetLink(page, lockSave[i]);
      page = lockSave[i];
    }
    Mem_Free(lockSave);
    lockSave = nullptr;
  }
  locked = 0;
}

int MemPool::IsInMemRange(void* start, void* end) {
  if (ownsMemory || !pages) return 0;
  const u8* s = static_cast<const u8*>(start);
  const u8* e = static_cast<const u8*>(end);
  const u8* lo = pages;
  const u8* hi = pages + size_t(count) * pageSize;
  // The range starts inside, ends inside, or encloses the pages. One that ends exactly at the
  // first page or starts just past the last does not count.
  return (s >= lo && s < hi) || (e > lo && e <= hi) || (s < lo && e > hi);
}

void MemPool::Destroy() {
  if (ownsMemory) Mem_Free(pages);
  Mem_Free(lockSave);
  // ownsMemory is left as it was: a later Init allocates again for a pool that owned its block,
  // while a pool over caller memory, its pages now null, stays empty.
  pages = nullptr;
  lockSave = nullptr;
  count = 0;
  freeCount = 0;
  freeHead = MEMPOOL_NO_PAGE;
  locked = 0;
}

BRASH_CHECK_WALK bool MemPool_Check(const MemPool* pool, u8* freeMap) {
  // Named by its pages, which over caller memory may lie outside the banks.
  char where[32];
  if (OS_IsConsolePointer(pool->pages))
    std::snprintf(where, sizeof where, "0x%08X", OS_ToConsole(pool->pages));
  else
    std::snprintf(where, sizeof where, "%p", static_cast<const void*>(pool->pages));
  CheckFaults fault("MemPool_Check - Error: pool %s", where);
  const void* pages = pool->pages;
  if (pool->count < 0 || pool->count > MEMPOOL_MAX_PAGES || (pool->count && (!pages || pool->pageSize < 2))) {
    fault("holds %d pages of %d bytes", pool->count, pool->pageSize);
    return false;
  }
  // Checked before the walk, since freeCount bounds the loop and count sizes the map.
  if (pool->freeCount < 0 || pool->freeCount > pool->count) {
    fault("has %d free pages of %d", pool->freeCount, pool->count);
    return false;
  }
  if (pool->locked && pool->freeCount > 1 && !pool->lockSave) fault("is locked without its saved chain");
  // The host allocator, so that checking never moves the game's heap figures.
  std::vector<u8> seen(size_t(pool->count), 0);
  u16 page = pool->freeHead;
  for (int i = 0; i < pool->freeCount; ++i) {
    if (page >= pool->count) {
      fault("free page %d of %d is page %u, past its %d pages", i + 1, pool->freeCount, page, pool->count);
      return false;
    }
    if (seen[page]) {
      fault("page %u is on the free chain twice", page);
      return false;
    }
    seen[page] = 1;
    if (i + 1 < pool->freeCount) page = pool->locked ? pool->lockSave[i] : pool->Link(page);
  }
  // Reached only after the whole chain was walked; on an early return freeMap is left untouched.
  if (freeMap) std::memcpy(freeMap, seen.data(), seen.size());
  return fault.Count() == 0;
}

int MemPool_PageOf(const MemPool* pool, const void* p) {
  const u8* at = static_cast<const u8*>(p);
  if (!pool->pages || pool->pageSize <= 0 || at < pool->pages) return -1;
  const size_t offset = size_t(at - pool->pages);
  // With 4 pages of 32 bytes, offset 64 gives page 2, while 65 (inside a page) and 128 (past the
  // last) give -1.
  if (offset % size_t(pool->pageSize) != 0 || offset / size_t(pool->pageSize) >= size_t(pool->count)) return -1;
  return int(offset / size_t(pool->pageSize));
}

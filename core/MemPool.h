// Fixed-size pages from one block, in constant time. The free pages are chained
// through their own first two bytes by 16-bit page indices, so a pool has at
// most 65,535 pages and pages of at least 2 bytes.
//
// A pool over caller memory can be locked: allocation and freeing stop, and the
// caller may overwrite the pages (reload them); Unlock writes the free chain
// back as it was.
#pragma once
#include "core/Mem.h"

enum { MEMPOOL_MAX_PAGES = 65535, MEMPOOL_NO_PAGE = 0xFFFF };

class MemPool {
 public:
  MEM_CLASS_ALLOC

  MemPool();
  MemPool(int count, int pageSize);
  // Over the caller's memory when it is not null (the pool does not own it).
  MemPool(void* memory, int count, int pageSize);
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  // Sets the sizes, allocates when the pool owns its memory, and frees every
  // page. Counts the 16-bit chain cannot address are reported and leave the
  // pool empty.
  void Init(int count, int pageSize);
  // The head page, its contents as they were; null when none is free or the
  // pool is locked. The arguments are not used.
  void* AllocDataPage(int = 0, int = 0);
  // Gives a page of this pool back; null, or any page while locked, is ignored.
  void DeletePage(void* page);
  void Flush();
  void Lock();
  void Unlock();
  // Pools over caller memory: 1 when [start, end] overlaps the pages.
  int IsInMemRange(void* start, void* end);
  void Destroy();

  int count;
  int pageSize;
  u8* pages;
  u16* lockSave;
  u16 freeHead;
  int freeCount;
  s16 ownsMemory;
  s16 locked;

 private:
  friend bool MemPool_Check(const MemPool* pool, u8* freeMap);
  u16 Link(int index) const;
  void SetLink(int index, u16 next);
};

// Walks the free chain (or, while locked, the chain saved by Lock) and reports
// each fault, naming the pool by its pages' address and the page at fault:
// every free page inside the pool and on the chain once, as many as
// freeCount. True when sound; reads only. A walker of what lives in the pages
// passes freeMap (count bytes): each free page's byte is set, the others
// cleared.
bool MemPool_Check(const MemPool* pool, u8* freeMap = nullptr);
// The index of the page that starts at p; -1 when p is not the start of a page
// of the pool.
int MemPool_PageOf(const MemPool* pool, const void* p);

// Memory of streamed data: the block heap, one pool of entry records per
// stream type, and per city a set of size-bin pools for persistent city data,
// the top of which can be lent to another user (a movie) and given back.
#pragma once
#include "core/BigEndian.h"
#include "core/MemPool.h"

enum {
  STREAM_NUM_TYPES = 8,
  STREAM_NUM_BINS = 1000,
  STREAM_BIN_UNIT = 128,             // bytes per bin step; streamed sizes round up to it
  STREAM_MIN_CITY_BLOCK = 0x300000,  // the city block is never smaller
};

// One stream type's entry records: how many may live at once and their size.
struct StreamDataTypeInfo {
  u32 maxEntries;
  u32 entrySize;
};

// A size-bin record of a city grid (baked, big-endian).
struct StreamBinRecord {
  be_u32 pageSize;  // a multiple of 128
  be_u16 pageCount;
  be_u16 unused;
};
static_assert(sizeof(StreamBinRecord) == 8);

class StreamMgrMemory {
 public:
  MEM_CLASS_ALLOC

  // Creates the block heap (blockKB) and the entry pools in one block of it;
  // when that block cannot be had the entry pools stay null.
  StreamMgrMemory(u32 blockKB, u32 cityKB, const StreamDataTypeInfo* dataTypeInfo);
  ~StreamMgrMemory();
  StreamMgrMemory(const StreamMgrMemory&) = delete;
  StreamMgrMemory& operator=(const StreamMgrMemory&) = delete;

  // Builds the bin pools of a city from its grid's bin table; flag 0 gives
  // each bin two thirds of its page count.
  void InitMemPools(const StreamBinRecord* bins, int count, int flag);
  void DestroyPools();
  int GetNumEntriesInPools() const;
  MemPool* GetEntryPool(int type) const;
  MemPool* GetBinPool(int bin) const;

  // Lends the top size bytes (rounded to 128) of the city block: its start,
  // or 0 when nothing could be lent (already lent, size 0 or too large).
  void* LockPoolMemory(u32 size);
  // Streamed data go into the first size bytes of the lent range: as pages of
  // pageSize when it is non-zero, else one after another.
  void PrepLockedForStraming(u32 size, u32 pageSize);
  void UnlockPoolMemory();
  bool IsInLockedMemory(const void* p, u32 size) const;

  // The data block of a stream entry (lent range, bin pool, or block heap);
  // null when none can be had.
  void* AllocEntryData(u32 size, bool persistent);
  void FreeEntryData(void* p, u32 size);

  MemPool* binPools[STREAM_NUM_BINS];
  u8* cityStart;
  u8* cityEnd;
  u32 cityLimit;
  MemPool* entryPools[STREAM_NUM_TYPES];
  void* entryBlock;
  u32 citySize;
  u32 lockRemaining;
  u8* lockStart;
  u8* lockEnd;
  u8* lockNext;  // next free byte of the lent range when there is no lend pool
  MemPool* lendPool;
  u32 useLentMemory;

 private:
  // Which lend-pool pages are handed out: the lent range also holds the
  // pages of entries read before the lending, which must not join its chain.
  int LendPage(const void* p) const;
  void FreeLendPool();
  // A locked pool ignores frees: its pages freed during a lend are kept
  // here and given back once the pools are unlocked.
  void DeferFree(MemPool* pool, void* page);
  u8* lendTaken;
  struct DeferredFree {
    MemPool* pool;
    void* page;
  };
  DeferredFree* deferred;
  u32 nDeferred;
  u32 deferredRoom;
};

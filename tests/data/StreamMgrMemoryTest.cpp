/*
 * Checks how StreamMgrMemory divides its memory: entry pools by type, a city block cut into bins
 * by page size, and a lent range taken from the end of that block. InitMemPools lays out the bins,
 * and AllocEntryData then chooses between bin, lent range and memory outside the city block.
 * Lending has its own order: LockPoolMemory takes the range, PrepLockedForStraming makes it
 * usable, and UnlockPoolMemory gives it back. The tests compare raw addresses with the block's
 * bounds, so they depend on the exact layout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/BlockHeap.h"
#include "data/StreamMgrMemory.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"

namespace stream_mgr_memory_test {

namespace {

// Each pair is the number of entries and the bytes of one entry. The first pool takes 40 x 36 =
// 1,440 bytes, so the second starts at that offset in the entry block.
const StreamDataTypeInfo kTypes[STREAM_NUM_TYPES] = {{40, 36}, {40, 40}, {20, 104}, {5, 36},
                                                     {3, 40},  {2, 36},  {20, 64},  {2, 36}};

std::vector<StreamBinRecord> Bins(std::initializer_list<std::pair<u32, u16>> list) {
  std::vector<StreamBinRecord> bins;
  for (auto [size, count] : list) {
    StreamBinRecord r;
    r.pageSize = size;
    r.pageCount = count;
    r.unused = 0xFFFF;
    bins.push_back(r);
  }
  return bins;
}

class StreamMgrMemoryTest : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    mem = new StreamMgrMemory(8192, 4096, kTypes);
  }
  void TearDown() override {
    delete mem;
    // Deleting the manager must take the block heap down with it, which has to be checked before
    // the base fixture resets the memory.
    EXPECT_EQ(BlockHeap::GetHeapPointer(), nullptr);
    FreshMemory::TearDown();
  }
  int Pages(u32 pageSize) {
    // Bins are looked up by page size in steps of 128 bytes, so 256 is bin 2 and 1,024 is bin 8. A
    // size without a pool counts as 0 pages, the same as an empty one.
    MemPool* pool = mem->GetBinPool(int(pageSize / STREAM_BIN_UNIT));
    return pool ? pool->count : 0;
  }
  StreamMgrMemory* mem = nullptr;
};

TEST_F(StreamMgrMemoryTest, EntryPoolsLieBackToBackInTypeOrder) {
  ASSERT_NE(BlockHeap::GetHeapPointer(), nullptr);
  EXPECT_EQ(BlockHeap::mvMemorySize, 8192u * 1024);
  u8* at = static_cast<u8*>(mem->entryBlock);
  for (int t = 0; t < STREAM_NUM_TYPES; ++t) {
    MemPool* pool = mem->GetEntryPool(t);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->pages, at);
    EXPECT_EQ(pool->count, int(kTypes[t].maxEntries));
    EXPECT_EQ(pool->pageSize, int(kTypes[t].entrySize));
    at += kTypes[t].maxEntries * kTypes[t].entrySize;
  }
  // Types run from 0 to 7, so 8 is the first index out of range.
  EXPECT_EQ(mem->GetEntryPool(8), nullptr);
}

TEST_F(StreamMgrMemoryTest, PageCountsFollowTheGridFlag) {
  struct Case {
    int flag;
    u16 count;
    int pages;
  } cases[] = {{0, 3, 2}, {0, 2, 0}, {0, 1, 0}, {0, 9, 6}, {0, 10, 6}, {1, 2, 2}, {1, 1, 1}, {1, 0, 0}};
  for (const Case& c : cases) {
    auto bins = Bins({{256, c.count}});
    mem->InitMemPools(bins.data(), 1, c.flag);
    EXPECT_EQ(Pages(256), c.pages) << "flag " << c.flag << " count " << c.count;
  }
}

TEST_F(StreamMgrMemoryTest, BinsAreLaidSmallestFirstWithinTheCityLimit) {
  // 4 MB city limit: the 2 MB bin fits, the next 3 MB one no longer does,
  // a page size of 1000 bins or more never does.
  auto bins = Bins({{1024, 2048}, {128, 10}, {3 * 1024, 1024}, {128000, 1}, {384, 4}, {128, 6}});
  mem->InitMemPools(bins.data(), int(bins.size()), 1);
  EXPECT_EQ(Pages(1024), 2048);
  EXPECT_EQ(Pages(3 * 1024), 0);
  EXPECT_EQ(Pages(384), 4);
  EXPECT_EQ(Pages(128), 6);  // the later record of one size takes the slot
  u32 total = 1024 * 2048 + 384 * 4 + 128 * 10 + 128 * 6;
  // The bins that fit add up to 2,100,736 bytes, below the 3 MB minimum, so the block is made
  // larger than its contents.
  EXPECT_EQ(mem->citySize, u32(STREAM_MIN_CITY_BLOCK)) << total;
  // The replaced record of ten 128-byte pages still takes up its space, so the pool in use starts
  // behind it. The 384-byte bin then begins after 10 + 6 = 16 pages, at 2,048, and the 1,024-byte
  // bin at 2,048 + 1,536 = 3,584.
  EXPECT_EQ(mem->GetBinPool(1)->pages, mem->cityStart + 128 * 10);
  EXPECT_EQ(mem->GetBinPool(3)->pages, mem->cityStart + 128 * 16);
  EXPECT_EQ(mem->GetBinPool(8)->pages, mem->cityStart + 128 * 16 + 384 * 4);
  EXPECT_EQ(mem->cityEnd, mem->cityStart + mem->citySize);

  // Above 3 MB the block is exactly the bins.
  auto large = Bins({{2048, 1024}, {4096, 512}});
  mem->InitMemPools(large.data(), 2, 1);
  EXPECT_EQ(mem->citySize, 4u * 1024 * 1024);
  // Laying out anew drops the former bins, so pool pointers from before the call must not be used
  // after it.
  EXPECT_EQ(mem->GetBinPool(1), nullptr);
  EXPECT_EQ(mem->GetBinPool(32)->pages + 4096 * 512, mem->cityEnd);
}

TEST_F(StreamMgrMemoryTest, PersistentDataComeFromTheirBinUntilItIsFull) {
  auto bins = Bins({{256, 2}});
  mem->InitMemPools(bins.data(), 1, 1);
  u8* a = static_cast<u8*>(mem->AllocEntryData(200, true));
  // 129 is the smallest size served by the 256-byte bin, as sizes up to 128 belong to the bin
  // below. This takes the second and last page.
  u8* b = static_cast<u8*>(mem->AllocEntryData(129, true));
  u8* c = static_cast<u8*>(mem->AllocEntryData(256, true));
  u8* d = static_cast<u8*>(mem->AllocEntryData(256, false));
  EXPECT_TRUE(a >= mem->cityStart && a < mem->cityEnd);
  EXPECT_TRUE(b >= mem->cityStart && b < mem->cityEnd);
  // With the bin full, persistent data are placed outside the city block instead of failing. Data
  // that are not persistent go there as well.
  EXPECT_FALSE(c >= mem->cityStart && c < mem->cityEnd);
  EXPECT_FALSE(d >= mem->cityStart && d < mem->cityEnd);
  for (u8* p : {a, b, c, d}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
  EXPECT_EQ(mem->GetNumEntriesInPools(), 2);
  mem->FreeEntryData(a, 200);
  EXPECT_EQ(mem->GetNumEntriesInPools(), 1);
  // The freed page is handed out again although the size differs, since 200 and 250 bytes share a
  // bin.
  EXPECT_EQ(mem->AllocEntryData(250, true), a);
  // Pages are given back with the size last asked for, which is why `a` is now freed as 250.
  for (auto [p, n] : {std::pair{a, 250u}, {b, 129u}, {c, 256u}, {d, 256u}}) mem->FreeEntryData(p, n);
  EXPECT_EQ(mem->GetNumEntriesInPools(), 0);
}

TEST_F(StreamMgrMemoryTest, LendingLocksTheTopPoolsUntilUnlocked) {
  auto bins = Bins({{128, 8192}, {1024, 1024}, {2048, 512}});  // 1 MB each, 3 MB in all
  mem->InitMemPools(bins.data(), 3, 1);
  MemPool* small = mem->GetBinPool(1);
  MemPool* middle = mem->GetBinPool(8);
  MemPool* top = mem->GetBinPool(16);
  // Held across the lending, to show below that a page handed out earlier can still be freed while
  // its pool is locked.
  void* kept = top->AllocDataPage();

  EXPECT_EQ(mem->LockPoolMemory(0), nullptr);
  EXPECT_EQ(mem->LockPoolMemory(mem->citySize + 1), nullptr);
  u8* start = static_cast<u8*>(mem->LockPoolMemory(1024 * 1024 + 1));
  // The request is rounded up to 1 MB + 128 and measured back from the end. The extra 128 bytes
  // reach into the middle pool, so that one is locked as well as the top one.
  ASSERT_EQ(start, mem->cityEnd - (1024 * 1024 + 128));
  EXPECT_EQ(mem->LockPoolMemory(4096), nullptr);  // already lent
  EXPECT_TRUE(top->locked && middle->locked);
  EXPECT_FALSE(small->locked);
  EXPECT_EQ(mem->AllocEntryData(100, true), nullptr);  // nothing prepared to lend yet

  EXPECT_TRUE(mem->IsInLockedMemory(start, 1));
  // Any overlap counts: 32 bytes from 16 before the start cross it, while 16 bytes from 32 before
  // it end short of it.
  EXPECT_TRUE(mem->IsInLockedMemory(start - 16, 32));
  EXPECT_TRUE(mem->IsInLockedMemory(start - 16, 2 * 1024 * 1024));
  EXPECT_FALSE(mem->IsInLockedMemory(start - 32, 16));
  EXPECT_FALSE(mem->IsInLockedMemory(nullptr, 16));

  // Without a lend pool the lent range is handed out in order.
  mem->PrepLockedForStraming(1000, 0);
  // Blocks of 300 bytes take 384 each, so two use 768 of the 1,000 prepared and a third does not
  // fit.
  EXPECT_EQ(mem->AllocEntryData(300, false), start);
  EXPECT_EQ(mem->AllocEntryData(300, true), start + 384);
  EXPECT_EQ(mem->AllocEntryData(300, false), nullptr);  // 232 bytes remain
  EXPECT_EQ(mem->lockStart, start);

  // With one, pages of it; a size past the lent range is cut to it.
  OutputCapture out;
  // Preparing again starts the range over, so its first page is the address already handed out
  // above. The 64 MB are cut to 1,048,704 bytes, which hold 256 pages of 4,096 with 128 bytes left
  // over.
  mem->PrepLockedForStraming(64 * 1024 * 1024, 4096);
  EXPECT_NE(out.Take().find("PrepLockedForStraming"), std::string::npos);
  ASSERT_NE(mem->lendPool, nullptr);
  EXPECT_EQ(mem->lendPool->count, (1024 * 1024 + 128) / 4096);
  void* lent = mem->AllocEntryData(4000, true);
  EXPECT_EQ(lent, start);
  mem->FreeEntryData(kept, 2048);  // a page from before the lending is not put in the lend pool
  EXPECT_EQ(mem->lendPool->freeCount, mem->lendPool->count - 1);
  mem->FreeEntryData(lent, 4000);
  EXPECT_EQ(mem->lendPool->freeCount, mem->lendPool->count);

  // Unlocking removes the lend pool too, so pages of it must not be used afterwards. The range can
  // then be lent again.
  mem->UnlockPoolMemory();
  EXPECT_EQ(mem->lockStart, nullptr);
  EXPECT_EQ(mem->lendPool, nullptr);
  EXPECT_FALSE(top->locked || middle->locked);
  EXPECT_FALSE(mem->IsInLockedMemory(start, 1));
  EXPECT_NE(mem->LockPoolMemory(4096), nullptr);
}

TEST_F(StreamMgrMemoryTest, LentMemoryIsSkippedWhenItsUseIsOff) {
  auto bins = Bins({{256, 16}});
  mem->InitMemPools(bins.data(), 1, 1);
  u8* start = static_cast<u8*>(mem->LockPoolMemory(4096));
  mem->PrepLockedForStraming(4096, 256);
  // The range stays locked and prepared; only the choice made by AllocEntryData changes, so the
  // page comes from the ordinary bin until the switch is set back.
  mem->useLentMemory = 0;
  u8* p = static_cast<u8*>(mem->AllocEntryData(256, true));
  EXPECT_EQ(p, mem->GetBinPool(2)->pages);
  EXPECT_LT(p, start);
  mem->useLentMemory = 1;
  EXPECT_EQ(mem->AllocEntryData(256, true), start);
}

TEST(StreamMgrMemory, NoCityBlockMeansNoPoolsAndNothingToLend) {
  // This test has no fixture, so it resets the memory itself before building its manager.
  ResetMemory();
  OutputCapture quiet;
  StreamMgrMemory mem(1024, 4096, kTypes);  // a 1 MB block heap cannot hold a 3 MB city block
  auto bins = Bins({{256, 16}});
  mem.InitMemPools(bins.data(), 1, 1);
  EXPECT_EQ(mem.cityStart, nullptr);
  EXPECT_EQ(mem.GetBinPool(2), nullptr);
  EXPECT_EQ(mem.LockPoolMemory(128), nullptr);
  // Without bins, even persistent data fall back to memory outside them, and the same
  // FreeEntryData call takes them back.
  void* p = mem.AllocEntryData(256, true);
  EXPECT_NE(p, nullptr);
  mem.FreeEntryData(p, 256);
}

}  // namespace

}  // namespace stream_mgr_memory_test

/*
 * Checks a pool of equal-sized pages whose free pages form a chain, each link being stored inside
 * the free page itself. Allocation takes the head of the chain and deletion puts a page back
 * there. Because page contents and links share memory, the tests overwrite pages on purpose, then
 * see whether Flush, Lock with Unlock, and MemPool_Check cope. Pools either own their pages or use
 * a block from the caller, and locking and range tests act only on the latter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/MemPool.h"
#include "sdk/os/OSMemory.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

using MemPoolTest = FreshMemory;

TEST_F(MemPoolTest, ReusesPagesLastInFirstOut) {
  MemPool pool(3, 32);
  ASSERT_NE(pool.pages, nullptr);
  EXPECT_EQ(pool.ownsMemory, 1);
  u8* page[3];
  for (int i = 0; i < 3; ++i) {
    page[i] = static_cast<u8*>(pool.AllocDataPage(0, 0));
    // A new pool hands its pages out in address order.
    EXPECT_EQ(page[i], pool.pages + i * 32);
  }
  EXPECT_EQ(pool.AllocDataPage(0, 0), nullptr);
  pool.DeletePage(page[1]);
  pool.DeletePage(page[0]);
  // Deleting null is ignored: the count below stays at 2.
  pool.DeletePage(nullptr);
  EXPECT_EQ(pool.freeCount, 2);
  EXPECT_EQ(pool.AllocDataPage(0, 0), page[0]);
  EXPECT_EQ(pool.AllocDataPage(0, 0), page[1]);
  EXPECT_EQ(pool.AllocDataPage(0, 0), nullptr);
}

TEST_F(MemPoolTest, FlushFreesEveryPage) {
  MemPool pool(4, 8);
  // The fill destroys any old links in three pages, so Flush has to rebuild the chain from
  // scratch, back in address order.
  for (int i = 0; i < 3; ++i) std::memset(pool.AllocDataPage(0, 0), 0xEE, 8);
  pool.Flush();
  EXPECT_EQ(pool.freeCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pool.AllocDataPage(0, 0), pool.pages + i * 8);
}

TEST_F(MemPoolTest, LockFreezesAndUnlockRestoresTheChain) {
  u8* memory = static_cast<u8*>(_Mem_Alloc(6 * 16));
  MemPool pool(memory, 6, 16);
  EXPECT_EQ(pool.ownsMemory, 0);
  EXPECT_EQ(pool.pages, memory);
  std::vector<void*> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(pool.AllocDataPage(0, 0));
  for (int i : {4, 1, 3}) pool.DeletePage(taken[i]);  // free chain: 3, 1, 4

  pool.Lock();
  EXPECT_EQ(pool.locked, 1);
  EXPECT_EQ(pool.AllocDataPage(0, 0), nullptr);
  // A page deleted while locked is not taken back, so the count stays at 3.
  pool.DeletePage(taken[0]);
  EXPECT_EQ(pool.freeCount, 3);
  std::memset(memory, 0x5A, 6 * 16);  // the pages are reloaded meanwhile
  // Unlock writes the saved links over the 0x5A bytes, which gives the order 3, 1, 4 again.
  pool.Unlock();
  EXPECT_EQ(pool.locked, 0);
  EXPECT_EQ(pool.lockSave, nullptr);
  for (int i : {3, 1, 4}) EXPECT_EQ(pool.AllocDataPage(0, 0), taken[i]);
  EXPECT_EQ(pool.AllocDataPage(0, 0), nullptr);

  // One free page: nothing to save, but still locked.
  pool.DeletePage(taken[2]);
  pool.Lock();
  EXPECT_EQ(pool.locked, 1);
  EXPECT_EQ(pool.lockSave, nullptr);
  pool.Unlock();
  EXPECT_EQ(pool.AllocDataPage(0, 0), taken[2]);

  // A pool that owns its pages is never locked.
  MemPool owning(2, 4);
  owning.Lock();
  EXPECT_EQ(owning.locked, 0);
  EXPECT_NE(owning.AllocDataPage(0, 0), nullptr);
  pool.Destroy();
  // The pool does not own this block, so the caller frees it after Destroy.
  Mem_Free(memory);
}

TEST_F(MemPoolTest, RangeTestOnlyForCallerMemory) {
  u8* memory = static_cast<u8*>(_Mem_Alloc(4 * 16));
  MemPool pool(memory, 4, 16);
  u8* end = memory + 64;
  struct Case {
    u8 *start, *end;
    int expected;
  } cases[] = {
      {memory + 10, memory + 20, 1}, {memory - 8, memory + 1, 1}, {end - 1, end + 8, 1},
      {memory - 16, end + 16, 1},    {memory - 16, memory, 0},    {end, end + 16, 0},
  };
  // The ranges are half open: one ending exactly at memory, or starting exactly at end, does not
  // touch the pool, while a single shared byte does.
  for (const Case& c : cases) EXPECT_EQ(pool.IsInMemRange(c.start, c.end), c.expected);
  MemPool owning(4, 16);
  EXPECT_EQ(owning.IsInMemRange(owning.pages, owning.pages + 8), 0);
  pool.Destroy();
  Mem_Free(memory);
}

TEST_F(MemPoolTest, CheckFollowsTheChainAndNamesThePageAtFault) {
  u8* memory = static_cast<u8*>(_Mem_Alloc(4 * 16));
  MemPool pool(memory, 4, 16);
  std::vector<u8*> taken;
  for (int i = 0; i < 4; ++i) taken.push_back(static_cast<u8*>(pool.AllocDataPage(0, 0)));
  pool.DeletePage(taken[2]);
  pool.DeletePage(taken[0]);  // free chain: 0, 2
  EXPECT_TRUE(MemPool_Check(&pool));
  char where[64];
  std::snprintf(where, sizeof where, "MemPool_Check - Error: pool 0x%08X ", OS_ToConsole(memory));
  // Page 0 heads the chain, so its link decides the second step: 9 leads past the pool and 0 leads
  // back to itself. In the last case the link is sound and only the count is wrong.
  const struct {
    u16 link;  // written over page 0's link
    int freeCount;
    const char* expected;
  } cases[] = {
      {9, 2, "free page 2 of 2 is page 9, past its 4 pages\n"},
      {0, 2, "page 0 is on the free chain twice\n"},
      {2, 5, "has 5 free pages of 4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::memcpy(taken[0], &c.link, 2);  // a stray write into a free page
    pool.freeCount = c.freeCount;
    OutputCapture out;
    EXPECT_FALSE(MemPool_Check(&pool));
    EXPECT_EQ(out.Take(), std::string(where) + c.expected);
    // Restores the link from page 0 to page 2 for the next case.
    const u16 two = 2;
    std::memcpy(taken[0], &two, 2);
    pool.freeCount = 2;
  }
  // Locked, the pages may be reloaded: the chain saved by Lock is walked.
  pool.Lock();
  std::memset(memory, 0xFF, 4 * 16);
  EXPECT_TRUE(MemPool_Check(&pool));
  pool.Destroy();
  Mem_Free(memory);
}

TEST_F(MemPoolTest, RefusesChainsItCannotAddress) {
  OutputCapture out;
  // Links are 16 bits wide. 65535 pages use indices 0 to 65534 and leave one value to mean no
  // page; 65536 pages would leave none. A page of 1 byte cannot hold a link.
  MemPool big(65536, 2);
  MemPool tiny(4, 1);
  EXPECT_EQ(out.Take(),
            "MemPool::Init: 65536 pages of 2 bytes cannot be chained\n"
            "MemPool::Init: 4 pages of 1 bytes cannot be chained\n");
  EXPECT_EQ(big.AllocDataPage(0, 0), nullptr);
  EXPECT_EQ(tiny.AllocDataPage(0, 0), nullptr);
  MemPool most(65535, 2);
  EXPECT_EQ(most.freeCount, 65535);
  MemPool empty;
  EXPECT_EQ(empty.freeHead, MEMPOOL_NO_PAGE);
  EXPECT_EQ(empty.AllocDataPage(0, 0), nullptr);
}

}  // namespace

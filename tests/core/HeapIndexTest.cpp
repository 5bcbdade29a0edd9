// The free-block index against the plain walk of the free list: two heaps of
// one size take the same long random trace, one searched through its index,
// one by the walk; every address handed out must sit at the same offset.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/Heap.h"
#include "core/Mem.h"
#include "tests/core/MemTestUtil.h"

namespace {

class HeapIndex : public FreshMemory {
 protected:
  void TearDown() override {
    Heap_UseFreeIndex(true);
    FreshMemory::TearDown();
  }
};

struct Pair {
  u8* indexed;
  u8* walked;
};

TEST_F(HeapIndex, AMillionRandomStepsPlaceEveryBlockAsTheWalkDoes) {
  constexpr u32 kSize = 6u << 20;  // room for the largest live set: neither runs full
  // Aligned as the largest alignment asked, so that offsets compare.
  Heap* a = Heap_NewInMem2(kSize, "indexed", 7);
  Heap* b = Heap_NewInMem2(kSize, "walked", 7);
  ASSERT_TRUE(a && b);
  Mem_SetHeap(a);  // pushed, so small requests come from the heap named too
  std::mt19937 rng(35);
  std::vector<Pair> live;
  u32 target = 64;
  for (int step = 0; step < 1000000; ++step) {
    if (step % 20000 == 0) target = 16 + rng() % 600;  // the free list grows and shrinks
    if (live.empty() || (live.size() < target && rng() % 100 < 60) || rng() % 100 < 45) {
      // Mostly small requests of the default alignment, some large or aligned.
      const u32 r = rng() % 100;
      const u32 n = r < 70 ? 1 + rng() % 96 : r < 95 ? 1 + rng() % 4000 : 1 + rng() % 40000;
      const Align_t align = rng() % 8 == 0 ? Align_t(3 + rng() % 5) : 3;
      Heap_UseFreeIndex(true);
      u8* p = static_cast<u8*>(Heap_AllocAlign(a, n, align));
      Heap_UseFreeIndex(false);
      u8* q = static_cast<u8*>(Heap_AllocAlign(b, n, align));
      ASSERT_EQ(p == nullptr, q == nullptr) << "step " << step;
      if (p) {
        ASSERT_EQ(p - reinterpret_cast<u8*>(a), q - reinterpret_cast<u8*>(b)) << "step " << step << " n " << n;
        live.push_back({p, q});
      }
    } else {
      const size_t i = rng() % live.size();
      Heap_UseFreeIndex(true);
      Heap_Free(live[i].indexed);
      Heap_UseFreeIndex(false);
      Heap_Free(live[i].walked);
      live[i] = live.back();
      live.pop_back();
    }
    if (step % 100000 == 0) {
      ASSERT_EQ(a->used, b->used);
      ASSERT_EQ(a->rover - a->base, b->rover - b->base);
      ASSERT_TRUE(Heap_Check(a)) << "step " << step;
    }
  }
  EXPECT_EQ(a->lowWater, b->lowWater);
  Heap_UseFreeIndex(true);
  for (const Pair& p : live) {
    Heap_Free(p.indexed);
    Heap_Free(p.walked);
  }
  EXPECT_TRUE(Heap_Check(a));
  EXPECT_TRUE(Heap_Check(b));
  EXPECT_EQ(a->used, 0u);
  Mem_SetHeap(nullptr);
  Heap_Delete(b);
  Heap_Delete(a);
}

}  // namespace

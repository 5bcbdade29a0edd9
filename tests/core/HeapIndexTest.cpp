// The free-block index against the plain walk of the free list: two heaps of
// one size take the same long random trace, one searched through its index,
// one by the walk; every address handed out must sit at the same offset.
#include <gtest/gtest.h>

#include <algorithm>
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

struct Request {
  u32 n;
  Align_t align;
};

// Runs `steps` random allocate/free steps on an indexed heap and a walked
// one, the live set swinging between 16 and 16 + `spread` blocks. The heaps
// are kSize bytes (room for the largest live set: neither runs full) and
// `odd` more.
template <typename Pick>
void RunTrace(int steps, u32 seed, u32 spread, Pick pick, u32 odd = 0) {
  const u32 kSize = (6u << 20) + odd;
  // Aligned as the largest alignment asked, so that offsets compare.
  Heap* a = Heap_NewInMem2(kSize, "indexed", 7);
  Heap* b = Heap_NewInMem2(kSize, "walked", 7);
  ASSERT_TRUE(a && b);
  Mem_SetHeap(a);  // pushed, so small requests come from the heap named too
  std::mt19937 rng(seed);
  std::vector<Pair> live;
  u32 target = 64;
  for (int step = 0; step < steps; ++step) {
    if (step % 20000 == 0) target = 16 + rng() % spread;  // the free list grows and shrinks
    if (live.empty() || (live.size() < target && rng() % 100 < 60) || rng() % 100 < 45) {
      const Request r = pick(rng);
      Heap_UseFreeIndex(true);
      u8* p = static_cast<u8*>(Heap_AllocAlign(a, r.n, r.align));
      Heap_UseFreeIndex(false);
      u8* q = static_cast<u8*>(Heap_AllocAlign(b, r.n, r.align));
      ASSERT_EQ(p == nullptr, q == nullptr) << "step " << step;
      if (p) {
        ASSERT_EQ(p - reinterpret_cast<u8*>(a), q - reinterpret_cast<u8*>(b)) << "step " << step << " n " << r.n;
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

TEST_F(HeapIndex, AMillionRandomStepsPlaceEveryBlockAsTheWalkDoes) {
  RunTrace(1000000, 35, 600, [](std::mt19937& rng) {
    // Mostly small requests of the default alignment, some large or aligned.
    const u32 r = rng() % 100;
    const u32 n = r < 70 ? 1 + rng() % 96 : r < 95 ? 1 + rng() % 4000 : 1 + rng() % 40000;
    const Align_t align = rng() % 8 == 0 ? Align_t(3 + rng() % 5) : 3;
    return Request{n, align};
  });
}

// Thousands of free blocks of a few sizes, as a compile's small objects leave
// when freed apart: crowded sizes, and requests aligned to 16 that only the
// blocks on one half of the 16-byte grid can take.
TEST_F(HeapIndex, CrowdedSizesAndAlignedRequestsPlaceEveryBlockAsTheWalkDoes) {
  RunTrace(300000, 17, 6000, [](std::mt19937& rng) {
    const u32 r = rng() % 100;
    const u32 n = r < 90 ? 8 * (1 + rng() % 5) - rng() % 3 : 1 + rng() % 300;
    const u32 a = rng() % 16;
    const Align_t align = a < 7 ? 3 : a < 14 ? 4 : Align_t(5 + a % 3);
    return Request{n, align};
  });
}

// A heap whose size is not a multiple of 8: the block that ends at its end
// has a size that is not either, and small ones among such are found by
// their exact size, not their bin's.
TEST_F(HeapIndex, AHeapOfOddSizePlacesEveryBlockAsTheWalkDoes) {
  RunTrace(
      200000, 23, 200,
      [](std::mt19937& rng) {
        const u32 n = rng() % 4 == 0 ? 1 + rng() % 2500 : 33 + rng() % 200;
        return Request{n, rng() % 8 == 0 ? Align_t(4) : Align_t(3)};
      },
      5);
}

}  // namespace

// A frame's temporaries: runs of blocks made in a row, then freed in the
// order they were made (each the neighbour below the last), in reverse, or
// at random. The free of a run's next block reuses the link the last free
// made; every address, the rover and the figures must stay the walk's.
TEST_F(HeapIndex, RunsFreedInOrderPlaceEveryBlockAsTheWalkDoes) {
  constexpr u32 kSize = 4u << 20;
  Heap* a = Heap_NewInMem2(kSize, "indexed", 7);
  Heap* b = Heap_NewInMem2(kSize, "walked", 7);
  ASSERT_TRUE(a && b);
  Mem_SetHeap(a);
  std::mt19937 rng(7);
  std::vector<Pair> keep;  // a few survivors between rounds, so the runs land among holes
  for (int round = 0; round < 400; ++round) {
    std::vector<Pair> run;
    const int count = 20 + int(rng() % 180);
    for (int i = 0; i < count; ++i) {
      const u32 n = 33 + rng() % (i < count / 2 ? 400 : 3000);
      Heap_UseFreeIndex(true);
      u8* p = static_cast<u8*>(Heap_Alloc(a, n));
      Heap_UseFreeIndex(false);
      u8* q = static_cast<u8*>(Heap_Alloc(b, n));
      ASSERT_TRUE(p && q);
      ASSERT_EQ(p - reinterpret_cast<u8*>(a), q - reinterpret_cast<u8*>(b)) << "round " << round << " block " << i;
      run.push_back({p, q});
    }
    if (rng() % 4 == 0) {
      keep.push_back(run.back());
      run.pop_back();
    }
    const u32 order = rng() % 3;
    if (order == 1) std::reverse(run.begin(), run.end());
    if (order == 2) std::shuffle(run.begin(), run.end(), rng);
    for (const Pair& p : run) {
      Heap_UseFreeIndex(true);
      Heap_Free(p.indexed);
      Heap_UseFreeIndex(false);
      Heap_Free(p.walked);
      ASSERT_EQ(a->rover - a->base, b->rover - b->base) << "round " << round;
    }
    if (keep.size() > 12) {
      const size_t i = rng() % keep.size();
      Heap_UseFreeIndex(true);
      Heap_Free(keep[i].indexed);
      Heap_UseFreeIndex(false);
      Heap_Free(keep[i].walked);
      keep.erase(keep.begin() + long(i));
    }
    ASSERT_EQ(a->used, b->used);
    ASSERT_TRUE(Heap_Check(a)) << "round " << round;
  }
  Heap_UseFreeIndex(true);
  for (const Pair& p : keep) {
    Heap_Free(p.indexed);
    Heap_Free(p.walked);
  }
  EXPECT_EQ(a->used, 0u);
  EXPECT_TRUE(Heap_Check(a));
  Mem_SetHeap(nullptr);
  Heap_Delete(b);
  Heap_Delete(a);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/Heap.h"
#include "core/Mem.h"
#include "sdk/os/OSMemory.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

struct Live {
  u8* p;
  u32 n;
  u8 fill;
};

struct MixPlan {
  int steps;
  u32 maxBytes;  // requests of 1 to maxBytes
  // The heaps are walked after every step up to walkAllUntil, then after
  // every walkEvery-th: a walk of the small-object heaps reads every free slot.
  int walkAllUntil;
  int walkEvery;
};

// Allocations (alignments of 4 to 128 bytes) and frees from the current heap,
// mixed at random, each block filled and its bytes checked when it goes; the
// heaps must walk sound along the way. Frees what is left at the end.
void Mix(const MixPlan& plan, std::initializer_list<const Heap*> heaps) {
  std::mt19937 rng(7);
  std::vector<Live> live;
  OutputCapture quiet;  // the heap runs full now and then
  for (int step = 0; step < plan.steps; ++step) {
    if (live.empty() || rng() % 100 < 55) {
      u32 n = 1 + rng() % plan.maxBytes;
      Align_t align = Align_t(2 + rng() % 6);
      u8* p = static_cast<u8*>(_Mem_AllocAlign(n, align));
      if (!p) continue;
      ASSERT_EQ(OS_ToConsole(p) % (1u << std::max(align, 3)), 0u);
      u8 fill = u8(rng());
      std::memset(p, fill, n);
      live.push_back({p, n, fill});
    } else {
      size_t i = rng() % live.size();
      for (u32 k = 0; k < live[i].n; ++k) ASSERT_EQ(live[i].p[k], live[i].fill) << "step " << step;
      Mem_Free(live[i].p);
      live[i] = live.back();
      live.pop_back();
    }
    if (step >= plan.walkAllUntil && step % plan.walkEvery != 0) continue;
    for (const Heap* h : heaps)
      if (!Heap_Check(h)) FAIL() << "step " << step << ":\n" << quiet.Take();
  }
  for (const Live& l : live) {
    for (u32 k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.fill);
    Mem_Free(l.p);
  }
  for (const Heap* h : heaps) EXPECT_TRUE(Heap_Check(h)) << quiet.Take();
}

using HeapMix = FreshMemory;

// A long sequence near the heap's capacity, walked after every step: once
// all blocks are freed the merges have left the single free block the heap
// started with.
TEST_F(HeapMix, MixedSequenceKeepsBlocksApartAndMergesBackToOneBlock) {
  const u32 kSize = 64 + 64 * 1024;
  Heap* h = Heap_NewInMem2(kSize, "mix", 5);
  ASSERT_NE(h, nullptr);
  Mem_SetHeap(h);
  Mix({20000, 700, 20000, 1}, {h});
  EXPECT_EQ(h->used, 0u);
  void* all = Heap_Alloc(h, kSize - 64);
  EXPECT_EQ(OS_ToConsole(all), OS_ToConsole(h) + 64);
  Mem_Free(all);
  Mem_SetHeap(nullptr);
  Heap_Delete(h);
}

// Small requests with nothing pushed go to the three small-object heaps,
// whose free lists hold some 28,000 slots: walked after each of the first
// 1,000 steps, then every 10th.
TEST_F(HeapMix, SmallObjectsKeepTheirSlotListsSound) {
  Mix({5000, 32, 1000, 10}, {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap, Mem_pCore1Heap});
  EXPECT_EQ(Mem_p8ByteHeap->used + Mem_p16ByteHeap->used + Mem_p32ByteHeap->used, 0u);
}

}  // namespace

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

using HeapMix = FreshMemory;

// A long mixed sequence near the heap's capacity: every block keeps its bytes
// while others come and go, and once all are freed the merges have left the
// single free block the heap started with.
TEST_F(HeapMix, MixedSequenceKeepsBlocksApartAndMergesBackToOneBlock) {
  const u32 kSize = 64 + 64 * 1024;
  Heap* h = Heap_NewInMem2(kSize, "mix", 5);
  ASSERT_NE(h, nullptr);
  Mem_SetHeap(h);
  std::mt19937 rng(7);
  std::vector<Live> live;
  OutputCapture quiet;  // the heap runs full now and then
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || rng() % 100 < 55) {
      u32 n = 1 + rng() % 700;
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
  }
  for (const Live& l : live) {
    for (u32 k = 0; k < l.n; ++k) ASSERT_EQ(l.p[k], l.fill);
    Mem_Free(l.p);
  }
  EXPECT_EQ(h->used, 0u);
  void* all = Heap_Alloc(h, kSize - 64);
  EXPECT_EQ(OS_ToConsole(all), OS_ToConsole(h) + 64);
  Mem_Free(all);
  Mem_SetHeap(nullptr);
  Heap_Delete(h);
}

}  // namespace

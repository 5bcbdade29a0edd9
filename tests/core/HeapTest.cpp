#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/Heap.h"
#include "core/Mem.h"
#include "sdk/os/OSMemory.h"
#include "tests/core/MemTestUtil.h"
#include "tests/fixtures/OutputCapture.h"

namespace heap_test {

namespace {

u32 A(const void* p) { return OS_ToConsole(p); }

struct Small {
  MEM_CLASS_ALLOC
  u32 value;
};

struct Failing {
  MEM_CLASS_ALLOC
  Failing() { ++constructed; }
  static int constructed;
  u8 bytes[4096];
};
int Failing::constructed = 0;

using MemSetUp = FreshMemory;

TEST_F(MemSetUp, BuildsTheFiveHeapsAndPrintsItsLine) {
  Mem_ResetForTests();
  DebugLinesOn debug;
  OutputCapture out;
  Mem_Init();
  EXPECT_EQ(out.Take(), "Memory Init: Tavmor Heap Init\n");
  ASSERT_EQ(__TAVMOR_InitSetup, 1);
  EXPECT_EQ(Mem_apPushedHeap[0], Mem_pCore1Heap);
  EXPECT_EQ(Mem_iPushed, 0);

  struct Expect {
    Heap* heap;
    const char* name;
    u32 size;  // the slot area for the small-object heaps
  } table[] = {
      {Mem_pCore1Heap, "core1 Heap", 17301504},   {Mem_p8ByteHeap, "8 Byte Heap", 105600},
      {Mem_p16ByteHeap, "16 Byte Heap", 111712},  {Mem_p32ByteHeap, "32 Byte Heap", 260096},
      {Mem_pCore2Heap, "core2 - Heap", 52428800},
  };
  for (const Expect& e : table) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(e.heap, nullptr);
    EXPECT_STREQ(e.heap->name, e.name);
    EXPECT_EQ(e.heap->size, e.size);
  }
  EXPECT_EQ(A(Mem_pCore1Heap), OS_MEM1_BASE);
  EXPECT_EQ(A(Mem_pCore2Heap), OS_MEM2_BASE);
  EXPECT_EQ(Heap_Base(Mem_pCore1Heap), OS_MEM1_BASE);
  // The small-object heaps sit 32-aligned in core1, each slot area right after
  // its header; core1 counts each block with its 8-byte header, and the second
  // and third lose 24 bytes to the 32-byte alignment below the header above.
  for (Heap* h : {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap}) {
    EXPECT_EQ(A(h) % 32, 0u);
    EXPECT_EQ(h->base, A(h) + 64);
    EXPECT_EQ(h->used, 0u);
  }
  EXPECT_EQ(Mem_pCore1Heap->used, (105664u + 8) + (111776u + 24 + 8) + (260160u + 24 + 8));
  EXPECT_EQ(Mem_pCore1Heap->lowWater, 17301504u - 64 - Mem_pCore1Heap->used);
  EXPECT_EQ(Mem_pCore2Heap->used, 0u);
}

// Takes slots until the allocator refuses; returns how many it gave.
int Exhaust(Align_t align, u32 n, std::vector<void*>& taken) {
  OutputCapture quiet;
  int count = 0;
  while (void* p = _Mem_AllocAlign(n, align)) {
    taken.push_back(p);
    ++count;
  }
  return count;
}

TEST_F(MemSetUp, SlotHeapsHoldTheirCountsAndNeverFallBack) {
  struct Case {
    u32 n;
    Align_t align;
    int slots;
    u32 modulo, remainder;
  } cases[] = {
      {4, 3, 6600, 16, 8},   // 8-byte heap, odd 8-byte positions
      {8, 4, 6600, 16, 0},   // 8-byte heap, 16-aligned positions
      {16, 4, 6982, 16, 0},  // 16-byte heap
      {32, 5, 8128, 32, 0},  // 32-byte heap
  };
  u32 core1Used = Mem_pCore1Heap->used;
  std::vector<void*> taken;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    size_t first = taken.size();
    EXPECT_EQ(Exhaust(c.align, c.n, taken), c.slots);
    for (size_t i = first; i < taken.size(); ++i) ASSERT_EQ(A(taken[i]) % c.modulo, c.remainder);
  }
  EXPECT_EQ(Mem_pCore1Heap->used, core1Used);
  EXPECT_EQ(Mem_p8ByteHeap->used, 13200u * 8);

  OutputCapture out;
  EXPECT_EQ(_Mem_Alloc(4), nullptr);
  EXPECT_EQ(_Mem_AllocAlign(12, 6), nullptr);
  EXPECT_EQ(out.Take(),
            "AllocateFrom8ByteHeap: Out of 8 byte heap memory.  Alignment = 3\n"
            "_Mem_AllocAlign - Error NO MEMORY: Heap core1 Heap size=4, align=3\n"
            "AllocateFrom16ByteHeap: Out of 16 byte heap memory for this special case alignment.  Alignment = 6\n"
            "_Mem_AllocAlign - Error NO MEMORY: Heap core1 Heap size=12, align=6\n");
  EXPECT_EQ(Mem_pCore1Heap->used, core1Used);

  for (void* p : taken) Mem_Free(p);
  for (Heap* h : {Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap}) EXPECT_EQ(h->used, 0u);
  // Freed slots are reused last in, first out.
  EXPECT_EQ(_Mem_AllocAlign(30, 5), taken.back());
}

TEST_F(MemSetUp, RoutesSmallRequestsUntilAHeapIsPushed) {
  Small* s = new Small;
  ASSERT_NE(s, nullptr);
  u32 a = A(s);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_GE(a, Mem_p8ByteHeap->base);
  EXPECT_LT(a, Mem_p8ByteHeap->base + Mem_p8ByteHeap->size);
  void* raw = _Mem_Alloc(4);
  EXPECT_EQ(A(raw) % 16, 8u);
  EXPECT_EQ(Mem_p8ByteHeap->used, 16u);
  delete s;
  Mem_Free(raw);
  EXPECT_EQ(Mem_p8ByteHeap->used, 0u);

  Heap* h = Heap_NewInMem1(1024, "pushed", 5);
  ASSERT_NE(h, nullptr);
  Mem_SetHeap(h);
  EXPECT_EQ(Mem_pCore1Heap, h);
  void* p = _Mem_Alloc(4);
  EXPECT_EQ(A(p), A(h) + 1024 - 8);  // carved from the top of the free block
  EXPECT_EQ(h->used, 16u);           // 4 bytes rounded to 8, plus the header
  Small* t = new Small;
  EXPECT_EQ(A(t) % 16, 0u);
  EXPECT_EQ(h->used, 16u + 16 + 8);  // 16-aligned, so its 4 bytes take 16
  delete t;
  Mem_Free(p);
  EXPECT_EQ(h->used, 0u);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_pCore1Heap, Mem_apPushedHeap[0]);
  Heap_Delete(h);
}

TEST_F(MemSetUp, NewThatFailsSkipsTheConstructor) {
  Heap* h = Heap_NewInMem1(1024, "tiny", 3);
  Mem_SetHeap(h);
  Failing::constructed = 0;
  OutputCapture out;
  Failing* f = new Failing;
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(Failing::constructed, 0);
  EXPECT_EQ(out.Take(), "_Mem_AllocAlign - Error NO MEMORY: Heap tiny size=4096, align=4\n");
  Mem_SetHeap(nullptr);
  Heap_Delete(h);
}

TEST_F(MemSetUp, HeapStackPopsToCore1AndRefusesATwentiethPush) {
  Heap* core1 = Mem_pCore1Heap;
  Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_pCore1Heap, core1);
  EXPECT_EQ(Mem_iPushed, 0);

  Heap* h = Heap_NewInMem1(256, "stacked", 3);
  for (int i = 0; i < 19; ++i) Mem_SetHeap(h);
  EXPECT_EQ(Mem_iPushed, 19);
  {
    OutputCapture out;
    Mem_SetHeap(Mem_pCore2Heap);
    EXPECT_EQ(Heap_NewInMem2(256, "full", 3), nullptr);
    EXPECT_EQ(out.Take(),
              "Mem_SetHeap: heap stack full, Heap core2 - Heap not pushed\n"
              "Heap_NewInMem2: heap stack full, cannot make Heap full\n");
  }
  EXPECT_EQ(Mem_iPushed, 19);
  EXPECT_EQ(Mem_pCore1Heap, h);
  for (int i = 0; i < 19; ++i) Mem_SetHeap(nullptr);
  EXPECT_EQ(Mem_pCore1Heap, core1);
  Heap_Delete(h);
}

TEST_F(MemSetUp, HeapsInMem2ComeFromCore2AndGoBack) {
  Heap* h = Heap_NewInMem2(4096, "level", 5);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(A(h) % 32, 0u);
  EXPECT_GE(A(h), OS_MEM2_BASE);
  EXPECT_EQ(Mem_pCore2Heap->used, 4096u + 8);
  EXPECT_EQ(Mem_iPushed, 0);
  Heap_Delete(h);
  EXPECT_EQ(Mem_pCore2Heap->used, 0u);

  void* p = _Mem2_Alloc(100);
  EXPECT_GE(A(p), OS_MEM2_BASE);
  EXPECT_EQ(Mem_pCore2Heap->used, 104u + 8);
  Mem_Free(p);

  OutputCapture out;
  EXPECT_EQ(Heap_NewInMem1(0x7FFFFFF0, "huge", 3), nullptr);
  EXPECT_EQ(_Mem2_AllocAlign(0x7FFFFFF0, 4), nullptr);
  EXPECT_EQ(out.Take(),
            "_Mem_AllocAlign - Error NO MEMORY: Heap core1 Heap size=2147483632, align=3\n"
            "_Mem2_AllocAlign - Error NO MEMORY: Heap core2 - Heap size=2147483632, align=4\n");
}

// A heap of its own over a block of core2, pushed so that small requests use
// its free list too.
class OwnHeap : public FreshMemory {
 protected:
  Heap* Make(u32 size, const char* name = "own") {
    heap_ = Heap_NewInMem2(size, name, 5);
    Mem_SetHeap(heap_);
    return heap_;
  }
  void TearDown() override {
    Mem_SetHeap(nullptr);
    if (heap_) Heap_Delete(heap_);
    FreshMemory::TearDown();
  }
  u32 Top() const { return A(heap_) + heap_->size; }
  Heap* heap_ = nullptr;
};

TEST_F(OwnHeap, NewHeapHoldsOneFreeBlockAndTracksLowWater) {
  Heap* h = Make(4096);
  EXPECT_EQ(h->base, A(h));
  EXPECT_EQ(h->size - h->used - 64, 4096u - 64);
  EXPECT_EQ(h->lowWater, 4096u - 64);
  EXPECT_EQ(h->defaultAlign, 3);
  void* p = Heap_Alloc(h, 100);
  EXPECT_EQ(A(p), Top() - 104);
  EXPECT_EQ(h->used, 112u);
  Mem_Free(p);
  EXPECT_EQ(h->used, 0u);
  EXPECT_EQ(h->lowWater, 4096u - 64 - 112);
  // The whole free block, taken exactly, starts right after the header.
  void* all = Heap_Alloc(h, 4096 - 64);
  EXPECT_EQ(A(all), A(h) + 64);
  Mem_Free(all);
}

TEST_F(OwnHeap, NamesKeepTwentyThreeCharacters) {
  Heap* h = Make(256, "abcdefghijklmnopqrstuvwxyz1234");
  EXPECT_EQ(std::string(h->name), "abcdefghijklmnopqrstuvw");
  Mem_SetHeap(nullptr);
  Heap* unnamed = Heap_NewInMem1(256, nullptr, 3);
  EXPECT_STREQ(unnamed->name, "-unknown-");
  Heap_Delete(unnamed);
}

// Blocks of n bytes from the top down (24 bytes take 32 with the header).
std::vector<void*> Carve(int count, u32 n = 24) {
  std::vector<void*> v;
  for (int i = 0; i < count; ++i) v.push_back(_Mem_Alloc(n));
  return v;
}

TEST_F(OwnHeap, BestFitTakesTheSmallestAndOnTiesTheFirstAfterTheRover) {
  // Top down: b0..b6; freeing b1, b3 and b5 leaves two equal 24-byte holes
  // (b5 low, b1 high) and a 40-byte hole b3 between them.
  struct Case {
    bool takeMiddleFirst;  // moves the rover onto b5
    int expected;
  } cases[] = {{false, 5}, {true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Make(64 + 8 * 1024);
    std::vector<void*> b;
    for (u32 n : {24, 24, 24, 40, 24, 24, 24}) b.push_back(_Mem_Alloc(n));
    for (int i : {1, 3, 5}) Mem_Free(b[i]);
    if (c.takeMiddleFirst) {
      EXPECT_EQ(_Mem_Alloc(40), b[3]);
    }
    EXPECT_EQ(_Mem_Alloc(24), b[c.expected]);
    Mem_SetHeap(nullptr);
    Heap_Delete(heap_);
    heap_ = nullptr;
  }
  // A smaller hole that fits wins over a larger one met first.
  Make(64 + 8 * 1024);
  std::vector<void*> high = Carve(2, 24);
  std::vector<void*> low = Carve(2, 40);
  Mem_Free(high[0]);
  Mem_Free(low[0]);
  EXPECT_EQ(_Mem_Alloc(20), high[0]);
  // Still better than the large block below; carved from the hole's top.
  EXPECT_EQ(A(_Mem_Alloc(20)), A(low[0]) + 16);
}

TEST_F(OwnHeap, FreeingBetweenTwoFreeNeighboursMergesAllThree) {
  Heap* h = Make(64 + 8 * 1024);
  std::vector<void*> b = Carve(4);
  u32 used = h->used;
  Mem_Free(b[0]);
  Mem_Free(b[2]);
  Mem_Free(b[1]);
  EXPECT_EQ(h->used, used - 3 * 32);
  // One hole of 3 x 24 + 2 x 8 bytes, headed at the lowest of the three.
  EXPECT_EQ(_Mem_Alloc(88), b[2]);
}

TEST_F(OwnHeap, ListStaysValidWhenTheLastFreeBlockIsTaken) {
  Heap* h = Make(64 + 32);
  void* p = Heap_Alloc(h, 32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(h->rover, 0u);
  {
    OutputCapture out;
    EXPECT_EQ(Heap_Alloc(h, 8), nullptr);
    EXPECT_EQ(out.Take(), "Heap_AllocAlign - Error NO MEMORY: Heap own size=8, align=3\n");
  }
  Mem_Free(p);
  EXPECT_EQ(h->used, 0u);
  EXPECT_EQ(Heap_Alloc(h, 32), p);
}

TEST_F(OwnHeap, FreeingJustBelowTheOnlyFreeBlockMergesOnce) {
  Heap* h = Make(64 + 200);
  void* top = Heap_Alloc(h, 40);
  void* bottom = Heap_Alloc(h, 152);  // takes what is left exactly
  ASSERT_EQ(A(bottom), A(h) + 64);
  EXPECT_EQ(h->rover, 0u);
  Mem_Free(top);
  Mem_Free(bottom);
  EXPECT_EQ(h->used, 0u);
  EXPECT_EQ(Heap_Alloc(h, 200), bottom);
  EXPECT_EQ(h->rover, 0u);
}

// A block freed a second time is refused with its address and the heap keeps
// its blocks and figures, however the first free left it: alone on the list,
// heading a block it absorbed or absorbed itself, merged into the free block
// below, or the only free block. Both neighbour searches (index and list walk) are held to it.
TEST_F(OwnHeap, FreeingABlockTwiceIsRefusedWithItsAddress) {
  struct Case {
    const char* name;
    std::vector<int> first;  // freed once, in order, from b0 (top) down
    int twice;
    bool fill;  // everything else taken, so the freed block is the only free one
  } cases[] = {
      {"alone on the list", {1}, 1, false},
      {"heading the block above it absorbed", {0, 1}, 1, false},
      {"absorbed by the block freed below it", {0, 1}, 0, false},
      {"merged into the free block below", {2, 1}, 1, false},
      {"the only free block", {1}, 1, true},
  };
  for (bool index : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (index ? ", index" : ", list walk"));
      Heap_UseFreeIndex(index);
      Heap* h = Make(64 + 4 * 32);
      std::vector<void*> b = Carve(c.fill ? 4 : 3);
      for (int i : c.first) Mem_Free(b[i]);
      const u32 used = h->used;
      OutputCapture out;
      char line[96];
      std::snprintf(line, sizeof line, "Heap_Free - Error: block %08X is not in use (freed twice?); left as it is\n",
                    A(b[c.twice]));
      Mem_Free(b[c.twice]);
      EXPECT_EQ(out.Take(), line);
      EXPECT_EQ(h->used, used);
      EXPECT_TRUE(Heap_Check(h)) << out.Take();
      Mem_SetHeap(nullptr);
      Heap_Delete(heap_);
      heap_ = nullptr;
    }
  }
  Heap_UseFreeIndex(true);
}

TEST_F(OwnHeap, OutOfMemoryTextsNameTheHeapSizeAndAlignment) {
  Make(64 + 256, "tiny heap");
  std::vector<void*> b = Carve(8);  // all 256 bytes in use
  Mem_Free(b[1]);
  Mem_Free(b[3]);
  OutputCapture out;
  EXPECT_EQ(_Mem_AllocAlign(5000, 4), nullptr);  // refused by the room check alone
  EXPECT_EQ(_Mem_AllocAlign(40, 3), nullptr);    // room enough, but no single hole
  EXPECT_EQ(out.Take(),
            "_Mem_AllocAlign - Error NO MEMORY: Heap tiny heap size=5000, align=4\n"
            "Heap_AllocAlign - Error NO MEMORY: Heap tiny heap size=40, align=3\n"
            "_Mem_AllocAlign - Error NO MEMORY: Heap tiny heap size=40, align=3\n");
}

TEST_F(OwnHeap, AlignmentIsHonouredAndFreedExactly) {
  Heap* h = Make(64 + 4096);
  for (Align_t align : {3, 4, 5, 6, 7}) {
    void* p = _Mem_AllocAlign(10, align);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(A(p) % (1u << align), 0u) << align;
    std::memset(p, 0xAB, 10);
  }
  EXPECT_GT(h->used, 5u * (16 + 8));
  u32 used = h->used;
  OutputCapture out;
  EXPECT_EQ(Heap_NewInMem1(40, "too small", 3), nullptr);  // its block is given back
  EXPECT_EQ(h->used, used);
  EXPECT_EQ(out.Take(), "Heap_NewInPlace: 40 bytes cannot hold a heap\n");
}

#ifdef BRASH_ASAN
TEST_F(OwnHeap, WritingPastABlockIsReported) {
  Make(64 + 1024);
  void* above = _Mem_Alloc(24);
  (void)above;
  volatile u8* p = static_cast<u8*>(_Mem_Alloc(24));
  p[23] = 1;
  EXPECT_DEATH(p[24] = 1, "AddressSanitizer");
  volatile u8* aligned = static_cast<u8*>(_Mem_AllocAlign(24, 5));
  EXPECT_DEATH(aligned[-1] = 1, "AddressSanitizer");  // its header
}

TEST_F(MemSetUp, WritingPastASmallSlotIsReported) {
  volatile u8* p = static_cast<u8*>(_Mem_Alloc(12));  // a 16-byte slot
  p[11] = 1;
  EXPECT_DEATH(p[12] = 1, "AddressSanitizer");
  Mem_Free(const_cast<u8*>(p));
  EXPECT_DEATH(p[0] = 1, "AddressSanitizer");
}
#endif

}  // namespace

}  // namespace heap_test

// The compilation's arena: blocks carved in order, aligned, large ones apart,
// everything back to its heap at the end; outside a compilation each block
// is the heap's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "script/CompileArena.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/OutputCapture.h"

namespace compile_arena_test {

TEST(CompileArena, EveryBlockIsAlignedApartAndTheEndGivesTheHeapBack) {
  const HeapFigures before;
  CompileArena_Begin();
  std::vector<std::pair<u8*, size_t>> blocks;
  for (size_t size : {size_t(1), size_t(7), size_t(24), size_t(3000), size_t(20000), size_t(5), size_t(40000)}) {
    for (int i = 0; i < 40; ++i) {
      auto* p = static_cast<u8*>(CompileArena_Alloc(size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      std::memset(p, int(blocks.size() & 0xFF), size);
      CompileArena_Free(p);  // nothing while the arena is on
      blocks.emplace_back(p, size);
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t j = 0; j < blocks[i].second; j += 997) ASSERT_EQ(blocks[i].first[j], u8(i & 0xFF)) << i;
  EXPECT_GT(HeapFigures().Used(), before.Used());
  CompileArena_End(false);
  EXPECT_EQ(HeapFigures().Used(), before.Used());

  void* own = CompileArena_Alloc(64);
  ASSERT_NE(own, nullptr);
  EXPECT_GT(HeapFigures().Used(), before.Used()) << "outside a compilation, a block of the heap";
  CompileArena_Free(own);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

// A released batch of the second run leaves its memory to the next batch;
// the first run's blocks stay as they were, and the end gives both back.
TEST(CompileArena, TheSecondRunsNextBatchTakesTheReleasedMemory) {
  const HeapFigures before;
  CompileArena_Begin();
  auto* kept = static_cast<u8*>(CompileArena_Alloc(64));
  std::memset(kept, 0x5A, 64);
  std::vector<void*> first;
  for (int i = 0; i < 2000; ++i) first.push_back(CompileArena_AllocShort(56));  // several chunks
  CompileArena_ReleaseShort();
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(CompileArena_AllocShort(56), first[size_t(i)]) << i;
  EXPECT_NE(CompileArena_AllocShort(40000), nullptr) << "larger than a chunk of the run";
  for (int i = 0; i < 64; ++i) EXPECT_EQ(kept[i], 0x5A);
  CompileArena_End(false);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

// A heap too full for the next chunk still serves a request that fits it; one
// too full for the request gives null.
TEST(CompileArena, ATightHeapServesWhatFitsAndRefusesTheRest) {
  Heap* heap = Heap_NewInMem1(6000, "arena", 4);
  ASSERT_NE(heap, nullptr);
  const u32 empty = heap->used;
  Mem_SetHeap(heap);
  CompileArena_Begin();
  EXPECT_NE(CompileArena_Alloc(3000), nullptr);  // the first chunk, 4 KB
  StartCapture(STDOUT_FILENO);
  EXPECT_NE(CompileArena_Alloc(1500), nullptr);  // no room for 8 KB: a block of its own
  EXPECT_EQ(CompileArena_Alloc(3000), nullptr);
  TakeCapture(STDOUT_FILENO);
  CompileArena_End(false);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(heap->used, empty);
  Heap_Delete(heap);
}

// Once the heap has refused a block, the compilation has failed: the arena
// asks the heap for nothing more, not even a block it could still give, and
// the heap says nothing more.
TEST(CompileArena, OnceARequestIsRefusedNothingMoreIsAsked) {
  Heap* heap = Heap_NewInMem1(8000, "arena", 4);
  ASSERT_NE(heap, nullptr);
  const u32 empty = heap->used;
  Mem_SetHeap(heap);
  CompileArena_Begin();
  EXPECT_NE(CompileArena_Alloc(4000), nullptr);  // the first chunk, 4 KB, nearly full
  StartCapture(STDOUT_FILENO);
  EXPECT_EQ(CompileArena_Alloc(5000), nullptr);  // a block of its own, which the heap refuses
  const std::string refused = TakeCapture(STDOUT_FILENO);
  const u32 used = heap->used;
  StartCapture(STDOUT_FILENO);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(CompileArena_Alloc(200), nullptr) << "the heap holds 200 bytes more";
  EXPECT_EQ(TakeCapture(STDOUT_FILENO), "") << "refused first: " << refused;
  EXPECT_EQ(heap->used, used);
  CompileArena_End(false);
  Mem_SetHeap(nullptr);
  EXPECT_EQ(heap->used, empty);
  Heap_Delete(heap);
}

}  // namespace compile_arena_test

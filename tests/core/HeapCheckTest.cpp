// The heap walker: sound heaps pass, and each kind of silent damage (a
// header, a link, the rover, a small-object list) is reported with the
// address of the block it concerns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Heap.h"
#include "core/Mem.h"
#include "sdk/os/OSMemory.h"
#include "tests/core/MemTestUtil.h"

#ifdef BRASH_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace heap_check_test {

namespace {

using testing::HasSubstr;

u32 A(const void* p) { return OS_ToConsole(p); }

std::string Hex(u32 a) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", a);
  return text;
}

// A word of a header or of a free slot's link, read or written as a stray
// pointer would, past the sanitizer's poison (headers and links lie on 8-byte
// granules poisoned whole).
u32 Word(u32 at) {
  u8* p = static_cast<u8*>(OS_FromConsole(at & ~7u));
  u32 v;
#ifdef BRASH_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, 8);
#endif
  std::memcpy(&v, p + (at & 7u), 4);
#ifdef BRASH_ASAN
  ASAN_POISON_MEMORY_REGION(p, 8);
#endif
  return v;
}

void Scribble(u32 at, u32 value) {
  u8* p = static_cast<u8*>(OS_FromConsole(at & ~7u));
#ifdef BRASH_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, 8);
#endif
  std::memcpy(p + (at & 7u), &value, 4);
#ifdef BRASH_ASAN
  ASAN_POISON_MEMORY_REGION(p, 8);
#endif
}

// The walker's verdict and everything it printed.
bool Check(const Heap* h, std::string* text) {
  OutputCapture out;
  bool sound = Heap_Check(h);
  *text = out.Take();
  return sound;
}

class HeapCheck : public FreshMemory {
 protected:
  // Top down: a, b, c of 64 bytes each, filled; b freed, so the free list is
  // the rest of the heap's first block and b, between c and a.
  void SetUp() override {
    FreshMemory::SetUp();
    h_ = Heap_NewInMem2(64 + 4096, "check", 5);
    ASSERT_NE(h_, nullptr);
    for (u8** p : {&a_, &b_, &c_}) {
      *p = static_cast<u8*>(Heap_AllocAlign(h_, 64, 3));
      ASSERT_NE(*p, nullptr);
      std::memset(*p, 0xA5, 64);
    }
    Heap_Free(b_);
  }
  void TearDown() override {
    Heap_Free(a_);
    Heap_Free(c_);
    Heap_Delete(h_);
    FreshMemory::TearDown();
  }
  u32 Header(const u8* p) const { return A(p) - 8; }
  Heap* h_ = nullptr;
  u8* a_ = nullptr;
  u8* b_ = nullptr;
  u8* c_ = nullptr;
};

TEST_F(HeapCheck, SoundHeapsPassQuietly) {
  std::string text;
  for (const Heap* h : {h_, Mem_pCore1Heap, Mem_pCore2Heap, Mem_p8ByteHeap, Mem_p16ByteHeap, Mem_p32ByteHeap}) {
    EXPECT_TRUE(Check(h, &text)) << h->name;
    EXPECT_EQ(text, "") << h->name;
  }
}

// The count of blocks in use: a and c of the general heap (b is free), the
// slots each small-object heap hands out, a heap made inside another as one
// block of it.
TEST_F(HeapCheck, LiveBlocksCountWhatIsInUse) {
  EXPECT_EQ(Heap_LiveBlocks(h_), 2u);
  void* d = Heap_AllocAlign(h_, 200, 3);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Heap_LiveBlocks(h_), 3u);
  Heap_Free(a_);
  EXPECT_EQ(Heap_LiveBlocks(h_), 2u);
  a_ = static_cast<u8*>(Heap_AllocAlign(h_, 64, 3));
  Heap_Free(d);
  EXPECT_EQ(Heap_LiveBlocks(h_), 2u);
  const u32 core2 = Heap_LiveBlocks(Mem_pCore2Heap);
  Heap* inner = Heap_NewInMem2(64 + 256, "inner", 5);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Heap_LiveBlocks(Mem_pCore2Heap), core2 + 1);
  EXPECT_EQ(Heap_LiveBlocks(inner), 0u);
  Heap_Delete(inner);
  for (u32 size : {8u, 16u, 32u}) {
    SCOPED_TRACE(size);
    Heap* slots = size == 8 ? Mem_p8ByteHeap : size == 16 ? Mem_p16ByteHeap : Mem_p32ByteHeap;
    const u32 before = Heap_LiveBlocks(slots);
    void* p = _Mem_Alloc(size);
    void* q = _Mem_Alloc(size);
    EXPECT_EQ(Heap_LiveBlocks(slots), before + 2);
    Mem_Free(p);
    EXPECT_EQ(Heap_LiveBlocks(slots), before + 1);
    Mem_Free(q);
  }
}

TEST_F(HeapCheck, FreeBlockWhoseSizeChangedIsReportedWithItsAddress) {
  const u32 b = Header(b_);
  const u32 size = Word(b + 4);
  ASSERT_EQ(size, 64u);
  Scribble(b + 4, size + 16);
  std::string text;
  EXPECT_FALSE(Check(h_, &text));
  // The rest of the first block (3880 + 8) and b (64 + 8) were free.
  EXPECT_EQ(text,
            "Heap_Check - Error: Heap check free blocks of 3976 bytes and used=144 do not add up to its 4104 bytes of "
            "blocks\n"
            "Heap_Check - Error: Heap check free block " +
                Hex(b) + " size=80 ends at " + Hex(b + 8 + 80) + ", which is not a block of the heap\n");
  Scribble(b + 4, size);
  EXPECT_TRUE(Check(h_, &text)) << text;  // the walk changed nothing
}

TEST_F(HeapCheck, EachKindOfDamageNamesTheBlock) {
  const u32 a = Header(a_), b = Header(b_), c = Header(c_);
  const struct Case {
    const char* what;
    u32 at;     // the word overwritten
    u32 value;  // what a stray write leaves there
    std::string expected;
  } cases[] = {
      {"free block shrunk", b + 4, 48, "free block " + Hex(b) + " size=48 ends at " + Hex(b + 56)},
      {"free block past the end", b + 4, 0x10000, "free block " + Hex(b) + " size=65536 runs past the heap's end"},
      {"free link back to itself", b, b, "free list is out of address order: " + Hex(b)},
      {"free link outside the heap", b, 0x90000000u, "free block 0x90000000 (linked from " + Hex(b) + ")"},
      {"free link to a block in use", b, c, "free list is out of address order: " + Hex(b)},
      {"header in use names another heap", a, 0x12345678u, "ends at " + Hex(a) + ", which is not a block"},
      {"block in use grown into the free block", c + 4, 64 + 16,
       "block " + Hex(c) + " size=80 in use runs into " + Hex(b)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const u32 before = Word(k.at);
    Scribble(k.at, k.value);
    std::string text;
    EXPECT_FALSE(Check(h_, &text));
    EXPECT_THAT(text, HasSubstr(k.expected));
    EXPECT_THAT(text, HasSubstr("Heap_Check - Error: Heap check "));
    Scribble(k.at, before);
    EXPECT_TRUE(Check(h_, &text)) << text;
  }
}

TEST_F(HeapCheck, RoverOffTheListIsReported) {
  const u32 rover = h_->rover;
  std::string text;
  h_->rover = Header(c_);  // a block in use
  EXPECT_FALSE(Check(h_, &text));
  EXPECT_THAT(text, HasSubstr(Hex(Header(c_))));
  h_->rover = rover;
  EXPECT_TRUE(Check(h_, &text)) << text;
}

TEST_F(HeapCheck, FiguresThatDoNotAddUpAreReported) {
  std::string text;
  h_->used += 8;
  EXPECT_FALSE(Check(h_, &text));
  EXPECT_THAT(text, HasSubstr("and used=152 do not add up"));
  h_->used -= 8;
  const u32 lowWater = h_->lowWater;
  h_->lowWater = 4096;
  EXPECT_FALSE(Check(h_, &text));
  EXPECT_THAT(text, HasSubstr("low water 4096 is above"));
  h_->lowWater = lowWater;
}

TEST_F(HeapCheck, SmallObjectListsStayInsideTheirAreas) {
  struct Case {
    Heap* heap;
    u32 link;  // where the head's link is sent
    const char* expected;
  } cases[] = {
      {Mem_p16ByteHeap, Mem_p16ByteHeap->base - 16, "is not a slot of its area"},
      {Mem_p16ByteHeap, Mem_p16ByteHeap->base + 8, "is not a slot of its area"},
      {Mem_p32ByteHeap, Mem_p32ByteHeap->listA, "loops"},
      {Mem_p8ByteHeap, Mem_p8ByteHeap->listB, "is on the wrong list"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.heap->name);
    const u32 head = k.heap->listA;
    const u32 before = Word(head);
    Scribble(head, k.link);
    std::string text;
    EXPECT_FALSE(Check(k.heap, &text));
    EXPECT_THAT(text, HasSubstr(k.expected));
    EXPECT_THAT(text, HasSubstr(std::string("Heap_Check - Error: Heap ") + k.heap->name + " listA "));
    Scribble(head, before);
    EXPECT_TRUE(Check(k.heap, &text)) << text;
  }
  // A slot handed out but still counted free.
  void* p = _Mem_Alloc(12);
  Mem_p16ByteHeap->used -= 16;
  std::string text;
  EXPECT_FALSE(Check(Mem_p16ByteHeap, &text));
  EXPECT_THAT(text, HasSubstr("do not add up to its 6982 slots of 16 bytes"));
  Mem_p16ByteHeap->used += 16;
  Mem_Free(p);
}

#ifdef BRASH_ASSERTS
TEST_F(HeapCheck, FreeingInsideASlotStopsAtTheAssertion) {
  u8* slot = static_cast<u8*>(_Mem_Alloc(12));
  EXPECT_DEATH(Heap_Free(slot + 4), "a freed small object starts on a slot");
  Heap_Free(slot);
}
#endif

}  // namespace

}  // namespace heap_check_test

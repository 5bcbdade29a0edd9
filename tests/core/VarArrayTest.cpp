/*
 * Checks the packed image of keyed elements: reading it in place, searching and walking it,
 * refusing damaged ones, and owning it on the heap. One three-element image is baked from a
 * description and then handed over whole, cut short, patched or copied to the heap.
 * VarArray_InitROM fills a caller's VarArray that points into the image, so the bytes must outlive
 * it; VarArray_NewROM makes the VarArray too, and that one has to go through VarArray_Delete.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/Mem.h"
#include "core/VarArray.h"
#include "tests/fixtures/BakedImages.h"
#include "tests/fixtures/HeapFigures.h"

namespace var_array_test {

namespace {

BakedElement El(u32 key, const std::string& text) { return {key, std::vector<u8>(text.begin(), text.end())}; }

// Three elements in two buckets, data aligned to 32 bytes. Baked in bucket
// order: key 10 "alpha", key 10 "again" (bucket 0), key 11 "bee" (bucket 1).
ImageBuilder ThreeInTwoBuckets() {
  VarArrayImageDesc d;
  d.type = 7;
  d.conversionId = 0xC0DE1234;
  // A power of two: 1 << 5 gives the 32-byte alignment.
  d.alignExp = 5;
  d.buckets = 2;
  d.elements = {El(10, "alpha"), El(11, "bee"), El(10, "again")};
  ImageBuilder b;
  Bake_VarArrayImage(b, d);
  return b;
}

std::string Text(const void* data, u32 size) { return std::string(static_cast<const char*>(data), size); }

// A heap copy of exactly n bytes, so a read past the end is caught.
std::unique_ptr<u8[]> Exact(const ImageBuilder& b, size_t n) {
  std::unique_ptr<u8[]> copy(new u8[n ? n : 1]);
  std::memcpy(copy.get(), b.Data(), n);
  return copy;
}

TEST(VarArray, ImageOfThreeInTwoBucketsReadsInPlace) {
  ImageBuilder b = ThreeInTwoBuckets();
  VarArray va;
  ASSERT_EQ(VarArray_InitROM(&va, b.Data(), u32(b.Size()), 0), 1);
  // The sum is the header, the index, two 4-byte bucket slots and three 12-byte entries.
  EXPECT_EQ(va.data - b.Data(), 128);  // 32 + 32 + 8 + 36 = 108, aligned up to 32
  EXPECT_EQ(va.flags, u32(VARARRAY_FLAG_IMAGE | VARARRAY_FLAG_HASHED));
  EXPECT_EQ(va.type, 7u);
  EXPECT_EQ(VarArray_NumElements(&va), 3);
  EXPECT_EQ(VarArray_ConvertionID(b.Data()), 0xC0DE1234u);

  u32 key = 0, size = 0;
  // Positions follow the baked order, so "bee" is element 2 although it was described second.
  void* e = VarArray_Element(&va, 2, &key, &size);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(key, 11u);
  EXPECT_EQ(Text(e, size), "bee");
  EXPECT_EQ(VarArray_Element(&va, 3, nullptr, nullptr), nullptr);
  EXPECT_EQ(VarArray_Element(&va, -1, nullptr, nullptr), nullptr);

  e = VarArray_Find(&va, 10, &size);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Text(e, size), "alpha");
  EXPECT_EQ(VarArray_Find(&va, 12, &size), nullptr);

  void* all[4];
  u32 idx[4];
  // The 4 is the room in both output arrays; the result is the number of matches. The indices are
  // baked positions.
  ASSERT_EQ(VarArray_FindAll(&va, 10, 4, all, idx), 2);
  EXPECT_EQ(Text(all[0], 5), "alpha");
  EXPECT_EQ(Text(all[1], 5), "again");
  EXPECT_EQ(idx[1], 1u);

  // The cursor is both input and output. A hit leaves it one past the match and a miss leaves it
  // at the element count, so it must be set back to 0 before looking for another key: key 11 sits
  // at position 2 and is not found from 3.
  int i = 0;
  EXPECT_EQ(Text(VarArray_FindNext(&va, &i, 10, &size), size), "alpha");
  EXPECT_EQ(i, 1);
  EXPECT_EQ(Text(VarArray_FindNext(&va, &i, 10, &size), size), "again");
  EXPECT_EQ(i, 2);
  EXPECT_EQ(VarArray_FindNext(&va, &i, 10, &size), nullptr);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(VarArray_FindNext(&va, &i, 11, &size), nullptr);  // starting at the count
  EXPECT_EQ(i, 3);
}

TEST(VarArray, CallVisitsInOrderUntilTheCallbackStops) {
  ImageBuilder b = ThreeInTwoBuckets();
  VarArray va;
  ASSERT_EQ(VarArray_InitROM(&va, b.Data(), u32(b.Size()), 0), 1);
  std::vector<std::string> seen;
  VarArray_Call(
      &va,
      [](void* data, u32, u32 size, void* user) {
        auto* s = static_cast<std::vector<std::string>*>(user);
        s->push_back(Text(data, size));
        // Returning 1 goes on and 0 stops, so the second element is still delivered and "bee" is
        // not.
        return s->size() < 2 ? 1 : 0;
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha", "again"}));
}

TEST(VarArray, EveryTruncationIsRefused) {
  ImageBuilder b = ThreeInTwoBuckets();
  for (size_t n = 0; n < b.Size(); ++n) {
    auto cut = Exact(b, n);
    VarArray va;
    EXPECT_EQ(VarArray_InitROM(&va, cut.get(), u32(n), 0), 0) << n;
    // A refused image leaves no data pointer behind.
    EXPECT_EQ(va.data, nullptr);
  }
  auto whole = Exact(b, b.Size());
  VarArray va;
  EXPECT_EQ(VarArray_InitROM(&va, whole.get(), u32(b.Size()), 0), 1);
}

TEST(VarArray, CountsAndOffsetsOutsideTheImageAreRefused) {
  // One damaged field: its byte offset in the image, the value written there, and whether the
  // field is 16 bits wide instead of 32.
  struct Case {
    const char* what;
    size_t at;
    u32 value;
    bool half;
  };
  // The entries start at 32 + 32 + 8 = 72, so entries + 8 is the offset field of the first and
  // entries + 12 + 4 the size field of the second.
  const size_t index = 32, entries = index + 32 + 8;
  // Large values test the arithmetic as well as the bounds: a size of 0xFFFFFFF0 added to an
  // offset can wrap 32 bits and look small. An alignment exponent of 12 means 4096 bytes, far past
  // the end of this image.
  const Case cases[] = {
      {"more elements than entries", 8, 4, false},
      {"data area too large", 16, 1000, false},
      {"alignment exponent past 31", 12, 40, true},
      {"alignment pushes the data past the end", 12, 12, true},
      {"element offset past the data", entries + 8, 200, false},
      {"element size past the data", entries + 12 + 4, 0xFFFFFFF0, false},
      {"index entries smaller than 12 bytes", index + 16, 8, false},
      {"index bucket array past the end", index + 8, 0x7FFFFFF0, false},
  };
  for (const Case& c : cases) {
    // Baked afresh for each case, so that one patch cannot hide behind another.
    ImageBuilder b = ThreeInTwoBuckets();
    if (c.half)
      b.Patch16(c.at, u16(c.value));
    else
      b.Patch32(c.at, c.value);
    auto exact = Exact(b, b.Size());
    VarArray va;
    EXPECT_EQ(VarArray_InitROM(&va, exact.get(), u32(b.Size()), 0), 0) << c.what;
  }
}

// The image as the loader holds it: a block of the game's heap.
u8* HeapCopy(const ImageBuilder& b) {
  u8* image = static_cast<u8*>(_Mem_AllocAlign(u32(b.Size()), 5));
  std::memcpy(image, b.Data(), b.Size());
  return image;
}

TEST(VarArray, NewROMOwnsTheImageOnlyWhenAskedAndOnlyOnceAccepted) {
  ImageBuilder b = ThreeInTwoBuckets();
  // Taken before the first allocation; equal figures later mean that both the VarArray and the
  // image were given back.
  HeapFigures before;

  u8* owned = HeapCopy(b);
  VarArray* va = VarArray_NewROM(owned, u32(b.Size()), 1);
  ASSERT_NE(va, nullptr);
  EXPECT_EQ(va->flags, u32(VARARRAY_FLAG_IMAGE | VARARRAY_FLAG_FREE_IMAGE | VARARRAY_FLAG_HASHED));
  EXPECT_EQ(VarArray_NumElements(va), 3);
  VarArray_Delete(va);  // frees the image too
  EXPECT_EQ(HeapFigures().Used(), before.Used());

  u8* kept = HeapCopy(b);
  va = VarArray_NewROM(kept, u32(b.Size()), 0);
  ASSERT_NE(va, nullptr);
  // Flushing drops the elements and the image pointer, but the VarArray itself still has to be
  // deleted.
  VarArray_Flush(va);
  EXPECT_EQ(VarArray_NumElements(va), 0);
  EXPECT_EQ(va->image, nullptr);
  VarArray_Delete(va);
  EXPECT_EQ(kept[0], 'v');                                          // still the caller's
  EXPECT_EQ(VarArray_NewROM(kept, u32(b.Size()) - 1, 1), nullptr);  // refused: the image stays the caller's
  EXPECT_EQ(kept[0], 'v');
  Mem_Free(kept);
  EXPECT_EQ(HeapFigures().Used(), before.Used());
}

}  // namespace

}  // namespace var_array_test

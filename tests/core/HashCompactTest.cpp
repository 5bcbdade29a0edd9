#include <gtest/gtest.h>

#include "core/HashCompact.h"
#include "tests/fixtures/BakedImages.h"

namespace {

BakedElement El(u32 key, u32 tag) {
  ImageBuilder b;
  b.U32(tag);
  return {key, b.Vector()};
}

u32 TagOf(const void* element) { return ImageBuilder_ReadU32(static_cast<const u8*>(element) + 4); }

// Four buckets starting at elements 0, 2, 2, 5 of six. Decoys sit outside the
// range of their key's bucket: key 5 (bucket 1, empty) at element 0, key 2 at
// element 1, key 3 at element 3.
ImageBuilder FourBuckets() {
  ImageBuilder b;
  Bake_HashCompactRaw(b, {0, 2, 2, 5}, 8, {El(5, 0), El(2, 1), El(2, 2), El(3, 3), El(2, 4), El(3, 5)});
  return b;
}

const HashCompact* Table(const ImageBuilder& b) { return reinterpret_cast<const HashCompact*>(b.Data()); }

TEST(HashCompact, ScansOnlyTheRangeOfTheKeysBucket) {
  ImageBuilder b = FourBuckets();
  const HashCompact* t = Table(b);
  ASSERT_EQ(HashCompact_Check(t, u32(b.Size())), 1);
  EXPECT_EQ(HashCompact_Size(t), 4u);
  EXPECT_EQ(HashCompact_NumElements(t), 6u);
  EXPECT_EQ(HashCompact_Sizeof(t), 32u + 16 + 6 * 8);
  EXPECT_EQ(HashCompact_Sizeof(t), b.Size());

  ASSERT_NE(HashCompact_Find(t, 2), nullptr);
  EXPECT_EQ(TagOf(HashCompact_Find(t, 2)), 2u);  // elements 2..4, not the decoy at 1
  ASSERT_NE(HashCompact_Find(t, 3), nullptr);
  EXPECT_EQ(TagOf(HashCompact_Find(t, 3)), 5u);  // element 5 only: the last bucket ends at the count
  EXPECT_EQ(HashCompact_Find(t, 5), nullptr);    // bucket 1 is empty
  EXPECT_EQ(HashCompact_Find(t, 0x02000000), nullptr);
  EXPECT_EQ(HashCompact_Element(t, 4), static_cast<const void*>(b.Data() + 32 + 16 + 4 * 8));

  void* out[4];
  u32 idx[4];
  ASSERT_EQ(HashCompact_FindAll(t, 2, 4, out, idx), 2);
  EXPECT_EQ(idx[0], 2u);
  EXPECT_EQ(idx[1], 4u);
  EXPECT_EQ(TagOf(out[1]), 4u);
  EXPECT_EQ(HashCompact_FindAll(t, 2, 1, out, nullptr), 1);
  EXPECT_EQ(HashCompact_FindAll(t, 5, 4, out, idx), 0);
}

TEST(HashCompact, NoBucketsFindsNothing) {
  ImageBuilder b;
  Bake_HashCompactRaw(b, {}, 8, {El(0, 0)});
  ASSERT_EQ(HashCompact_Check(Table(b), u32(b.Size())), 1);
  EXPECT_EQ(HashCompact_Find(Table(b), 0), nullptr);
  void* out[1];
  EXPECT_EQ(HashCompact_FindAll(Table(b), 0, 1, out, nullptr), 0);
}

TEST(HashCompact, BakerGroupsKeysByBucket) {
  ImageBuilder b;
  Bake_HashCompact(b, 3, 8, {El(4, 0), El(3, 1), El(7, 2), El(5, 3)});
  const HashCompact* t = Table(b);
  ASSERT_EQ(HashCompact_Check(t, u32(b.Size())), 1);
  for (u32 key : {3u, 4u, 5u, 7u}) {
    ASSERT_NE(HashCompact_Find(t, key), nullptr) << key;
    EXPECT_EQ(ImageBuilder_ReadU32(HashCompact_Find(t, key)), key);
  }
  void* out[2];
  EXPECT_EQ(HashCompact_FindAll(t, 4, 2, out, nullptr), 1);
}

// A table whose counts or offsets reach past its bytes is refused.
TEST(HashCompact, CheckRefusesTablesThatReachPastTheirBytes) {
  struct Case {
    const char* what;
    size_t patchAt;  // word to overwrite (0 = none)
    u32 value;
    size_t cut;  // bytes removed from the end
  };
  const Case cases[] = {
      {"header cut short", 0, 0, 96 - 31},        {"last element cut short", 0, 0, 1},
      {"bucket array past the end", 8, 90, 0},    {"too many buckets", 0, 0xFFFFFFFF, 0},
      {"too many elements", 4, 0x40000000, 0},    {"elements offset past the end", 12, 50, 0},
      {"element smaller than its key", 16, 3, 0}, {"bucket start beyond the elements", 44, 7, 0},
  };
  for (const Case& c : cases) {
    ImageBuilder b = FourBuckets();
    if (c.patchAt || c.value) b.Patch32(c.patchAt, c.value);
    b.Truncate(b.Size() - c.cut);
    std::vector<u8> exact(b.Vector());
    EXPECT_EQ(HashCompact_Check(reinterpret_cast<const HashCompact*>(exact.data()), u32(exact.size())), 0) << c.what;
  }
}

}  // namespace

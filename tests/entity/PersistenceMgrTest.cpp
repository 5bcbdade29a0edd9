// The persistence store: records, their sizes, the blob and its checks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "entity/PersistenceMgr.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// Exercises the persistence store by saving, loading and flushing records, then turning the whole
// store into a blob and back. Each test gets a fresh store on a 16 KB heap of its own. SetUp notes
// the heap figure before that heap exists; TearDown deletes the store, expects its heap to be
// empty, deletes the heap and expects the noted figure again, so each test is a leak check too.
// Comparing whole blobs lets a test show that a call changed nothing.
class PersistenceMgrTest : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    baseline_ = HeapFigures().Used();
    heap_ = Heap_NewInMem2(16 * 1024, "PersistenceMgr Heap", 3);
    ASSERT_NE(heap_, nullptr);
    store_ = new PersistenceMgr(heap_);
  }
  void TearDown() override {
    delete store_;
    EXPECT_EQ(heap_->used, 0u) << "records were left on the store's heap";
    Heap_Delete(heap_);
    EXPECT_EQ(HeapFigures().Used(), baseline_);
  }
  // Fills a record with its identifier's low byte.
  void Put(u32 id, u32 size) { std::memset(store_->Save(id, size), int(id & 0xFF), size); }
  std::vector<u8> Blob() {
    std::vector<u8> out(store_->SavegameSizeof());
    store_->SavegameSave(out.data());
    return out;
  }
  int LoadBlob(const ImageBuilder& b) {
    OutputCapture quiet;
    return store_->SavegameLoad(b.Data(), u32(b.Size()));
  }

  Heap* heap_ = nullptr;
  PersistenceMgr* store_ = nullptr;
  u64 baseline_ = 0;
};

TEST_F(PersistenceMgrTest, SaveGivesOneRecordPerIdentifier) {
  void* a = store_->Save(5, 16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(store_->Save(5, 16), a);
  EXPECT_EQ(store_->Save(5, 8), a);  // smaller: the record keeps its size
  EXPECT_EQ(store_->total, 16u);
  EXPECT_EQ(store_->largest, 16u);
  // Count (4 bytes), then identifier and size (8 bytes), then the data (16 bytes): 28 in all.
  EXPECT_EQ(store_->SavegameSizeof(), 4u + 8 + 16);
  EXPECT_EQ(store_->Load(5), a);
  EXPECT_EQ(store_->Load(6), nullptr);
  // Larger: made again at the new size, its bytes kept.
  std::memset(a, 0xAB, 16);
  u8* b = static_cast<u8*>(store_->Save(5, 40));
  ASSERT_NE(b, nullptr);
  u32 size = 0;
  EXPECT_EQ(store_->Load(5, &size), b);
  EXPECT_EQ(size, 40u);
  EXPECT_EQ(b[15], 0xAB);
  // Byte 16 is the first one past the old record; growing from 16 to 40 bytes must give zeros
  // there, not old heap contents.
  EXPECT_EQ(b[16], 0);
  EXPECT_EQ(store_->total, 40u);
  EXPECT_EQ(store_->largest, 40u);
  store_->Flush();
  EXPECT_EQ(store_->Load(5), nullptr);
  EXPECT_EQ(store_->total, 0u);
  EXPECT_EQ(store_->largest, 0u);
}

TEST_F(PersistenceMgrTest, TheBlobIsBigEndianCountThenRecords) {
  EXPECT_EQ(Blob(), std::vector<u8>(4, 0));
  Put(0x01020304, 3);
  ImageBuilder want;
  // The low byte of 0x01020304 is 4, so Put fills the data with 4s. The three bytes end the blob
  // at 15 bytes, without padding.
  want.U32(1).U32(0x01020304).U32(3).U8(4).U8(4).U8(4);
  EXPECT_EQ(Blob(), want.Vector());
}

TEST_F(PersistenceMgrTest, LoadingABlobReplacesEveryRecord) {
  Put(1, 8);
  Put(2, 0);
  const std::vector<u8> blob = Blob();
  store_->Flush();
  Put(3, 12);
  ImageBuilder b;
  b.Bytes(blob.data(), blob.size());
  ASSERT_EQ(LoadBlob(b), 1);
  EXPECT_EQ(store_->Load(3), nullptr);
  u32 size = 99;
  ASSERT_NE(store_->Load(1, &size), nullptr);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(static_cast<u8*>(store_->Load(1))[7], 1);
  // A record of size 0 still counts: it survives the round trip and loads as a pointer that is not
  // null.
  EXPECT_NE(store_->Load(2, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(HashTab_NumEntries(store_->records), 2u);
  EXPECT_EQ(store_->total, 8u);
  EXPECT_EQ(store_->largest, 8u);
  EXPECT_EQ(Blob().size(), blob.size());
}

TEST_F(PersistenceMgrTest, ABadBlobLeavesTheStoreAsItWas) {
  Put(3, 12);
  const std::vector<u8> before = Blob();
  struct Case {
    const char* what;
    ImageBuilder blob;
  };
  std::vector<Case> cases;
  cases.push_back({"no count", ImageBuilder().U16(0)});
  // A count of 2 followed by 8 bytes, which is room for one record header.
  cases.push_back({"count past the end", ImageBuilder().U32(2).U32(1).U32(0)});
  cases.push_back({"header cut short", ImageBuilder().U32(1).U32(1).U16(0)});
  cases.push_back({"size past the end", ImageBuilder().U32(1).U32(1).U32(5).U32(0)});
  // The first record's data would start at offset 12, and 12 + 0xFFFFFFFC wraps to 8 in 32 bits. A
  // plain sum would therefore seem to lie inside the 20 bytes.
  cases.push_back({"size that wraps", ImageBuilder().U32(2).U32(1).U32(0xFFFFFFFC).U32(2).U32(0)});
  cases.push_back({"repeated identifier", ImageBuilder().U32(2).U32(7).U32(0).U32(7).U32(0)});
  for (const Case& c : cases) {
    EXPECT_EQ(LoadBlob(c.blob), 0) << c.what;
    EXPECT_EQ(Blob(), before) << c.what;
  }
  OutputCapture quiet;
  EXPECT_EQ(store_->SavegameLoad(nullptr, 0), 0);
}

}  // namespace

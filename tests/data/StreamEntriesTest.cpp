// The instance, cell, AI-map and skeletal-animation stream entries.
#include <gtest/gtest.h>

#include <vector>

#include "anim/SkelAnim.h"
#include "anim/SkelAnimStr.h"
#include "city/CellStr.h"
#include "city/CityGridCell.h"
#include "data/RomInstance.h"
#include "data/RomInstanceStr.h"
#include "data/StreamEntries.h"
#include "data/StreamIndex.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/StreamFiles.h"

namespace {

std::vector<u8> Vec(const ImageBuilder& b) { return std::vector<u8>(b.Data(), b.Data() + b.Size()); }

// An instance record with a children entry.
std::vector<u8> Instance(u32 id, const std::vector<u32>& children = {}) {
  ImageBuilder entries;
  if (!children.empty()) {
    entries.U32(ROMTAG_CHILDREN).U32(u32(3 + children.size())).U32(u32(children.size()));
    for (u32 child : children) entries.U32(child);
  }
  ImageBuilder b;
  b.U32(id).Zeros(100).U32(u32(entries.Size() / 4)).Bytes(entries.Data(), entries.Size());
  return Vec(b);
}

// A cell with two planes, one neighbour (0x11), each list one identifier,
// and one view of two instances.
std::vector<u8> Cell() {
  ImageBuilder b;
  b.U8(2).U8(1).U8(1).U8(1).U32(112).U32(144);
  for (u32 i = 0; i < CELL_LISTS; ++i) b.U32(148 + 4 * i);
  for (u32 i = 0; i < CELL_LISTS; ++i) b.U16(1).U16(1);
  for (u32 i = 0; i < CELL_LISTS; ++i) b.U32(148 + 4 * i);
  b.U8(15).U8(20).Zeros(2).U8(0).U8(0);
  for (u32 i = 0; i < CELL_LISTS; ++i) b.U16(1);
  b.U16(0).U32(0);
  b.U32(172);  // the view
  b.F32(1).F32(0).F32(0).F32(5).F32(-1).F32(0).F32(0).F32(5);
  b.U32(0x11);
  for (u32 i = 0; i < CELL_LISTS; ++i) b.U32(0x20 + i);
  b.U16(2).U16(0).U16(1).Zeros(2);
  return Vec(b);
}

// An animation without slots whose note track is stored at `notetrack`.
std::vector<u8> Animation(s32 notetrack) {
  ImageBuilder b;
  b.Zeros(64).F32(0).F32(0).U32(0).Zeros(4).I32(notetrack).U32(0).Zeros(2 * SKELANIM_MAX_SLOTS);
  return Vec(b);
}

class StreamEntries : public StreamFilesTest {
 protected:
  void Start() {
    const StreamDataTypeInfo types[STREAM_NUM_TYPES] = {{8, StreamRecordBytes(sizeof(RomInstanceStr))},
                                                        {1, 16},
                                                        {1, 16},
                                                        {1, 16},
                                                        {4, StreamRecordBytes(sizeof(CellStr))},
                                                        {4, StreamRecordBytes(sizeof(AiMapStr))},
                                                        {1, 16},
                                                        {4, StreamRecordBytes(sizeof(SkelAnimStr))}};
    StreamFilesTest::Start(types);
  }
};

TEST_F(StreamEntries, AnInstanceIsReadyOnceItsChildrenAre) {
  files[0][1] = Instance(1, {2, 3});
  files[0][2] = Instance(2);
  files[0][3] = Instance(3);
  Start();
  RomInstanceStr* parent = RomInstanceStr::Create(1, 0, 0);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(RomInstanceStr_CountPending(parent), 1);
  Frame(1);
  EXPECT_NE(parent->RomInstance(), nullptr);
  EXPECT_EQ(RomInstanceStr_CountPending(parent), 2);  // both children asked for, neither read
  EXPECT_EQ(parent->isReady(), 0);
  Frame();
  EXPECT_EQ(parent->isReady(), 1);
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 3);
  // A persistent parent let go of lets go of its children, and takes them again on resume.
  RomInstanceStr::Create(1, 1, 0);
  parent->Delete(0);
  EXPECT_NE(parent->flags & SDE_SUSPENDED, 0);
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 1);
  EXPECT_EQ(RomInstanceStr::Create(1, 0, 0), parent);
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 3);
  Frame();
  EXPECT_EQ(parent->isReady(), 1);
  parent->Delete(0);
  parent->Delete(1);
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 0);
  EXPECT_EQ(RomInstanceStr_CountPending(nullptr), 1);
}

// A child no file holds never comes: it is said with its parent's file and
// counted against the world, and the parent is ready without it rather than
// waited for for good.
TEST_F(StreamEntries, AChildNoFileHoldsIsSaidAndNotWaitedFor) {
  files[0][1] = Instance(1, {2, 9});
  files[0][2] = Instance(2);
  Start();
  const u32 failures = StreamIndex_Failures();
  OutputCapture out;
  RomInstanceStr* parent = RomInstanceStr::Create(1, 0, 0);
  ASSERT_NE(parent, nullptr);
  Frame();
  Frame();
  EXPECT_EQ(parent->isReady(), 1);
  EXPECT_NE(out.Take().find("RomInstanceStr: instance 0x00000001 of \"f0.wii\" names the instance 0x00000009, which "
                            "none of the stream files holds (the world's instances are read from \"f0.wii\")\n"),
            std::string::npos);
  EXPECT_EQ(StreamIndex_Failures(), failures + 1);
  parent->Delete(0);
  Frame();
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 0);
}

TEST_F(StreamEntries, AnInstanceListingItselfAsAChildIsPendingNotALoop) {
  files[0][5] = Instance(5, {5});
  Start();
  RomInstanceStr* e = RomInstanceStr::Create(5, 0, 0);
  Frame();
  OutputCapture out;
  EXPECT_EQ(e->isReady(), 0);
  EXPECT_NE(out.Take().find("nests deeper"), std::string::npos);
  e->Delete(0);
  e->Delete(0);  // the reference its own resolve took
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 0);
}

// A record whose entries run past its bytes never resolves: it is named with
// its file, and its world's loader is told, as what waits for it would wait
// for ever.
TEST_F(StreamEntries, ARefusedInstanceIsNamedWithItsFileAndToldToItsLoader) {
  std::vector<u8> record = Instance(7);
  record[104] = 0x01;  // 16 M words of entries in a record of 108 bytes
  files[0][7] = record;
  Start();
  const u32 failures = StreamIndex_Failures();
  OutputCapture out;
  RomInstanceStr* e = RomInstanceStr::Create(7, 0, 0);
  ASSERT_NE(e, nullptr);
  Frame();
  EXPECT_EQ(e->isReady(), 0);
  EXPECT_NE(out.Take().find("RomInstanceStr: instance 0x00000007 of \"f0.wii\" refused\n"), std::string::npos);
  EXPECT_EQ(StreamIndex_Failures(), failures + 1);
  e->Delete(0);
  EXPECT_EQ(StreamMgr::GetNumEntries(0), 0);
}

TEST_F(StreamEntries, ACellIsReadWithPriorityAndRelocated) {
  files[4][0x10] = Cell();
  std::vector<u8> bad = Cell();
  bad[9] = 0x40;  // neighbours past the record
  files[4][0x12] = bad;
  Start();
  CellStr* cell = CellStr::Create(0x10, 1, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->priority, 1u);
  EXPECT_EQ(cell->CityGridCell(), nullptr);
  Frame();
  CityGridCell* c = cell->CityGridCell();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(u32(c->neighbours.ptr<be_u32>()[0]), 0x11u);
  EXPECT_EQ(u32(c->lists[5].ptr<be_u32>()[0]), 0x25u);
  EXPECT_EQ(cell->physical, 1u);
  // Another holder's physical flag is kept; a persistent ask leaves it.
  EXPECT_EQ(CellStr::Create(0x10, 0, 0), cell);
  EXPECT_EQ(cell->physical, 0u);
  EXPECT_EQ(CellStr::Create(0x10, 1, 1), cell);
  EXPECT_EQ(cell->physical, 0u);
  CellStr* refused = CellStr::Create(0x12, 0, 0);
  OutputCapture out;
  Frame();
  EXPECT_EQ(refused->CityGridCell(), nullptr);
  EXPECT_NE(out.Take().find("neighbours run past"), std::string::npos);
  refused->Delete(0);
  cell->Delete(0);
  cell->Delete(0);
  cell->Delete(1);
  EXPECT_EQ(StreamMgr::GetNumEntries(4), 0);
}

TEST_F(StreamEntries, AnAiMapNoFileHoldsIsStillAnEntry) {
  Start();
  AiMapStr* map = AiMapStr::Create(0x77, 0);
  ASSERT_NE(map, nullptr);
  EXPECT_NE(map->flags & SDE_NOT_FOUND, 0);
  map->Delete(0);
}

TEST_F(StreamEntries, AnAnimationLinksItsTracksAndDropsOnesOutsideItsBytes) {
  files[7][0x50] = Animation(-1);
  files[7][0x51] = Animation(4000);
  Start();
  SkelAnimStr* a = SkelAnimStr::Create(0x50, 0, 0);
  SkelAnimStr* b = SkelAnimStr::Create(0x51, 0, 0);
  EXPECT_EQ(a->SkelAnim(), nullptr);
  OutputCapture out;
  Frame();
  ASSERT_NE(a->SkelAnim(), nullptr);
  EXPECT_EQ(SkelAnim_Notetrack(a->SkelAnim()), nullptr);
  ASSERT_NE(b->SkelAnim(), nullptr);
  EXPECT_EQ(SkelAnim_Notetrack(b->SkelAnim()), nullptr);
  EXPECT_NE(out.Take().find("outside"), std::string::npos);
  a->Delete(0);
  b->Delete(0);
}

}  // namespace

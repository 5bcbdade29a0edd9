#include <gtest/gtest.h>

#include <vector>

#include "core/Job.h"
#include "core/MemDelay.h"
#include "tests/core/MemTestUtil.h"

namespace {

// The game's work of each frame: a job after the memory-delay job that sees
// the heap as the frame finds it and may hand a block over.
struct FrameWork {
  int frame = 0;
  int handOverAt = -1;
  int handOverCount = 1;
  u32 blockBytes = 0;            // what the block(s) took from the heap
  std::vector<u32> usedAtStart;  // core1 use as the game's work begins
};
FrameWork gWork;

void Work(Job*, void*) {
  gWork.usedAtStart.push_back(Mem_pCore1Heap->used);
  if (gWork.frame == gWork.handOverAt) {
    u32 before = Mem_pCore1Heap->used;
    std::vector<void*> blocks;
    for (int i = 0; i < gWork.handOverCount; ++i) blocks.push_back(_Mem_Alloc(1000));
    gWork.blockBytes = Mem_pCore1Heap->used - before;
    for (void* b : blocks) MemDelay_Free(b);
  }
  ++gWork.frame;
}

class MemDelayJob : public FreshMemory {
 protected:
  void SetUp() override {
    FreshMemory::SetUp();
    gWork = FrameWork{};
    Job__New(Work, 0);
    memdelay_ = Job__New(MemDelay_New, 0);
  }
  void TearDown() override {
    JobLib_Flush();
    EXPECT_EQ(MemDelay_pInstance, nullptr);
    FreshMemory::TearDown();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) JobLib_ExecuteUpdateJobs(1.0f / 60);
  }
  Job* memdelay_ = nullptr;
};

TEST_F(MemDelayJob, ABlockHandedOverInFrameNIsFreedAtTheStartOfFrameNPlus2) {
  gWork.handOverAt = 2;
  Frames(6);
  const auto& used = gWork.usedAtStart;
  ASSERT_GT(gWork.blockBytes, 0u);
  EXPECT_EQ(used[3], used[2] + gWork.blockBytes);  // frame 3: still held
  EXPECT_EQ(used[4], used[2]);                     // frame 4: freed before the game's work
  EXPECT_EQ(used[5], used[2]);
  EXPECT_EQ(memdelay_->update, MemDelay_Run);
  EXPECT_EQ(memdelay_->destroy, MemDelay_Clean);
}

TEST_F(MemDelayJob, ManyBlocksInOneFrameGrowTheArrayAndAreAllFreed) {
  gWork.handOverAt = 1;
  gWork.handOverCount = MEMDELAY_INITIAL_CAPACITY + 25;
  Frames(4);
  // Only the grown array storage remains, less than any one of the blocks.
  EXPECT_LT(gWork.usedAtStart[3], gWork.usedAtStart[1] + 1000);
}

TEST_F(MemDelayJob, DeletingTheJobFreesWhatItStillHolds) {
  gWork.handOverAt = 1;
  Frames(2);
  u32 held = Mem_pCore1Heap->used;
  Job_Delete(memdelay_);
  EXPECT_EQ(MemDelay_pInstance, nullptr);
  EXPECT_LE(Mem_pCore1Heap->used + gWork.blockBytes, held);
}

TEST_F(MemDelayJob, ABlockHandedOverBeforeTheFirstRunIsFreedAtOnce) {
  ASSERT_EQ(MemDelay_pInstance, nullptr);
  u32 before = Mem_pCore1Heap->used;
  MemDelay_Free(_Mem_Alloc(1000));
  EXPECT_EQ(Mem_pCore1Heap->used, before);
  MemDelay_Free(nullptr);
}

}  // namespace

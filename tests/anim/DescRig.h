// A descriptor registry of its own for each test, on fresh heaps; the test
// registers the types it reads.
#pragma once
#include <gtest/gtest.h>

#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "entity/DescMgr.h"
#include "tests/fixtures/Stage.h"

class DescRig : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.heaps = true, .descriptorBytes = 0x20000})); }
  void TearDown() override {
    Stage_Down();
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
};

// A descriptor registry of its own for each test, on fresh heaps; the test
// registers the types it reads.
#pragma once
#include <gtest/gtest.h>

#include "core/Mem.h"
#include "core/ReverseCrc32Mgr.h"
#include "entity/DescMgr.h"

class DescRig : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    Ostvale::ReverseCrc32MgrSingleton::Instance();
    DescMgr::Create(0x20000);
    ASSERT_NE(DescMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    DescMgr::Destroy();
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
};

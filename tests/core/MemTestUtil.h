// Helpers for the memory tests: a fresh set of heaps per test.
#pragma once
#include <gtest/gtest.h>

#include "core/Mem.h"
#include "core/Spad.h"
#include "tests/fixtures/OutputCapture.h"

inline void ResetMemory() {
  Spad_ResetForTests();
  Mem_ResetForTests();
  OutputCapture quiet;
  Mem_Init();
}

// Each test starts on freshly set-up heaps.
class FreshMemory : public testing::Test {
 protected:
  void SetUp() override { ResetMemory(); }
  void TearDown() override {
    while (Mem_iPushed > 0) Mem_SetHeap(nullptr);
  }
};

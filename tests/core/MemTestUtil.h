// Helpers for the memory tests: a fresh set of heaps per test, and the text
// the console printed meanwhile.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/Mem.h"
#include "core/Spad.h"

// Everything the game prints, whichever stream the console writes it to.
class OutputCapture {
 public:
  OutputCapture() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  ~OutputCapture() { Take(); }
  std::string Take() {
    if (done_) return text_;
    done_ = true;
    text_ = testing::internal::GetCapturedStdout();
    text_ += testing::internal::GetCapturedStderr();
    return text_;
  }

 private:
  bool done_ = false;
  std::string text_;
};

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

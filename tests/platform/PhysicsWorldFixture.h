// A world made for each test, its memory checked when it goes.
#pragma once
#include <gtest/gtest.h>

#include "platform/HavokPhysics.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/KitVector.h"

class PhysicsWorld : public testing::Test {
 protected:
  void SetUp() override {
    HavokPhysics::Init();
    // Taken after Init and before Create, so it counts what Init allocated but nothing of the
    // world; TearDown must therefore compare after Destroy and before Quit, which could change the
    // figure again.
    baseline_ = HeapFigures().Used();
    HavokPhysics::Create(5000.0f, -9.8f);
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
  }
  void TearDown() override {
    HavokPhysics::Destroy();
    EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
    EXPECT_EQ(HeapFigures().Used(), baseline_) << "the world left memory behind";
    HavokPhysics::Quit();
  }

 private:
  u64 baseline_ = 0;
};

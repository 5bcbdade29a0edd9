// The AI stage with the fake bodies' services installed and the spatial
// manager made over a camera at the origin; both go again afterwards.
#pragma once
#include "ai/AiSpatialMgr.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/FakeBodies.h"
#include "tests/fixtures/OutputCapture.h"

class FakeBodyStage : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    AiServices_Set(&fakebodies::kFakeServices);
    OutputCapture quiet;
    m = AiSpatialMgr::Create();
    AiSpatialMgr::InitCamera();
  }
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      AiSpatialMgr::Destroy();
    }
    AiServices_Set(nullptr);
    AiStage::TearDown();
  }

  AiSpatialMgr* m = nullptr;
};

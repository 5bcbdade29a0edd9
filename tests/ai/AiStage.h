// Memory, a script machine and a camera at the origin looking along +z; the
// camera is put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include "ai/AiNpc.h"
#include "render/Elmvar.h"
#include "tests/fixtures/Stage.h"

class AiStage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.heaps = true, .scripts = {256, 32, 256}}));
    savedCam_ = Elmvar_CamToWorldMtx;
    Elmvar_CamToWorldMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};
  }
  void TearDown() override {
    Elmvar_CamToWorldMtx = savedCam_;
    // The "ai" class table goes with the machine it lives in: a later test's
    // machine would otherwise be handed a freed table, or have it unlocked.
    AiNpc::DestroyTarnikClass();
    Stage_Down();
  }

  Mtx_t savedCam_{};
};

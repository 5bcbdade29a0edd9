// Memory, a script machine and a camera at the origin looking along +z; the
// camera is put back afterwards.
#pragma once
#include <gtest/gtest.h>

#include "ai/AiNpc.h"
#include "core/Mem.h"
#include "render/Elmvar.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"

class AiStage : public testing::Test {
 protected:
  void SetUp() override {
    Mem_Init();
    DScriptMgr::Create(256, 32, 256);
    savedCam_ = Elmvar_CamToWorldMtx;
    Elmvar_CamToWorldMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};
  }
  void TearDown() override {
    Elmvar_CamToWorldMtx = savedCam_;
    // The "ai" class table goes with the machine it lives in: a later test's
    // machine would otherwise be handed a freed table, or have it unlocked.
    AiNpc::DestroyTarnikClass();
    DScriptMgr::Destroy();
    // Its memory is on the heaps the next Mem_Init lays anew.
    NativeRegistry_Reset();
  }

  Mtx_t savedCam_{};
};

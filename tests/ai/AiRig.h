// The stage for NPC tests on real bodies: the body rig (trigger manager,
// "person" records as binary descriptor files, characters that stream
// nothing), the body manager, the game's answers to the AI, the AI manager,
// and a camera the test moves. Frames run in the world update's order: the
// bodies, then the AI.
#pragma once
#include "ai/AiManager.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiVoManager.h"
#include "game/GameAiServices.h"
#include "render/Elmvar.h"
#include "tests/person/PersonRig.h"

class AiRig : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    if (HasFatalFailure()) return;
    AddPerson("npc", Person());
    AddCharacters({"npcchar"});
    savedCam_ = Elmvar_CamToWorldMtx;
    // At the origin, looking along +z.
    Elmvar_CamToWorldMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}};
    AiServices_Set(Game_AiServices());
    OutputCapture quiet;
    PersonSimMgr::Create();
    AiManager::Create();
    AiSpatialMgr::InitCamera();
  }
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      AiManager::Flush();
      AiManager::Destroy();
      PersonSimMgr::Destroy();
    }
    AiServices_Set(nullptr);
    Elmvar_CamToWorldMtx = savedCam_;
    PersonRig::TearDown();
  }

  static AiSpatialMgr& Ai() { return *AiSpatialMgr::spAiSpatialMgr; }
  static PersonSimMgr& Bodies() { return *PersonSimMgr::mpMgr; }
  static void MoveCamera(float x, float z) {
    Elmvar_CamToWorldMtx.m[12] = x;
    Elmvar_CamToWorldMtx.m[14] = z;
  }

  // A live NPC on a body of "npc" at `at`, put straight into the active list
  // as a processed create request leaves it.
  static AiNpc* Spawn(int name, int priority, V_t at) {
    AiNpc* npc = AiSpatialMgr::AiAlloc(name, 4);
    if (!npc) return nullptr;
    PersonSimMgr::PersonSimCreateParams p;
    p.Init(priority >= 2 ? 1 : 0, int(RigId("npc")), int(RigId("npcchar")), 0, 0, 1, 0, 0, 0, nullptr, npc);
    OutputCapture quiet;
    PersonSim* body = Bodies().GetPersonSimNonPhysical(&at, 0.0f, p);
    if (!body) {
      AiSpatialMgr::AiRemove(npc);
      return nullptr;
    }
    npc->mpPerson = body;
    npc->mnPrio = u8(priority);
    npc->mnMode = 4;
    Ai().mpActive[Ai().mnActive++] = npc;
    return npc;
  }

  static void Frame(float dt = 1.0f / 30) {
    OutputCapture quiet;
    Bodies().Update(dt);
    AiManager::Update(dt);
  }
  static bool Listed(AiNpc* const* list, int count, const AiNpc* npc) {
    for (int i = 0; i < count; ++i)
      if (list[i] == npc) return true;
    return false;
  }

  Mtx_t savedCam_{};
};

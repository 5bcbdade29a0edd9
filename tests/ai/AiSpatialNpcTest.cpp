// The spatial manager's NPCs over frames: grading into the lists, cutscenes,
// physics, the dead and the fallen, removals, reclaiming and the flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "core/Mem.h"
#include "render/Elmvar.h"
#include "script/ScriptMgr.h"
#include "tests/ai/FakeBodyStage.h"
#include "tests/fixtures/OutputCapture.h"

namespace aispatialnpc_test {

using namespace fakebodies;

class AiNpcFrame : public FakeBodyStage {
 protected:
  void TearDown() override {
    FakeBodyStage::TearDown();
    gCutscene = false;
  }

  // A live NPC of mode 4 standing in cell (0, 0), bound to body.
  AiNpc* Live(FakeBody& body, int prio, int name = 1) {
    AiNpc* npc = AiSpatialMgr::AiAlloc(name, 4);
    EXPECT_NE(npc, nullptr);
    if (!npc) return nullptr;
    body.pos = {4, 0, 4};
    npc->mpPerson = AsBody(&body);
    npc->mnPrio = u8(prio);
    npc->mnMode = 4;
    m->mpActive[m->mnActive++] = npc;
    return npc;
  }
  // The grading centre `cells` cells from cell 0 along x: a step of a second
  // or more takes it all the way to a camera that does not look ahead.
  static void CameraAt(int cells) { Elmvar_CamToWorldMtx.m[12] = cells ? -8.0f * cells + 4 : 0; }
  static void Step(float dt = 1.0f) {
    OutputCapture quiet;
    AiSpatialMgr::Update(dt);
  }
  static bool In(AiNpc* const* list, int count, const AiNpc* npc) { return std::count(list, list + count, npc) == 1; }
  // 'A'ctive, 'F'rozen, 'D'ead, '0' free.
  char Where(const AiNpc* npc) const {
    if (In(m->mpActive, m->mnActive, npc)) return 'A';
    if (In(m->mpFrozen, m->mnFrozen, npc)) return 'F';
    if (In(m->mpDead, m->mnDead, npc)) return 'D';
    if (In(m->mpFree, m->mnFree, npc)) return '0';
    return '?';
  }

  // Outlive the NPCs bound to them, which the teardown releases.
  FakeBody b[AiSpatialMgr::NPCS];
};

TEST_F(AiNpcFrame, GradingMovesNpcsBetweenTheLists) {
  const struct {
    int priority, mode, cells;
    bool frozen;
    char where;
  } cases[] = {
      {2, 4, 11, false, 'F'},  {2, 4, 17, false, '0'}, {2, 4, 9, true, 'A'},  {2, 4, 17, true, '0'},
      {4, 4, 100, false, 'A'}, {1, 0, 26, false, '0'}, {3, 3, 26, true, '0'}, {1, 1, 7, false, '0'},
      {1, 1, 7, true, 'F'},    {2, 4, 10, false, 'A'},
  };
  for (const auto& c : cases) {
    FakeBody& body = b[0];
    body = {};
    AiNpc* npc = Live(body, 2);
    if (c.frozen) {
      CameraAt(11);
      Step();
      ASSERT_EQ(Where(npc), 'F');
    }
    npc->mnPrio = u8(c.priority);
    npc->mnMode = u8(c.mode);
    CameraAt(c.cells);
    Step();
    EXPECT_EQ(Where(npc), c.where) << "priority " << c.priority << " mode " << c.mode << " at " << c.cells
                                   << (c.frozen ? " frozen" : "");
    EXPECT_EQ(body.released, c.where == '0');
    AiSpatialMgr::AiRemove(npc);
    CameraAt(0);
  }
  EXPECT_EQ(m->mnFree, AiSpatialMgr::NPCS);
}

TEST_F(AiNpcFrame, PooledClocksStartTheirIndexApartAndRemovalSetsThemBack) {
  ASSERT_EQ(m->mnFree, AiSpatialMgr::NPCS);
  u32 indices = 0;
  for (int i = 0; i < m->mnFree; ++i) {
    const AiNpc* npc = m->mpFree[i];
    indices |= 1u << npc->mVars.mnPoolIndex;
    EXPECT_EQ(npc->mnClock, npc->mVars.mnPoolIndex * 33u);
  }
  EXPECT_EQ(indices, (1u << AiSpatialMgr::NPCS) - 1) << "every index once";

  AiNpc* npc = Live(b[0], 2);
  const u8 index = npc->mVars.mnPoolIndex;
  Step(0.5f);
  ASSERT_NE(npc->mnClock, index * 33u);
  AiSpatialMgr::AiRemove(npc);
  EXPECT_EQ(npc->mVars.mnPoolIndex, index);
  EXPECT_EQ(npc->mnClock, index * 33u);
}

TEST_F(AiNpcFrame, AStepOfZeroLeavesALiveNpcWhereItWas) {
  FakeBody& body = b[0];
  AiNpc* npc = Live(body, 2);
  body.offScreen = true;
  AiSpatialMgr::AiRemoveRequest(npc);
  npc->mfOffScreenTime = 5;
  CameraAt(17);
  const u32 clock = npc->mnClock;
  Step(0);
  EXPECT_EQ(Where(npc), 'A');
  EXPECT_EQ(npc->mnClock, clock);
  EXPECT_EQ(m->mnPending, 1);
  EXPECT_FALSE(body.released);
}

TEST_F(AiNpcFrame, ACutsceneFreezesItsNpcsUntilItEnds) {
  AiNpc* a = Live(b[0], 2);
  AiNpc* e = Live(b[1], 2);
  AiNpc* bystander = Live(b[2], 2);
  a->EnterCutsceneMode(&b[0].pos, 0, 0);
  e->mnAiFlags |= AINPC_CUTSCENE_EXCLUDED;
  Step();
  EXPECT_EQ(Where(a), 'A') << "no cutscene plays";

  gCutscene = true;
  Step();
  EXPECT_EQ(Where(a), 'F');
  EXPECT_EQ(Where(e), 'F');
  EXPECT_EQ(Where(bystander), 'A');
  CameraAt(17);
  Step();
  EXPECT_EQ(Where(a), 'F') << "kept even where it would go";
  EXPECT_EQ(Where(bystander), '0');

  CameraAt(0);
  Step();
  EXPECT_EQ(Where(a), 'F');
  gCutscene = false;
  a->ExitCutsceneMode(&b[0].pos, 0, 0);
  Step();
  EXPECT_EQ(Where(a), 'A');
  EXPECT_EQ(Where(e), 'A');
}

// The brain's frame asks its body's state: the asks count each body's brain
// runs, and one body's brain removes another NPC as a goal script may.
std::map<const FakeBody*, int> gStateAsks;
const FakeBody* gRemover = nullptr;
AiNpc* gVictim = nullptr;

TEST_F(AiNpcFrame, ABrainRemovingAnotherNpcLeavesEveryOtherBrainRunOnce) {
  AiServices services = kFakeServices;
  services.state = [](PersonSim* body) {
    ++gStateAsks[Of(body)];
    if (Of(body) == gRemover && gVictim) AiSpatialMgr::AiRemove(std::exchange(gVictim, nullptr));
    return Of(body)->state;
  };
  AiServices_Set(&services);
  // The walk runs the last first: from each remover the victim is the first
  // of the list, which the walk has yet to reach, or the last, which it ran.
  const struct { int remover, victim; } kCases[] = {{3, 0}, {1, 0}, {0, 3}, {2, 2}};
  for (const auto& c : kCases) {
    AiNpc* npcs[4];
    for (int i = 0; i < 4; ++i) {
      b[i] = {};
      npcs[i] = Live(b[i], 2, i + 1);
    }
    Step();
    gStateAsks.clear();
    gRemover = &b[c.remover];
    gVictim = npcs[c.victim];
    Step();
    const int once = gStateAsks[&b[c.remover]];
    EXPECT_GT(once, 0);
    for (int i = 0; i < 4; ++i) {
      if (i == c.victim) continue;
      EXPECT_EQ(gStateAsks[&b[i]], once) << "NPC " << i << " with " << c.remover << " removing " << c.victim;
    }
    EXPECT_EQ(Where(npcs[c.victim]), '0');
    EXPECT_EQ(m->mnActive, 3);
    AiSpatialMgr::Flush();
  }
  gRemover = nullptr;
  AiServices_Set(&kFakeServices);
}

TEST_F(AiNpcFrame, ANearNpcTurnsPhysicalWhenItsSpotIsClearAndAFarOneStopsBeing) {
  FakeBody& one = b[0];
  FakeBody& never = b[1];
  AiNpc* npc = Live(one, 2);
  AiNpc* ghost = Live(never, 2);
  ghost->mnAiFlags |= AINPC_NEVER_PHYSICAL;
  never.pos = {20, 0, 4};
  npc->mnLastPhysicalCheck = npc->mnClock;  // the pool staggers the clocks
  for (int i = 0; i < 14; ++i) Step(1.0f / 30);
  EXPECT_FALSE(one.physical) << "a check every half second";
  Step(1.0f / 30);
  EXPECT_TRUE(one.physical);
  EXPECT_FALSE(never.physical);

  // Another body on its spot keeps a new one from turning physical.
  one.physical = false;
  never.pos = one.pos;
  Step(0.6f);
  EXPECT_FALSE(one.physical);

  one.physical = true;
  CameraAt(3);
  Step();
  EXPECT_EQ(npc->mnLod, 1);
  EXPECT_FALSE(one.physical);
}

TEST_F(AiNpcFrame, TheDeadStayUntilFadedAndTheFallenLeave) {
  FakeBody& dying = b[0];
  FakeBody& falling = b[1];
  AiNpc* d = Live(dying, 2);
  AiNpc* f = Live(falling, 2);
  dying.dead = true;
  dying.alpha = 0.5f;
  Step();
  EXPECT_EQ(Where(d), 'D');
  Step();
  EXPECT_EQ(Where(d), 'D');
  dying.alpha = 0;
  Step();
  EXPECT_EQ(Where(d), '0');
  EXPECT_TRUE(dying.released);

  falling.pos.y = -1000;
  Step();
  EXPECT_EQ(Where(f), 'A');
  falling.pos.y = -1000.5f;
  Step();
  EXPECT_EQ(Where(f), '0');
}

TEST_F(AiNpcFrame, ARemovalRequestWaitsTwoSecondsOffScreenAndOneLeavesEverySecondFrame) {
  AiNpc* n1 = Live(b[0], 2);
  AiNpc* n2 = Live(b[1], 2);
  AiNpc* n3 = Live(b[2], 2);
  b[0].offScreen = b[1].offScreen = true;
  AiNpc* queued = AiSpatialMgr::AiAlloc(9, 4);
  {
    OutputCapture quiet;
    AiSpatialMgr::AiCreateRequestNormal(queued, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 4, 0,
                                        0, 0);
  }
  for (AiNpc* n : {queued, n1, n2, n3, n1}) AiSpatialMgr::AiRemoveRequest(n);
  EXPECT_EQ(m->mnPending, 4) << "marked once";

  // Off screen 0.5 s more each frame; frames 0 to 3 end at 2.0 s.
  for (int frame = 0; frame < 5; ++frame) Step(0.5f);
  EXPECT_EQ(m->mnActive, 3);
  Step(0.5f);  // frame 5, odd
  EXPECT_EQ(m->mnActive, 2);
  const bool firstGone = Where(n1) == '0';
  EXPECT_NE(firstGone, Where(n2) == '0');
  Step(0.5f);
  EXPECT_EQ(m->mnActive, 2) << "even frames remove nothing";
  Step(0.5f);
  EXPECT_EQ(Where(n1), '0');
  EXPECT_EQ(Where(n2), '0');
  Step(0.5f);
  Step(0.5f);
  EXPECT_EQ(Where(n3), 'A') << "seen";
  EXPECT_EQ(m->mnPending, 2) << "the seen one and the one without a body yet";

  // A queued NPC taken out leaves its mark with it: the pool never hands out
  // an NPC already marked to leave.
  AiSpatialMgr::AiRemove(queued);
  EXPECT_EQ(m->mnRequests, 0);
  EXPECT_EQ(m->mnPending, 1);
  EXPECT_EQ(Where(queued), '0');
}

TEST_F(AiNpcFrame, ReclaimingTakesTheLowestPrioritiesAndTheUnseenFirst) {
  FakeBody* bodies = b;
  AiNpc* npcs[AiSpatialMgr::NPCS];
  for (int i = 0; i < AiSpatialMgr::NPCS; ++i) npcs[i] = Live(bodies[i], 3, i + 1);
  EXPECT_EQ(AiSpatialMgr::AiAlloc(100, 2), nullptr);
  EXPECT_EQ(m->mnActive, AiSpatialMgr::NPCS);

  // One of priority 1 frozen out at 8 cells; the others keep on at 0.
  npcs[10]->mnPrio = 1;
  bodies[10].pos.x = 68;
  Step();
  ASSERT_EQ(Where(npcs[10]), 'F');
  EXPECT_EQ(AiSpatialMgr::AiAlloc(100, 2), npcs[10]);
  EXPECT_TRUE(bodies[10].released);
  EXPECT_EQ(npcs[10]->mnNameCrc, 100u);
  EXPECT_EQ(m->mnFrozen, 0);

  // Within a priority the unseen go first; a seen one of priority 1 only
  // after every unseen one up to the limit.
  npcs[3]->mnPrio = 1;
  npcs[4]->mnPrio = 2;
  bodies[4].offScreen = true;
  EXPECT_EQ(AiSpatialMgr::TryToReclaimAi(1, 2), 1);
  EXPECT_EQ(Where(npcs[4]), '0');
  EXPECT_EQ(AiSpatialMgr::TryToReclaimAi(2, 2), 1) << "only one of priority 2 or less is left";
  EXPECT_EQ(Where(npcs[3]), '0');
}

TEST_F(AiNpcFrame, EnemiesBlockAPlaceAndTheFlushEmptiesEveryList) {
  FakeBody& guard = b[0];
  FakeBody& corpse = b[1];
  AiNpc* g = Live(guard, 2);
  AiNpc* c = Live(corpse, 2);
  g->mnEnemyMask = 0x4;
  c->mnEnemyMask = 0x8;
  corpse.pos = {20, 0, 4};
  corpse.dead = true;
  corpse.alpha = 1;
  Step();
  const V_t nearGuard{5, 0, 4}, nearCorpse{19, 0, 4}, far{40, 0, 4};
  const struct {
    const V_t* at;
    unsigned mask;
    float radius;
    int clear;
  } cases[] = {
      {&nearGuard, 0x4, 1, 0},
      {&nearGuard, 0x2, 1, 1},
      {&nearCorpse, 0x8, 1, 1},
      {&far, 0x4, 1, 1},
      {&far, 0x4, 40, 0},
      // NaN is within no distance, and reaches no cell (its cells made no integer unchecked).
      {&nearGuard, 0x4, __builtin_nanf(""), 1},
  };
  for (const auto& k : cases)
    EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(k.at, k.mask, k.radius), k.clear)
        << k.at->x << " mask " << k.mask << " radius " << k.radius;

  AiNpc* queued = AiSpatialMgr::AiAlloc(9, 4);
  {
    OutputCapture quiet;
    AiSpatialMgr::AiCreateRequestNormal(queued, nullptr, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 2, 4, 0,
                                        0, nullptr, 0);
    AiSpatialMgr::Flush();
  }
  EXPECT_EQ(m->mnFree, AiSpatialMgr::NPCS);
  EXPECT_EQ(m->mnActive + m->mnFrozen + m->mnDead + m->mnRequests + m->mnPending, 0);
  EXPECT_TRUE(guard.released);
  EXPECT_TRUE(corpse.released);
  EXPECT_EQ(AiSpatialMgr::IsPositionClearOfEnemies(&nearGuard, 0x4, 1), 1);
}

}  // namespace aispatialnpc_test

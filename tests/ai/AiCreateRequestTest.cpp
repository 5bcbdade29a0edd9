// The queue of create requests over stand-in bodies: what a made NPC gets,
// which requests wait and which are dropped, the order they are tried in,
// their callback locks and a finishing mission.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "core/Crc32.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/DiscReader.h"
#include "tests/ai/FakeBodies.h"
#include "tests/fixtures/OutputCapture.h"

namespace aicreaterequest_test {

using namespace fakebodies;

// Files create requests with the spatial manager and follows each NPC to where it ends: active,
// frozen, still queued or back in the free list. Bodies are fakes that record what was asked of
// them, in globals such as gAsked and gBodies, which ResetFakes clears between cases. Queue
// allocates an NPC and files its request, Process runs a frame that tries the queue, and Where
// reads the result from the manager's lists. Script callbacks run later, in ExecuteDelayedCalls,
// so their reference counts settle only after that call.
u32 RequestId(const char* text) { return Ostvale::Crc32(text).GetValue(); }

class AiCreateRequests : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    ResetFakes();
    // The fakes are in place before the manager is created and stay until it is destroyed, since
    // removing an NPC hands its body back through them.
    AiServices_Set(&kFakeServices);
    // oncreate counts its runs in the global made and leaves its argument in madeby, so a test can
    // tell that it ran once and for which NPC.
    const char* kScript =
        "function oncreate(ai) made = made + 1 madeby = ai end\n"
        "function ondeath(ai) end\n"
        "function ondelete(ai) end\n";
    int loaded = 0;
    {
      OutputCapture quiet;
      m = AiSpatialMgr::Create();
      AiSpatialMgr::InitCamera();
      loaded = DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "create.ds");
    }
    ASSERT_EQ(loaded, 1);
    // made is given a number before any callback runs, because oncreate adds to it.
    VM::VarType zero;
    VM::SetNumber(&zero, 0);
    VM::SetVar(RequestId("made"), &zero);
    createCb = Function("oncreate");
    deathCb = Function("ondeath");
    deleteCb = Function("ondelete");
  }
  void TearDown() override {
    // The pools are checked while the manager still exists and before Destroy empties them, so the
    // state the test left is what gets judged.
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      AiSpatialMgr::Destroy();
      AiNpc::DestroyTarnikClass();
    }
    AiServices_Set(nullptr);
    ResetFakes();
    AiStage::TearDown();
  }

  // Gives null if the global is missing or is not a function. The pointer is borrowed: no
  // reference is added, so a count of 1 in the tests means that the script's global alone holds
  // it.
  static VM::VMObject* Function(const char* name) {
    const VM::VarType* v = VM::GetVar(RequestId(name));
    return v && VM::IsFunction(v) ? VM::GetFunction(v) : nullptr;
  }
  // The defaults describe a request that succeeds: cell 0, mode 4, priority 2, no emitter to wait
  // for. A test changes just what it is about.
  struct Ask {
    V_t at{4, 0, 4};
    int priority = 2;
    int mode = 4;
    int flags = AICREATE_CONNECT_POSITION;
    int fumesEmitter = 0;
    bool callbacks = false;
  };
  // A pooled NPC named name queued to be made as ask says.
  AiNpc* Queue(int name, const Ask& ask) {
    AiNpc* npc = AiSpatialMgr::AiAlloc(name, 4);
    EXPECT_NE(npc, nullptr);
    if (!npc) return nullptr;
    // The ids are small distinct numbers (11, 12, 13, 15 and 3), so two arguments that changed
    // places would show up in gAsked.
    AiSpatialMgr::AiCreateRequestNormal(npc, AiClassDesc_Defaults(), 11, 12, 13, ask.fumesEmitter, 15, 3,
                                        ask.callbacks ? createCb : nullptr, ask.callbacks ? deathCb : nullptr,
                                        ask.callbacks ? deleteCb : nullptr, nullptr, ask.priority, ask.mode, ask.flags,
                                        AINPC_VISION_NORMAL, &ask.at, 0.25f);
    return npc;
  }
  // A frame that tries the queue (the spatial manager does on even frames).
  void Process() {
    OutputCapture quiet;
    // From an odd frame such as 3 one update passes without a try and the next, at 4, tries the
    // queue; from 4 a single update is enough. Either way a call holds one try.
    if (m->mnFrame & 1) AiSpatialMgr::Update(1.0f / 30);
    AiSpatialMgr::Update(1.0f / 30);
  }
  bool Queued(const AiNpc* npc) const {
    for (int i = 0; i < m->mnRequests; ++i)
      if (m->maRequests[i].mpNpc == npc) return true;
    return false;
  }
  // The count must be exactly 1, so an NPC listed twice is not accepted as being in that list, and
  // Where then falls through to '?' unless a later list holds it.
  static bool In(AiNpc* const* list, int count, const AiNpc* npc) { return std::count(list, list + count, npc) == 1; }
  // 'Q'ueued, 'A'ctive, 'F'rozen, '0' free.
  char Where(const AiNpc* npc) const {
    // The queue is looked at first: a queued NPC has left the free list but is in neither the
    // active nor the frozen one yet.
    if (Queued(npc)) return 'Q';
    if (In(m->mpActive, m->mnActive, npc)) return 'A';
    if (In(m->mpFrozen, m->mnFrozen, npc)) return 'F';
    if (In(m->mpFree, m->mnFree, npc)) return '0';
    return '?';
  }

  AiSpatialMgr* m = nullptr;
  VM::VMObject* createCb = nullptr;
  VM::VMObject* deathCb = nullptr;
  VM::VMObject* deleteCb = nullptr;
};

TEST_F(AiCreateRequests, AMadeNpcHasItsBodyClassPlaceAndCallbacks) {
  Ask ask;
  ask.callbacks = true;
  ask.flags =
      AICREATE_CONNECT_POSITION | AICREATE_START_INVISIBLE | AICREATE_CUTSCENE_EXCLUDE | AICREATE_ALWAYS_PHYSICAL;
  AiNpc* npc = Queue(int(RequestId("guard")), ask);
  ASSERT_NE(npc, nullptr);
  EXPECT_EQ(createCb->refs, 2) << "the script's global and the request";
  Process();

  ASSERT_EQ(Where(npc), 'A');
  EXPECT_EQ(gAsked.physical, 1);
  EXPECT_EQ(gAsked.pool, 1) << "priority 2 and more";
  EXPECT_EQ(gAsked.person, 11);
  EXPECT_EQ(gAsked.character, 12);
  EXPECT_EQ(gAsked.animTable, 13);
  EXPECT_EQ(gAsked.texIndex, 3);
  EXPECT_EQ(gAsked.fumesCannon, 15);
  EXPECT_EQ(gAsked.owner, npc);
  EXPECT_FLOAT_EQ(gAsked.pos.y, 0.025f) << "a physical body spawns a little above";
  EXPECT_EQ(gAsked.heading, 0.25f);

  // This is the first body given since ResetFakes in SetUp, hence index 0.
  FakeBody& body = gBodies[0];
  EXPECT_EQ(npc->mpPerson, AsBody(&body));
  EXPECT_EQ(npc->mVars.mpPerson, AsBody(&body));
  EXPECT_EQ(body.reader, npc);
  EXPECT_EQ(body.owner, npc);
  EXPECT_EQ(body.constraint, &AiNpc::PersonSimConstraintCB);
  EXPECT_EQ(body.locks, 2);
  EXPECT_EQ(body.name, int(RequestId("guard")));
  EXPECT_EQ(body.alpha, 0) << "starts invisible";
  EXPECT_EQ(npc->mVars.mvHomePos.y, gAsked.pos.y);
  EXPECT_EQ(npc->mVars.mfHomeHeading, 0.25f);
  EXPECT_EQ(npc->mVars.mpAiClass, AiClassDesc_Defaults());
  EXPECT_EQ(npc->mnMode, 4);
  EXPECT_EQ(npc->mnPrio, 2);
  EXPECT_EQ(npc->mnGoalPeriod, 500u);
  EXPECT_EQ(npc->mnAiFlags & (AINPC_ALWAYS_PHYSICAL | AINPC_CUTSCENE_EXCLUDED),
            u32(AINPC_ALWAYS_PHYSICAL | AINPC_CUTSCENE_EXCLUDED));
  EXPECT_TRUE(npc->mnFlags & SPATIALREADER_IN_GRID);
  EXPECT_EQ(npc->mnSector, MAPAREA_NO_SECTOR);
  EXPECT_EQ(npc->mGndPlane.d, npc->mVars.mvHomePos.y) << "flat ground through the spawn point";
  EXPECT_EQ(m->mnRequests, 0);

  EXPECT_EQ(npc->mVars.mpDeathCB, deathCb);
  EXPECT_EQ(npc->mVars.mpDeleteCB, deleteCb);
  EXPECT_EQ(deathCb->refs, 2) << "the request's lock went, the NPC's came";
  {
    // Making the NPC only scheduled oncreate. It runs here, and its lock is dropped with it,
    // leaving the single reference of the script's global.
    OutputCapture quiet;
    DScriptMgr::ExecuteDelayedCalls();
  }
  EXPECT_EQ(createCb->refs, 1);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(RequestId("made"))), 1);
  const VM::VarType* madeBy = VM::GetVar(RequestId("madeby"));
  ASSERT_TRUE(madeBy && VM::IsTable(madeBy));
  // The callback's argument is the NPC's own script table, compared by identity.
  EXPECT_EQ(VM::GetTable(madeBy), npc->GetTarnikTable());

  AiSpatialMgr::AiRemove(npc);
  EXPECT_EQ(body.reader, nullptr);
  EXPECT_EQ(body.constraint, nullptr);
  EXPECT_EQ(body.locks, 1) << "the NPC's own lock";
  EXPECT_TRUE(body.released);
  {
    // The removal schedules the script calls, so the locks on the death and delete callbacks are
    // counted only after they have run.
    OutputCapture quiet;
    DScriptMgr::ExecuteDelayedCalls();
  }
  EXPECT_EQ(deathCb->refs, 1);
  EXPECT_EQ(deleteCb->refs, 1);
}

TEST_F(AiCreateRequests, ANullClassGivesTheDefaultsWithAReport) {
  AiNpc* npc = AiSpatialMgr::AiAlloc(1, 4);
  ASSERT_NE(npc, nullptr);
  const V_t at{4, 0, 4};
  AiSpatialMgr::AiCreateRequestNormal(npc, nullptr, 11, 12, 13, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 3, 4,
                                      AICREATE_NEVER_PHYSICAL, 7, &at, 0);
  std::string said;
  {
    OutputCapture out;
    // Update is called directly because Process would swallow the report this test looks for. A
    // new manager stands at an even frame, so one update tries the queue.
    AiSpatialMgr::Update(1.0f / 30);
    said = out.Take();
  }
  ASSERT_EQ(Where(npc), 'A');
  EXPECT_EQ(npc->mVars.mpAiClass, AiClassDesc_Defaults());
  EXPECT_NE(said.find("AiNpc::CreateClass - Error, no aiclass"), std::string::npos) << said;
  EXPECT_EQ(npc->mnVisionMode, AINPC_VISION_NORMAL) << "an unknown vision mode keeps the NPC's";

  // Bound fresh, it evaluates its goals at its first update, then every 100 ms.
  ASSERT_NE(npc->mnClock, npc->mnLastGoalEval);
  // Each step moves the NPC's clock by 21 ms, as the sums below show: four steps make 84, short of
  // 100, and the fifth makes 105, the first value past it.
  const auto step = [] {
    OutputCapture quiet;
    AiSpatialMgr::Update(0.02f);
  };
  step();
  EXPECT_EQ(npc->mnLastGoalEval, npc->mnClock);
  EXPECT_FALSE(npc->mnAiFlags & AINPC_FORCE_UPDATE);
  const u32 first = npc->mnLastGoalEval;
  for (int i = 0; i < 4; ++i) step();
  EXPECT_EQ(npc->mnLastGoalEval, first) << "84 ms on";
  step();
  EXPECT_EQ(npc->mnLastGoalEval, first + 105);
}

TEST_F(AiCreateRequests, RequestsWaitOrAreDroppedByWhereTheyWouldStand) {
  // cells is the distance from the centre along x, bodies how many the fake has left to give,
  // blocked whether a reader stands on the spot, and where the letter Where should return.
  const struct Case {
    const char* what;
    int mode, cells, flags, bodies, fumesEmitter;
    bool blocked;
    char where;
  } cases[] = {
      {"made", 4, 0, 0, 30, 0, false, 'A'},
      {"mode 4 waits for the spot to clear", 4, 0, 0, 30, 0, true, 'Q'},
      {"another mode gives up the spot", 3, 0, 0, 30, 0, true, '0'},
      {"never physical takes an occupied spot", 3, 0, AICREATE_NEVER_PHYSICAL, 30, 0, true, 'A'},
      {"30 cells out is dropped", 4, 30, 0, 30, 0, false, '0'},
      {"between freezing and removal it is made frozen", 4, 12, 0, 30, 0, false, 'F'},
      {"no body is dropped", 4, 0, 0, 0, 0, false, '0'},
      {"an emitter that is not there yet waits", 4, 0, 0, 30, 77, false, 'Q'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetFakes();
    gBodiesLeft = c.bodies;
    Ask ask;
    ask.mode = c.mode;
    ask.flags |= c.flags;
    ask.fumesEmitter = c.fumesEmitter;
    // The point is the middle of its cell: 12 cells out is x = 4 + 8 * 12 = 100, and 30 cells out
    // is x = 244.
    ask.at = {4.0f + 8.0f * float(c.cells), 0, 4};
    // The manager keeps a pointer to this local, so a blocked case takes it out again before the
    // loop body ends.
    DiscReader blocker(SPATIALREADER_AVOID, ask.at, 0.5f);
    if (c.blocked) AiSpatialMgr::ReaderAdd(&blocker);
    AiNpc* npc = Queue(1, ask);
    Process();
    // A second try tells a request that really waits from one that would have been made a frame
    // later.
    Process();
    EXPECT_EQ(Where(npc), c.where);
    if (c.where == '0') {
      EXPECT_EQ(npc->mpPerson, nullptr);
    }
    if (c.blocked) {
      AiSpatialMgr::ReaderRemove(&blocker);
      // With the reader gone a waiting request succeeds. A dropped one stays dropped, as its
      // request has left the queue.
      Process();
      EXPECT_EQ(Where(npc), c.where == 'Q' ? 'A' : c.where) << "once the spot is clear";
    }
    OutputCapture quiet;
    AiSpatialMgr::Flush();
    // Whether the NPC was made, frozen, queued or dropped, it must be back in the pool; a smaller
    // count would mean a leaked slot.
    EXPECT_EQ(m->mnFree, AiSpatialMgr::NPCS);
  }
}

TEST_F(AiCreateRequests, ANeverPhysicalNpcStandsOutsideTheClearSpotTests) {
  Ask ghost;
  ghost.flags |= AICREATE_NEVER_PHYSICAL;
  AiNpc* first = Queue(1, ghost);
  Process();
  ASSERT_EQ(Where(first), 'A');
  EXPECT_EQ(gAsked.physical, 0);
  EXPECT_EQ(gAsked.pos.y, 0) << "not raised";
  EXPECT_TRUE(first->mnAiFlags & AINPC_NEVER_PHYSICAL);
  EXPECT_TRUE(first->mnFlags & SPATIALREADER_NON_PHYSICAL);

  Ask solid;
  // Mode 3 gives up at once on an occupied spot, so the outcome shows directly whether the NPC
  // standing there counts as an obstacle.
  solid.mode = 3;
  AiNpc* second = Queue(2, solid);
  Process();
  EXPECT_EQ(Where(second), 'A') << "the spot counts as clear";
  EXPECT_FALSE(second->mnFlags & SPATIALREADER_NON_PHYSICAL);
  AiNpc* blocked = Queue(3, solid);
  Process();
  EXPECT_EQ(Where(blocked), '0') << "a physical NPC does block it";
}

TEST_F(AiCreateRequests, PriorityOneAndAboveIsTriedFirstInAStableOrder) {
  const int priorities[] = {0, 3, 0, 2};
  AiNpc* npcs[4];
  for (int i = 0; i < 4; ++i) {
    Ask ask;
    ask.priority = priorities[i];
    // All four stand on the same point. Never being physical keeps them from blocking each other,
    // so the order alone is tested.
    ask.flags |= AICREATE_NEVER_PHYSICAL;
    npcs[i] = Queue(i + 1, ask);
  }
  ASSERT_EQ(m->mnRequests, 4);
  // Priority 0 fills the front and the others follow, each group in the order it was queued: 3
  // stays before 2 only because it came first, and the numbers are not ranked further.
  const AiNpc* order[] = {npcs[0], npcs[2], npcs[1], npcs[3]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m->maRequests[i].mpNpc, order[i]) << i;

  // The last slot goes first; each made request takes its slot from the last.
  const AiNpc* made[] = {npcs[3], npcs[1], npcs[2], npcs[0]};
  for (const AiNpc* next : made) {
    Process();
    EXPECT_EQ(Where(next), 'A');
  }
  // An entry compared with itself must give 0, as a sort's comparison has to.
  EXPECT_EQ(AiSpatialMgr::AiCreateRequestSort(&m->maRequests[0], &m->maRequests[0]), 0);
}

TEST_F(AiCreateRequests, RemovingAQueuedNpcReleasesItsLocksAndFreesIt) {
  Ask ask;
  ask.callbacks = true;
  ask.fumesEmitter = 77;  // keeps it queued
  AiNpc* npc = Queue(1, ask);
  Process();
  ASSERT_EQ(Where(npc), 'Q');
  EXPECT_EQ(deleteCb->refs, 2);
  AiSpatialMgr::AiRemove(npc);
  EXPECT_EQ(Where(npc), '0');
  EXPECT_EQ(m->mnRequests, 0);
  // Each count goes from 2 back to 1: the request's lock is released although no callback ran and
  // no NPC was made.
  for (VM::VMObject* cb : {createCb, deathCb, deleteCb}) EXPECT_EQ(cb->refs, 1);
  // The wait for the emitter comes before a body is asked for, so there is none to give back.
  EXPECT_EQ(gBodiesGiven, 0);
}

TEST_F(AiCreateRequests, AFinishedMissionLeavesItsRequestsQueuedButUnlisted) {
  int missionA = 0, missionB = 0;
  // The two addresses serve as identities only. There is no Mission behind them, so nothing may
  // read through these pointers.
  auto* a = reinterpret_cast<Mission*>(&missionA);
  auto* b = reinterpret_cast<Mission*>(&missionB);
  Ask waiting;
  waiting.fumesEmitter = 77;
  AiNpc* ofA = Queue(5, waiting);
  AiNpc* ofB = Queue(6, waiting);
  ofA->AddMission(a);
  ofB->AddMission(b);

  // The purge reports the NPC's leaving, here name 5, and clears its mission pointer. The request
  // itself stays in the queue, and the NPC of the other mission is not touched.
  AiSpatialMgr::AiCreateRequestPurgeMission(a);
  EXPECT_EQ(gLeftMission, a);
  EXPECT_EQ(gLeftName, 5);
  EXPECT_EQ(ofA->mpMission, nullptr);
  EXPECT_EQ(ofB->mpMission, b);
  EXPECT_EQ(Where(ofA), 'Q');
  EXPECT_EQ(m->mnRequests, 2);
}

}  // namespace aicreaterequest_test

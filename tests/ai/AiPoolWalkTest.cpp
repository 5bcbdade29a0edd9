// The AI pools' check walks: a sound set of plans and perception lists passes,
// and each kind of damage is named. The damage is done by hand, so every case
// takes the plans and lists apart before its pools go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/AiPlan.h"
#include "core/MemPool.h"
#include "tests/ai/AiStage.h"
#include "tests/fixtures/OutputCapture.h"

namespace aipoolwalk_test {

using testing::HasSubstr;

class PoolWalk : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    ActionMemPool::Initialize();
    AiWorldDb::MemPoolCreate();
    for (AiNpc*& npc : npcs_) npc = new AiNpc;
  }
  void TearDown() override {
    // Whatever a case damaged is dropped unread: the pools go whole.
    for (AiPlan* plan : {&a_, &b_}) plan->mpHead = plan->mpCurrent = plan->mpTail = nullptr;
    for (AiNpc* npc : npcs_) {
      npc->mWorldDb.mpHead = npc->mWorldDb.mpTail = nullptr;
      npc->mGoals.mCurrent.mnEntries = npc->mGoals.mProposal.mnEntries = 0;
      for (AiWorldDbEntry*& e : npc->mGoals.mCurrent.mapEntries) e = nullptr;
      delete npc;
    }
    ActionMemPool::Destroy();
    AiWorldDb::MemPoolDestroy();
    AiStage::TearDown();
  }

  ActionBase* Wait() { return ActionMemPool::New<ActionWait>(&vars_, 1.0f); }
  // Plan a: two waits and a macro of two more; plan b: one wait.
  void Plans() {
    a_.AddAction(Wait());
    a_.AddAction(Wait());
    a_.AddAction(ActionMemPool::New<MacroMoveToFace>(&vars_, Wait(), Wait()));
    a_.mpCurrent = a_.mpHead->mpNext;
    b_.AddAction(Wait());
  }
  bool Nodes(std::string* text) {
    const AiPlan* plans[] = {&a_, &b_};
    OutputCapture out;
    const bool sound = ActionMemPool_Check(plans, 2);
    *text = out.Take();
    return sound;
  }

  // Entry e listed by NPC n, with the list's lock.
  static void List(AiNpc* n, AiWorldDbEntry* e) {
    AiWorldDb& db = n->mWorldDb;
    e->Lock();
    e->mpPrev = db.mpTail;
    (db.mpTail ? db.mpTail->mpNext : db.mpHead) = e;
    db.mpTail = e;
  }
  static AiWorldDbEntry* Entry() {
    const V_t at{1, 0, 1};
    return AiWorldDbEntry::Create(AIDB_OTHER, 1.0f, 7, &at);
  }
  // Each NPC lists two entries; the first NPC's goal holds its second with a
  // lock of its own, and a script holds one no list has.
  void Lists() {
    for (AiNpc* n : npcs_)
      for (int i = 0; i < 2; ++i) List(n, Entry());
    npcs_[0]->mGoals.mCurrent.Append(npcs_[0]->mWorldDb.mpTail);
    Entry()->Lock();
  }
  bool Entries(std::string* text) {
    OutputCapture out;
    const bool sound = AiWorldDb_Check(npcs_, 2);
    *text = out.Take();
    return sound;
  }

  AiNpcVariables vars_{};
  AiPlan a_, b_;
  AiNpc* npcs_[2] = {};
};

TEST_F(PoolWalk, SoundPlansPassAndEveryPageIsAccounted) {
  Plans();
  std::string text;
  EXPECT_TRUE(Nodes(&text)) << text;
  EXPECT_EQ(text, "");
  EXPECT_EQ(ActionMemPool::InUse(), 6);
}

TEST_F(PoolWalk, DamagedPlansAreNamed) {
  const struct {
    const char* what;
    std::function<void(AiPlan& a, AiPlan& b)> damage;
    const char* fault;
  } kCases[] = {
      {"a node no plan holds", [this](AiPlan&, AiPlan&) { Wait(); }, "has 7 pages in use but 6 nodes reached"},
      {"a node given back while its plan holds it", [](AiPlan&, AiPlan& b) { ActionMemPool::DeleteAction(b.mpHead); },
       "plan 1 holds page 5, which is free"},
      {"a node in two plans", [](AiPlan& a, AiPlan& b) { b.mpHead = b.mpTail = a.mpTail; },
       "page 4 is held twice (again by plan 1)"},
      {"a macro part that is no page",
       [this](AiPlan& a, AiPlan&) {
         static_cast<MacroMoveToFace*>(a.mpTail)->mpFace = reinterpret_cast<ActionBase*>(&vars_);
       },
       "plan 0 holds a node"},
      {"a broken back link", [](AiPlan& a, AiPlan&) { a.mpTail->mpPrev = a.mpHead; },
       "plan 0: page 4 does not link back to the node before it"},
      {"a tail off the chain", [](AiPlan& a, AiPlan&) { a.mpTail = a.mpHead; },
       "plan 0: its tail is not the chain's last node"},
      {"a current node of another plan", [](AiPlan& a, AiPlan& b) { a.mpCurrent = b.mpHead; },
       "plan 0: its current node is not on its chain"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Plans();
    c.damage(a_, b_);
    std::string text;
    EXPECT_FALSE(Nodes(&text));
    EXPECT_THAT(text, HasSubstr(std::string("ActionMemPool_Check - Error: node pool ") + c.fault));
  }
}

TEST_F(PoolWalk, SoundListsPass) {
  Lists();
  std::string text;
  EXPECT_TRUE(Entries(&text)) << text;
  EXPECT_EQ(text, "");
  EXPECT_EQ(AiWorldDb::EntriesInUse(), 5);
  // The entry point for the tests' teardown walks both pools against the
  // NPCs it is given, their plans included.
  npcs_[1]->mGoals.mPlan.AddAction(Wait());
  EXPECT_TRUE(AiSpatialMgr_CheckPools(npcs_, 2));
  OutputCapture out;
  EXPECT_FALSE(AiSpatialMgr_CheckPools(npcs_, 1));
  EXPECT_THAT(out.Take(), HasSubstr("has 1 pages in use but 0 nodes reached from 1 plans"));
}

TEST_F(PoolWalk, DamagedListsAreNamed) {
  const struct {
    const char* what;
    std::function<void(AiNpc* n0, AiNpc* n1)> damage;
    const char* fault;
  } kCases[] = {
      {"an entry nobody locks", [](AiNpc*, AiNpc*) { Entry(); }, "page 5 is in use with no lock"},
      {"a lock given back too often", [](AiNpc* n0, AiNpc*) { n0->mWorldDb.mpTail->mnLocks = 1; },
       "page 1 has 1 locks but 2 holders"},
      {"an entry listed by two NPCs", [](AiNpc* n0, AiNpc* n1) { n1->mWorldDb.mpHead->mpNext = n0->mWorldDb.mpHead; },
       "page 0 is listed twice (again by NPC 1)"},
      {"a listed entry given back",
       [](AiNpc*, AiNpc* n1) { AiWorldDb::sMemPoolDBEntries->DeletePage(n1->mWorldDb.mpTail); },
       "NPC 1's list holds page 3, which is free"},
      {"a goal holding what is no entry",
       [](AiNpc* n0, AiNpc*) { n0->mGoals.mCurrent.mapEntries[0] = reinterpret_cast<AiWorldDbEntry*>(n0); },
       "NPC 0's goal holds"},
      {"a listed entry marked deleted", [](AiNpc* n0, AiNpc*) { n0->mWorldDb.mpHead->mnFlags |= AIDBENTRY_DELETED; },
       "NPC 0 lists page 0, which is marked deleted"},
      {"a broken back link", [](AiNpc*, AiNpc* n1) { n1->mWorldDb.mpTail->mpPrev = nullptr; },
       "NPC 1: page 3 does not link back to the entry before it"},
      {"a tail off the list", [](AiNpc* n0, AiNpc*) { n0->mWorldDb.mpTail = n0->mWorldDb.mpHead; },
       "NPC 0: its tail is not its list's last entry"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Lists();
    c.damage(npcs_[0], npcs_[1]);
    std::string text;
    EXPECT_FALSE(Entries(&text));
    EXPECT_THAT(text, HasSubstr(std::string("AiWorldDb_Check - Error: entry pool ") + c.fault));
  }
}

}  // namespace aipoolwalk_test

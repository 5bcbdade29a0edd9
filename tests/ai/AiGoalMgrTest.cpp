// Goals and plans: proposals and their scores, the passes of one update, the
// blacklist, and the plan driving its nodes, on probe nodes that log what the
// plan does with them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/AiGoalMgr.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/AiPlan.h"
#include "core/Crc32.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/FakeBodies.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"

namespace aigoalmgr_test {

using namespace fakebodies;

// Drives a goal manager with small scripts and probe nodes, and compares what one update did as a
// single log string. Script functions put goals forward with test_propose and fill the plan with
// test_probe; the probes and test_note append tokens to gLog, so evaluation, plan building and
// node calls show in their true order. These natives find the NPC through AiNpc::spAiNpc, which
// Tick sets around the update and then clears. The fixture keeps one lock on each of gEntries, and
// TearDown expects just those locks and an empty node pool, so a test has to give back what it
// takes outside the NPC's goals.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// What the plans did and what the scripts noted, in order, space separated.
std::string gLog;
// The space goes in front of a token and only when something is already logged, so expected
// strings need no leading or trailing one.
void Log(const std::string& token) {
  if (!gLog.empty()) gLog += ' ';
  gLog += token;
}

// A node that logs S(witchTo), U(pdate), F (SwitchFrom) and X (Undo) with its
// id, and answers the results it was given in turn, the last one for ever.
class Probe final : public ActionBase {
 public:
  enum { RESULTS = 8 };
  Probe(AiNpcVariables* vars, int id, std::initializer_list<int> results) : ActionBase(vars), id_(id) {
    for (int r : results) Add(r);
  }
  // Results past the eighth are dropped, so a long argument list from a script cannot write beyond
  // results_.
  void Add(int result) {
    if (count_ < RESULTS) results_[count_++] = result;
  }
  void SwitchTo(const AiPlanSharedData*) override { Log("S" + std::to_string(id_)); }
  void SwitchFrom(AiPlanSharedData*) override { Log("F" + std::to_string(id_)); }
  void Undo() override { Log("X" + std::to_string(id_)); }
  int Update() override {
    Log("U" + std::to_string(id_));
    // With {ACTION_RESTART, ACTION_DONE} the index goes 0, 1, 1 and so on while next_ keeps
    // counting. A probe needs at least one result before its first update, since count_ - 1 would
    // be -1 without any.
    const int r = results_[next_ < count_ ? next_ : count_ - 1];
    ++next_;
    return r;
  }

 private:
  int id_;
  int results_[RESULTS] = {};
  int count_ = 0;
  int next_ = 0;
};

// Entries the scripts name by index.
AiWorldDbEntry* gEntries[5] = {};

// For natives called from a script inside Tick; the test bodies run with spAiNpc null and use G()
// instead.
AiGoalMgr& Goals() { return AiNpc::spAiNpc->mGoals; }

// test_probe(id, results...): appends a probe to the running NPC's plan.
void DProbe(int nargs, int) {
  // Built with no results because they are still on the script's stack: argument 0 is the id, and
  // those from 1 on are added below. New gives null when the pool is full, and then the plan gets
  // nothing.
  auto* probe = ActionMemPool::New<Probe>(&AiNpc::spAiNpc->mVars, int(VM::GetNumber(0)), std::initializer_list<int>{});
  if (!probe) return;
  for (int i = 1; i < nargs; ++i) probe->Add(int(VM::GetNumber(i)));
  Goals().mPlan.AddAction(probe);
}

// test_propose(score, plan function, entry indices...)
void DPropose(int nargs, int) {
  // AddGoal returns null for a score that does not win, which also stops the loop, so a losing
  // proposal locks no entry. Arguments from 2 on index gEntries unchecked and must lie in 0 to 4.
  AiGoal* goal = Goals().AddGoal(0, VM::GetNumber(0), VM::GetFunction(1));
  for (int i = 2; goal && i < nargs; ++i) goal->Append(gEntries[int(VM::GetNumber(i))]);
}

// test_note(values...): one token of the values' texts.
void DNote(int nargs, int) {
  std::string token;
  for (int i = 0; i < nargs; ++i) {
    const VM::VarType* v = VM::GetStack(i);
    // Numbers are cut to int so that they log without decimals, and values are joined without a
    // space: test_note("g", 1) gives the one token g1.
    if (VM::IsNumber(v))
      token += std::to_string(int(VM::GetNumber(v)));
    else if (v->type == VM::TYPE_STRING)
      token += VM::StringText(VM::ValueObject(v));
    else if (VM::IsBool(v))
      token += VM::GetBool(v) ? "true" : "false";
    else
      token += VM::TypeName(v->type);
  }
  Log(token);
}

// Called by a goal function, this resets the manager in the middle of its own update.
void DReset(int, int) { Goals().Reset(); }

class GoalTest : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    gLog.clear();
    AiServices_Set(&kFakeServices);
    OutputCapture quiet;
    AiSpatialMgr* m = AiSpatialMgr::Create();
    ActionMemPool::Initialize();
    AiWorldDb::MemPoolCreate();
    npc_ = AiSpatialMgr::AiAlloc(int(Id("guard")), 4);
    ASSERT_NE(npc_, nullptr);
    npc_->mpPerson = AsBody(&body_);
    npc_->mnPrio = 1;
    npc_->mnMode = 4;
    // Entered in the active list by hand, so that the spatial manager's Destroy in TearDown finds
    // the NPC and removes it.
    m->mpActive[m->mnActive++] = npc_;
    const V_t at{1, 0, 1};
    for (AiWorldDbEntry*& e : gEntries) {
      // Create leaves the entry unlocked, so the lock below makes the count 1, and a count above
      // that in a test comes from goals.
      e = AiWorldDbEntry::Create(AIDB_OTHER, 1.0f, 0, &at);
      e->Lock();  // the test's own
    }
    DScriptMgr::AddFunction("test_probe", -1, DProbe, nullptr);
    DScriptMgr::AddFunction("test_propose", -1, DPropose, nullptr);
    DScriptMgr::AddFunction("test_note", -1, DNote, nullptr);
    DScriptMgr::AddFunction("test_reset", 0, DReset, nullptr);
  }
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      // Removing the NPC resets its goals, which gives every node and lock back.
      AiSpatialMgr::Destroy();
      AiNpc::DestroyTarnikClass();
    }
    // Counted only after the spatial manager is gone, because until then the NPC's plan may still
    // own nodes.
    EXPECT_EQ(ActionMemPool::InUse(), 0);
    for (AiWorldDbEntry*& e : gEntries) {
      EXPECT_EQ(e->mnLocks, 1) << "only the test's lock is left";
      // Giving up the last lock returns the entry to its pool, hence the count of 0 expected
      // before the pool is destroyed.
      e->UnLock();
      e = nullptr;
    }
    EXPECT_EQ(AiWorldDb::EntriesInUse(), 0);
    AiWorldDb::MemPoolDestroy();
    ActionMemPool::Destroy();
    AiServices_Set(nullptr);
    AiStage::TearDown();
  }

  void Load(const char* source) {
    OutputCapture quiet;
    // A failed ASSERT returns from Load alone; the test that called it goes on.
    ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "goals.ds"), 1);
  }
  // Functions are passed as the CRC of their global name, and 0 means there is no init function.
  void Start(const char* goalFunction, const char* initFunction = nullptr) {
    npc_->mGoals.Init(npc_, int(Id(goalFunction)), initFunction ? int(Id(initFunction)) : 0);
  }
  // One brain update of the goals; returns what it logged.
  std::string Tick(float dt = 0.1f) {
    // Cleared first, so calls logged between two updates stay out of the result.
    gLog.clear();
    // The update takes its step from the NPC's variables, and the blacklist's time runs by it.
    npc_->mVars.mfDt = dt;
    AiNpc::spAiNpc = npc_;
    {
      OutputCapture quiet;
      npc_->mGoals.Update();
    }
    AiNpc::spAiNpc = nullptr;
    return gLog;
  }
  // Takes no reference on the object it returns, so the tests can look functions up freely while
  // they compare reference counts. Gives null if the global is missing or not a function.
  static VM::VMObject* Function(const char* name) {
    const VM::VarType* v = VM::GetVar(Id(name));
    return v && VM::IsFunction(v) ? VM::GetFunction(v) : nullptr;
  }
  AiGoalMgr& G() { return npc_->mGoals; }
  // Null when the pool is full. The node belongs to the caller until a plan takes it.
  Probe* NewProbe(int id, std::initializer_list<int> results) {
    return ActionMemPool::New<Probe>(&npc_->mVars, id, results);
  }

  AiNpc* npc_ = nullptr;
  FakeBody body_;
};

// ---- Plans -------------------------------------------------------------------

TEST_F(GoalTest, EachNodeResultGivesItsPlanResult) {
  // For ACTION_DONE the plan enters node 1, updates it, leaves it and enters node 2, which gets
  // its first update only in the next plan update. A failure or an abort leaves node 1 current
  // without an F, and a restart leaves no node current, so the next update enters the head again.
  struct Case {
    int node;  // what the first of two nodes answers
    int plan;
    const char* log;
    int current;  // 0 none, else the node's id
  } cases[] = {
      {ACTION_RUNNING, AIPLAN_RUNNING, "S1 U1", 1},        {ACTION_DONE, AIPLAN_RUNNING, "S1 U1 F1 S2", 2},
      {ACTION_DONE_ALT, AIPLAN_RUNNING, "S1 U1 F1 S2", 2}, {ACTION_FAILED, AIPLAN_FAILED, "S1 U1", 1},
      {ACTION_ABORTED, AIPLAN_ABORTED, "S1 U1", 1},        {ACTION_RESTART, AIPLAN_RUNNING, "S1 U1", 0},
  };
  for (const Case& c : cases) {
    AiPlan plan;
    EXPECT_EQ(plan.Update(), AIPLAN_RUNNING) << "an empty plan runs";
    Probe* first = NewProbe(1, {c.node});
    Probe* second = NewProbe(2, {ACTION_RUNNING});
    plan.AddAction(first);
    plan.AddAction(second);
    gLog.clear();
    EXPECT_EQ(plan.Update(), c.plan) << c.node;
    EXPECT_EQ(gLog, c.log) << c.node;
    EXPECT_EQ(plan.mpCurrent, c.current == 0 ? nullptr : c.current == 1 ? first : second) << c.node;
  }

  // With no node to go on to, the plan completes and logs F1 but keeps the node current. Clearing
  // it later therefore sends a second F, which the tests below see again.
  AiPlan last;
  Probe* only = NewProbe(1, {ACTION_DONE});
  last.AddAction(only);
  gLog.clear();
  EXPECT_EQ(last.Update(), AIPLAN_COMPLETED);
  EXPECT_EQ(gLog, "S1 U1 F1");
  EXPECT_EQ(last.mpCurrent, only) << "the last node stays current";
}

TEST_F(GoalTest, ARestartGoesBackToTheHeadWithoutLeavingTheNodeThatAsked) {
  AiPlan plan;
  plan.AddAction(NewProbe(1, {ACTION_DONE}));
  // The probe keeps its place in its results across the restart, so it answers ACTION_DONE when it
  // is reached the second time.
  plan.AddAction(NewProbe(2, {ACTION_RESTART, ACTION_DONE}));
  plan.AddAction(NewProbe(3, {ACTION_RUNNING}));
  // By update the log splits into S1 U1 F1 S2, then U2, then S1 U1 F1 S2, then U2 F2 S3, then U3.
  // No F2 stands between the restart and the second S1, so a node that restarts is entered twice
  // and left once.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(plan.Update(), AIPLAN_RUNNING);
  EXPECT_EQ(gLog, "S1 U1 F1 S2 U2 S1 U1 F1 S2 U2 F2 S3 U3");
}

TEST_F(GoalTest, AClearedPlanLeavesItsCurrentNodeAndUndoesThoseBeforeItNearestFirst) {
  struct Case {
    int updates;  // of four nodes that each complete at once
    const char* log;
  } cases[] = {
      {0, ""},          // nothing current
      {2, "F3 X2 X1"},  // the third runs
      {3, "F4"},        // the last is current: its effects are meant to last
      {4, "F4"},        // completed, and left once more
  };
  for (const Case& c : cases) {
    AiPlan plan;
    for (int id = 1; id <= 4; ++id) plan.AddAction(NewProbe(id, {ACTION_DONE}));
    // Each update completes one node and enters the next: after two the third is current, after
    // three the fourth. The fourth update completes the plan and enters nothing.
    for (int i = 0; i < c.updates; ++i) plan.Update();
    gLog.clear();
    plan.Init();
    EXPECT_EQ(gLog, c.log) << c.updates;
    EXPECT_EQ(plan.mpHead, nullptr);
    EXPECT_EQ(plan.mpCurrent, nullptr);
    EXPECT_EQ(plan.mpTail, nullptr);
    EXPECT_EQ(ActionMemPool::InUse(), 0) << c.updates;
  }

  {
    AiPlan dropped;
    for (int id = 1; id <= 4; ++id) dropped.AddAction(NewProbe(id, {ACTION_DONE}));
    dropped.Update();
    dropped.Update();
    // Cleared as the last statement of the scope, so that only what the destructor logs could
    // reach the check below.
    gLog.clear();
  }
  EXPECT_EQ(gLog, "") << "a destroyed plan neither leaves nor undoes its nodes";
  EXPECT_EQ(ActionMemPool::InUse(), 0);
}

TEST_F(GoalTest, TheNodePoolBuildsNoNodePastItsPages) {
  AiPlan plan;
  for (int i = 0; i < ActionMemPool::PAGES; ++i) {
    Probe* p = NewProbe(i, {ACTION_RUNNING});
    ASSERT_NE(p, nullptr) << i;
    plan.AddAction(p);
  }
  ActionBase* tail = plan.mpTail;
  EXPECT_EQ(NewProbe(999, {ACTION_RUNNING}), nullptr) << "the 121st node";
  // AddAction has to take null without touching the list, as a full pool makes New return it.
  plan.AddAction(nullptr);
  EXPECT_EQ(plan.mpTail, tail);
  EXPECT_EQ(tail->mpNext, nullptr);
  plan.Init();
  EXPECT_EQ(ActionMemPool::InUse(), 0);
  Probe* again = NewProbe(1, {ACTION_RUNNING});
  EXPECT_NE(again, nullptr) << "a page given back serves again";
  // No plan owns this node, so it is given back by hand; TearDown would count it otherwise.
  ActionMemPool::DeleteAction(again);
}

// ---- Goals -------------------------------------------------------------------

TEST_F(GoalTest, OnlyAStrictlyBetterPositiveScoreReplacesTheProposal) {
  Load("function a(npc) end function b(npc) end");
  VM::VMObject* a = Function("a");
  VM::VMObject* b = Function("b");
  // The loaded script already holds references to both functions, so the checks compare with these
  // counts and not with 0.
  const u16 aRefs = a->refs, bRefs = b->refs;
  struct Proposal {
    float score;
    VM::VMObject* function;
    bool taken;
  };
  struct Case {
    std::vector<Proposal> proposals;
    VM::VMObject* winner;
  } cases[] = {
      {{{1, a, true}, {1, b, false}}, a}, {{{0, a, false}}, nullptr},         {{{-1, a, false}}, nullptr},
      {{{1, a, true}, {2, b, true}}, b},  {{{2, a, true}, {1, b, false}}, a},
  };
  for (const Case& c : cases) {
    // A non-null result means the proposal was taken. On a tie, as with a and b both at 1, the
    // earlier one stays.
    for (const Proposal& p : c.proposals) EXPECT_EQ(G().AddGoal(0, p.score, p.function) != nullptr, p.taken);
    EXPECT_EQ(G().mProposal.mpFunction, c.winner);
    // The proposal holds one reference to its function and drops it when it is replaced or reset.
    EXPECT_EQ(a->refs, aRefs + (c.winner == a ? 1 : 0));
    EXPECT_EQ(b->refs, bRefs + (c.winner == b ? 1 : 0));
    // Without the reset the winning 2 of the fourth case would remain and refuse the 2 that opens
    // the fifth.
    G().mProposal.Reset();
  }

  // A better proposal drops the entries of the one it replaces.
  G().AddGoal(0, 1, a)->Append(gEntries[0]);
  EXPECT_EQ(gEntries[0]->mnLocks, 2);
  AiGoal* better = G().AddGoal(0, 2, b);
  ASSERT_NE(better, nullptr);
  EXPECT_EQ(better->mnEntries, 0);
  EXPECT_EQ(gEntries[0]->mnLocks, 1);
  EXPECT_EQ(a->refs, aRefs);
  G().mProposal.Reset();
}

TEST_F(GoalTest, AGoalHoldsThreeEntriesAndAFourthTakesNoLock) {
  AiGoal goal;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(goal.Append(gEntries[i]));
  // The full goal refuses before it locks: entry 3 keeps the test's single lock, while the three
  // taken have two each.
  EXPECT_FALSE(goal.Append(gEntries[3]));
  EXPECT_FALSE(goal.Append(nullptr));
  EXPECT_EQ(goal.mnEntries, 3);
  EXPECT_EQ(gEntries[3]->mnLocks, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gEntries[i]->mnLocks, 2) << i;
  goal.mfScore = 5;
  goal.Reset();
  EXPECT_EQ(goal.mnEntries, 0);
  EXPECT_EQ(goal.mfScore, 0.0f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gEntries[i]->mnLocks, 1) << i;
}

TEST_F(GoalTest, AGoalFunctionThatProposesNothingIsAskedFiveTimesAUpdate) {
  Load(
      "function init(npc) test_note(\"init\", istable(npc)) end\n"
      "function goals(npc, reason) test_note(\"g\", reason) end\n");
  Start("goals", "init");
  // The first pass asks with reason 0. Nothing is proposed, so the next four ask with 1, and the
  // update stops after five passes while still evaluating, which is where the next one carries on.
  EXPECT_EQ(Tick(), "inittrue g0 g1 g1 g1 g1");
  EXPECT_EQ(G().mnState, AIGOAL_EVALUATE);
  EXPECT_EQ(Tick(), "g1 g1 g1 g1 g1") << "the init function runs once";
  EXPECT_EQ(G().mnState, AIGOAL_EVALUATE);
}

TEST_F(GoalTest, HowAPlanEndsDecidesTheReasonAndTheBlacklist) {
  // risky sets outcome to 0 once its probe is built, so a second plan of risky within the same
  // update keeps running and ends the passes.
  Load(
      "function goals(npc, reason) test_note(\"g\", reason) test_propose(2, risky) test_propose(1, safe) end\n"
      "function risky(npc) test_note(\"risky\") test_probe(1, outcome) outcome = 0 end\n"
      "function safe(npc) test_note(\"safe\") test_probe(2, 0) end\n");
  // Failing gives reason 1 and bars risky, so safe wins the second pass although it scores lower.
  // Aborting gives reason 1 as well but bars nothing, and completing gives 2. The old plan is left
  // only after the goal function has been asked again, so F1 follows g1; a completed plan logs F1
  // twice, once on completion and once when it is cleared.
  struct Case {
    int outcome;
    const char* log;
    int blacklisted;
  } cases[] = {
      {ACTION_FAILED, "g0 risky S1 U1 g1 F1 safe S2 U2", 1},
      {ACTION_ABORTED, "g0 risky S1 U1 g1 F1 risky S1 U1", 0},
      {ACTION_DONE, "g0 risky S1 U1 F1 g2 F1 risky S1 U1", 0},
      {ACTION_DONE_ALT, "g0 risky S1 U1 F1 g2 F1 risky S1 U1", 0},
  };
  for (const Case& c : cases) {
    const VM::VarType outcome = scriptcalls::Num(f32(c.outcome));
    // Set anew for each case, since risky has overwritten it with 0.
    VM::SetVar(Id("outcome"), &outcome);
    Start("goals");
    EXPECT_EQ(Tick(), c.log) << c.outcome;
    EXPECT_EQ(G().mnBlacklist, c.blacklisted) << c.outcome;
    EXPECT_EQ(G().mnState, AIGOAL_RUN);
    EXPECT_EQ(G().mnReason, AIGOAL_REASON_NONE);
  }
}

TEST_F(GoalTest, AFailedPlanFunctionStaysOutForTwoSecondsOfTheNpcsTime) {
  Load(
      "function goals(npc, reason) test_propose(2, risky) test_propose(1, safe) end\n"
      "function risky(npc) test_note(\"risky\") test_probe(1, fail) end\n"
      "function safe(npc) test_note(\"safe\") test_probe(2, 0) end\n");
  const VM::VarType fail = scriptcalls::Num(ACTION_FAILED);
  VM::SetVar(Id("fail"), &fail);
  Start("goals");
  EXPECT_EQ(Tick(0.5f), "risky S1 U1 F1 safe S2 U2");
  const VM::VarType run = scriptcalls::Num(ACTION_RUNNING);
  // From here on risky would build a plan that runs, so its return shows as risky S1 U1.
  VM::SetVar(Id("fail"), &run);
  // Re-evaluated every update: the same winner keeps its plan.
  for (int i = 1; i <= 4; ++i) {
    // An evaluation is requested before every update, so the first one in which risky may win
    // again shows it.
    G().Evaluate(false);
    EXPECT_EQ(Tick(0.5f), "U2") << i * 0.5f << " s";
    EXPECT_EQ(G().mnBlacklist, 1);
  }
  G().Evaluate(false);
  // Four steps of 0.5 s, exact in floating point, make 2 s and risky is still out; the fifth lets
  // it back, and its 2 beats the 1 of safe.
  EXPECT_EQ(Tick(0.5f), "F2 risky S1 U1");
  EXPECT_EQ(G().mnBlacklist, 0);
  EXPECT_EQ(G().IsBlacklisted(Function("risky")), false);
}

TEST_F(GoalTest, ANinthFailureIsNotRecordedAndResetReleasesTheList) {
  std::string source = "function goals(npc, reason)";
  // f1 scores 9 and f9 scores 1, so the functions win and fail in the order of their numbers.
  for (int i = 1; i <= 9; ++i) source += " test_propose(" + std::to_string(10 - i) + ", f" + std::to_string(i) + ")";
  source += " end\n";
  for (int i = 1; i <= 9; ++i)
    source += "function f" + std::to_string(i) + "(npc) test_probe(" + std::to_string(i) + ", 2) end\n";
  Load(source.c_str());
  std::vector<u16> refs;
  for (int i = 1; i <= 9; ++i) refs.push_back(Function(("f" + std::to_string(i)).c_str())->refs);
  Start("goals");
  // Five passes bar f1 to f5. The next update bars f6 to f8, and then f9 fails against a full list
  // of eight. Steps of 0.01 s keep every entry far from its two seconds.
  Tick(0.01f);
  EXPECT_EQ(G().mnBlacklist, 5) << "one failure a pass";
  Tick(0.01f);
  EXPECT_EQ(G().mnBlacklist, 8);
  for (int i = 1; i <= 8; ++i) {
    VM::VMObject* f = Function(("f" + std::to_string(i)).c_str());
    EXPECT_TRUE(G().IsBlacklisted(f)) << i;
    // The list holds one reference to each barred function, so none can be freed while it is on
    // it.
    EXPECT_EQ(f->refs, refs[i - 1] + 1) << i;
  }
  EXPECT_FALSE(G().IsBlacklisted(Function("f9")));

  G().Reset();
  EXPECT_EQ(G().mnBlacklist, 0);
  EXPECT_EQ(G().mnState, AIGOAL_START);
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(Function(("f" + std::to_string(i)).c_str())->refs, refs[i - 1]) << i;
  EXPECT_EQ(ActionMemPool::InUse(), 0);
}

TEST_F(GoalTest, TheSameGoalKeepsItsPlanAndAnotherEntryOrAForcedEvaluationRebuildsIt) {
  Load(
      "function goals(npc, reason) test_propose(1, plan, which) end\n"
      "function plan(npc, entry) test_note(\"plan\", istable(npc), isuserdata(entry)) test_probe(1, 0) end\n");
  const VM::VarType zero = scriptcalls::Num(0), one = scriptcalls::Num(1);
  VM::SetVar(Id("which"), &zero);
  Start("goals");
  G().Evaluate(true);
  EXPECT_EQ(G().mnState, AIGOAL_START) << "a manager that has not started is left alone";
  EXPECT_EQ(Tick(), "plantruetrue S1 U1");
  EXPECT_EQ(gEntries[0]->mnLocks, 3) << "the test's, the proposal's and the current goal's";

  // The same function with the same entry wins, so the new proposal counts as the current goal: no
  // F1, and the plan function is not called.
  G().Evaluate(false);
  EXPECT_EQ(Tick(), "U1");
  EXPECT_EQ(G().mnPlanChanged, 0);

  // The function and the score stay the same and only the entry differs, which is enough to make
  // it another goal.
  VM::SetVar(Id("which"), &one);
  G().Evaluate(false);
  EXPECT_EQ(Tick(), "F1 plantruetrue S1 U1");
  EXPECT_EQ(gEntries[0]->mnLocks, 1);
  EXPECT_EQ(gEntries[1]->mnLocks, 3);

  G().Evaluate(true);
  EXPECT_EQ(Tick(), "F1 plantruetrue S1 U1") << "a forced evaluation rebuilds even the same goal";
  // The node of each replaced plan went back to the pool, leaving just the running one.
  EXPECT_EQ(ActionMemPool::InUse(), 1);
}

TEST_F(GoalTest, AScriptThatResetsTheGoalsEndsTheUpdate) {
  Load(
      "function goals(npc, reason) test_note(\"g\") test_propose(1, plan) test_reset() end\n"
      "function plan(npc) test_note(\"plan\") end\n");
  Start("goals");
  // The proposal was taken before the reset dropped it. The update must notice and stop, as going
  // on would log plan or ask the goal function again.
  EXPECT_EQ(Tick(), "g");
  EXPECT_EQ(G().mnState, AIGOAL_START);
  EXPECT_EQ(G().mProposal.mpFunction, nullptr);
}

}  // namespace aigoalmgr_test

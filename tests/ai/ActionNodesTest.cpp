// Action nodes driven by hand (SwitchTo, Update, SwitchFrom, Undo) on a fake
// body, with a stand-in for the brain's heading step, and the steering and
// angle helpers they share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiVoManager.h"
#include "ai/AiWorldDb.h"
#include "ai/plan/ActThrowAt.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/ActionPlayAnimation.h"
#include "ai/plan/ActionUtils.h"
#include "ai/plan/GenFace.h"
#include "core/Crc32.h"
#include "core/SysRand.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiRig.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/FakeBodies.h"
#include "tests/ai/FakeVoSound.h"

namespace actionnodes_test {

using namespace fakebodies;
// Angles in these tests are radians in the x-z plane, with 0 along +x and a quarter turn along +z.
// Case tables that give degrees multiply by kDeg.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDeg = kPi / 180.0f;
constexpr float kDt = 1.0f / 30;

// Fixture for nodes that need no world: the blackboard points at a fake body and time moves in
// steps of 1/30 s. Nothing turns the body by itself, so a test that waits for a heading must call
// BrainTurn after the node's Update.
class ActionNodes : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    AiServices_Set(&kFakeServices);
    ActionMemPool::Initialize();
    AiWorldDb::MemPoolCreate();
    // A fixed seed makes the nodes that draw random numbers repeat the same run. The throwing
    // tests seed again for themselves.
    SysRand_Seed(1);
    vars.Init();
    vars.mpPerson = AsBody(&body);
    vars.mfDt = kDt;
  }
  void TearDown() override {
    // The test's own locals are destroyed before TearDown runs, so nodes held by Make's handles
    // are already back in their pool here. A node made straight from ActionMemPool has to be
    // deleted by the test itself.
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    // Action nodes can hold locks on world entries, so their pool goes before the entries' pool.
    // The fake services and the base stage go last, in the reverse of SetUp.
    ActionMemPool::Destroy();
    AiWorldDb::MemPoolDestroy();
    AiServices_Set(nullptr);
    AiStage::TearDown();
  }

  // The node in the pool; the test's handle gives it back.
  template <class T, class... Args>
  std::unique_ptr<T, void (*)(T*)> Make(Args&&... args) {
    T* node = ActionMemPool::New<T>(&vars, std::forward<Args>(args)...);
    EXPECT_NE(node, nullptr);
    // The lambda captures nothing, so it converts to the plain function pointer the handle stores.
    // A unique_ptr does not call its deleter on null, so a failed allocation is reported by the
    // expectation above and not deleted.
    return {node, [](T* n) { ActionMemPool::DeleteAction(n); }};
  }

  // What the brain does with the blackboard's heading each update: the body
  // turns gradually toward it with the turn-gradually flag, else at once.
  void BrainTurn() {
    // The rate times the step is the share of the remaining angle covered in one update. At a rate
    // of 3 that is 0.1, so 1 rad left becomes 0.9, then 0.81: the body closes in but never quite
    // arrives, which is why the tests accept a heading within 0.1 rad.
    const float to = vars.mnSteerFlags & AISTEER_TURN_GRADUALLY
                         ? ActionUtilsInterpAngle(body.targetAngle, vars.mfTargetHeading, vars.mfTurnRate * kDt)
                         : vars.mfTargetHeading;
    // The interpolated angle can lie past half a turn, so it is wrapped before it is stored.
    // Setting both angles leaves the fake body no lag between the heading wanted and the one it
    // has.
    body.targetAngle = body.angle = ActionUtilsWrapAngle(to);
  }

  // The entry stands for the target body, not the NPC's own. It comes back holding one lock that
  // belongs to the test, which must call UnLock at the end; locks above 1 are the nodes'.
  AiWorldDbEntry* PersonEntry() {
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AIDB_PERSON, 0, 0, static_cast<void*>(AsBody(&target)));
    e->Lock();
    return e;
  }

  FakeBody body, target;
  AiNpcVariables vars;
};

// ---- Angles and steering --------------------------------------------------

TEST_F(ActionNodes, InterpAngleTurnsTheShortWayAndNoFurtherThanTheTarget) {
  struct Case {
    // The last column is the signed turn from the wrapped start. From 170 to -170 the short way is
    // +20, through 180, and a fraction of 2 still stops at the target: 10 to 30 turns 20, not 40.
    float from, to, fraction, turned;  // degrees
  } cases[] = {
      {170, -170, 1, 20}, {170, -170, 0.5f, 10},   {-170, 170, 1, -20}, {0, 90, 0.5f, 45},
      {10, 30, 2.0f, 20}, {0, -90, 0.25f, -22.5f}, {350, 10, 1, 20},  // brought into range first: -10 to 10
  };
  for (const Case& c : cases) {
    const float from = ActionUtilsWrapAngle(c.from * kDeg);
    // The result is compared before any wrapping: 170 to -170 is expected at 190, so subtracting
    // the start gives 20. From 350 the start must be wrapped to -10 first, or the difference would
    // be a full turn off.
    EXPECT_NEAR(ActionUtilsInterpAngle(c.from * kDeg, c.to * kDeg, c.fraction) - from, c.turned * kDeg, 1e-4f)
        << c.from << " -> " << c.to;
  }
  const V_t o{1, 0, 1};
  // East lies 7 higher and north 2 lower than the origin point, yet the expected angles come from
  // x and z alone: (2, 0) gives 0 and (0, 3) gives a quarter turn.
  const V_t east{3, 7, 1}, north{1, -2, 4}, west{-1, 0, 1};
  EXPECT_NEAR(ActionUtilsLookAt(&o, &east), 0, 1e-6f);
  EXPECT_NEAR(ActionUtilsLookAt(&o, &north), kPi / 2, 1e-6f);
  // Due west is half a turn either way, and both signs name the same heading, so the sign is
  // dropped.
  EXPECT_NEAR(std::fabs(ActionUtilsLookAt(&o, &west)), kPi, 1e-6f);
}

TEST_F(ActionNodes, MoveToSteersByTheAvoidanceSideOrStraightAtTheTarget) {
  const V_t first{1, 0, 0}, second{0, 0, 1};
  // Sides 2 and 3 choose by the body's heading against the first direction, which lies at angle 0.
  // Side 2 takes the first when the heading is at +0.5, side 3 when it is at -0.5, and a heading
  // exactly on it gives the second in both.
  struct Case {
    const char* name;
    u16 flags;
    int side;
    float heading;
    V_t expected;  // the move direction at speed 2
  } cases[] = {
      {"side 0 takes the first", AISTEER_AVOID_VALID, 0, 0, {2, 0, 0}},
      {"side 1 takes the second", AISTEER_AVOID_VALID, 1, 0, {0, 0, 2}},
      {"side 2, heading left of the first", AISTEER_AVOID_VALID, 2, 0.5f, {2, 0, 0}},
      {"side 2, heading on the first", AISTEER_AVOID_VALID, 2, 0, {0, 0, 2}},
      {"side 3, heading on the first", AISTEER_AVOID_VALID, 3, 0, {0, 0, 2}},
      {"side 3, heading right of the first", AISTEER_AVOID_VALID, 3, -0.5f, {2, 0, 0}},
      {"another side takes the first", AISTEER_AVOID_VALID, 7, 0, {2, 0, 0}},
      {"ignored avoidance", AISTEER_AVOID_VALID | AISTEER_IGNORE_AVOIDANCE, 1, 0, {-2, 0, 0}},
      {"no avoidance", 0, 1, 0, {-2, 0, 0}},
      {"blocked", AISTEER_BLOCKED, 0, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body = {};
    body.pos = {5, 0, 3};
    body.angle = c.heading;
    vars.mnSteerFlags = c.flags;
    vars.mnAvoidSide = u8(c.side);
    vars.mvAvoidDir = first;
    vars.mvAltDir = second;
    ActionUtilsMoveToVars move;
    ActionUtilsInitMoveToVars(&move, 2);
    // Until the first move is ordered the distance is a huge placeholder, so a caller that
    // compares it early does not take the target for reached.
    EXPECT_EQ(move.mfDistSq, 1e9f);
    // The target is 4 units along -x from the body at (5, 0, 3). That gives the squared distance
    // of 16 and the straight direction of -1, which are expected in all cases, even when avoidance
    // or a block changes the actual move.
    move.mvTarget = {1, 0, 3};
    body.turnToTarget = true;
    ActionUtilsMoveTo(&vars, &move);
    EXPECT_NEAR(body.moveDir.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(body.moveDir.z, c.expected.z, 1e-5f);
    EXPECT_FLOAT_EQ(move.mfDistSq, 16);
    EXPECT_NEAR(vars.mvDesiredDir.x, -1, 1e-6f);
    EXPECT_FALSE(body.turnToTarget);
  }
}

TEST_F(ActionNodes, MoveToFollowsTheGroundTurnsBackAndLeavesAStunnedModelAlone) {
  body.pos = {0, 0, 0};
  ActionUtilsMoveToVars move;
  ActionUtilsInitMoveToVars(&move, 1);
  // Past the target along a line: the last direction points straight away
  // from it, and the body still turns back.
  move.mvDirection = {1, 0, 0};
  // The target lies behind the remembered direction of +x. The expected result shows that the old
  // direction does not hold the body to its line, and that the new one is stored for the next
  // call.
  move.mvTarget = {-3, 0, 0};
  ActionUtilsMoveTo(&vars, &move);
  EXPECT_NEAR(body.moveDir.x, -1, 1e-6f);
  EXPECT_NEAR(move.mvDirection.x, -1, 1e-6f);

  // On a slope the avoidance direction loses its part along the normal.
  vars.mnSteerFlags = AISTEER_AVOID_VALID;
  vars.mnAvoidSide = 0;
  vars.mvAvoidDir = {1, 0, 0};
  // The direction (1, 0, 0) has 0.6 along this normal. Taking away 0.6 times the normal leaves
  // (0.64, -0.48, 0), whose length is 0.8: the result is not stretched back to full speed.
  body.groundNormal = {0.6f, 0.8f, 0};
  ActionUtilsMoveTo(&vars, &move);
  EXPECT_NEAR(body.moveDir.x, 0.64f, 1e-5f);
  EXPECT_NEAR(body.moveDir.y, -0.48f, 1e-5f);

  // At the target there is nowhere to go: the body stops.
  vars.mnSteerFlags = 0;
  // With body and target at one point the direction has no length, so the expected move is exactly
  // zero rather than the result of dividing by it.
  move.mvTarget = body.pos;
  body.state = AIBODY_STATE_STUNNED;
  body.turnToTarget = true;
  ActionUtilsMoveTo(&vars, &move);
  EXPECT_EQ(body.moveDir.x, 0);
  EXPECT_EQ(move.mvDirection.x, 0);
  // In the steering test above MoveTo clears this flag; on a stunned body it has to stay as it
  // was.
  EXPECT_TRUE(body.turnToTarget);
}

// ---- The small nodes --------------------------------------------------------

TEST_F(ActionNodes, NodesAnswerInTurn) {
  // In the result lists 0 is running, 1 is done and 5 is the restart node's answer while it has
  // restarts left. A wait of 0.05 s falls between one step (0.033) and two (0.067), so rounding
  // cannot change its count.
  struct Case {
    const char* name;
    std::function<ActionBase*(AiNpcVariables*)> make;
    bool switchEachRun;  // a restarted plan starts the node again each run
    std::vector<int> results;
  } cases[] = {
      {"wait 0", [](AiNpcVariables* v) { return ActionMemPool::New<ActionWait>(v, 0.0f); }, false, {1}},
      {"wait 0.05", [](AiNpcVariables* v) { return ActionMemPool::New<ActionWait>(v, 0.05f); }, false, {0, 0, 1}},
      {"restart 2", [](AiNpcVariables* v) { return ActionMemPool::New<ActionRestartPlan>(v, 2); }, true, {5, 5, 1}},
      {"restart 0",
       [](AiNpcVariables* v) { return ActionMemPool::New<ActionRestartPlan>(v, 0); },
       true,
       {5, 5, 5, 5, 5, 5}},
      {"restart -1", [](AiNpcVariables* v) { return ActionMemPool::New<ActionRestartPlan>(v, -1); }, true, {1}},
      {"set mood", [](AiNpcVariables* v) { return ActionMemPool::New<ActionSetMood>(v, 3u); }, false, {1}},
      {"ignore avoidance", [](AiNpcVariables* v) { return ActionMemPool::New<GenIgnoreAvoidance>(v, 1u); }, false, {1}},
      {"face front", [](AiNpcVariables* v) { return ActionMemPool::New<ActionFaceFront>(v); }, false, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionBase* node = c.make(&vars);
    ASSERT_NE(node, nullptr);
    if (!c.switchEachRun) node->SwitchTo(nullptr);
    for (int expected : c.results) {
      // Starting the restart node again must not reset its counter: with 2 it answers 5 twice and
      // then 1, though SwitchTo runs before each Update. A count of 0 sets no limit, and -1 is
      // done at once.
      if (c.switchEachRun) node->SwitchTo(nullptr);
      EXPECT_EQ(node->Update(), expected);
    }
    // The factories return bare pool pointers, so the loop gives each node back itself. The count
    // after the loop would show one that was left behind.
    ActionMemPool::DeleteAction(node);
  }
  EXPECT_EQ(ActionMemPool::InUse(), 0);
}

TEST_F(ActionNodes, MoodAndAvoidanceComeBackOnUndo) {
  body.mood = 7;
  auto mood = Make<ActionSetMood>(2u);
  mood->SwitchTo(nullptr);
  EXPECT_EQ(body.mood, 2);
  mood->Undo();
  EXPECT_EQ(body.mood, 7);

  for (u16 before : {u16(0), u16(AISTEER_IGNORE_AVOIDANCE)})
    for (u32 ignore : {0u, 1u}) {
      // The four combinations show that the node writes the flag both ways: 0 clears a flag that
      // was set, and Undo brings back the earlier value rather than just clearing it. The blocked
      // bit goes along to show that other flags are not touched.
      vars.mnSteerFlags = u16(before | AISTEER_BLOCKED);
      auto node = Make<GenIgnoreAvoidance>(ignore);
      node->SwitchTo(nullptr);
      EXPECT_EQ(vars.mnSteerFlags, u16(AISTEER_BLOCKED | (ignore ? AISTEER_IGNORE_AVOIDANCE : 0)));
      node->Undo();
      EXPECT_EQ(vars.mnSteerFlags, u16(before | AISTEER_BLOCKED));
    }
}

TEST_F(ActionNodes, LookAroundTurnsOutBackOverAndBackAgainEachTimeItStarts) {
  vars.mnSteerFlags = AISTEER_TURN_GRADUALLY;
  // From 3.0 a quarter turn more is about 4.57, past half a turn, so this base drives the look
  // across the wrap. Headings are therefore compared with ActionUtilsAngleDiff and not by plain
  // subtraction.
  for (float base : {0.3f, 3.0f}) {
    SCOPED_TRACE(base);
    body.angle = body.targetAngle = base;
    body.moveDir = {1, 0, 0};
    auto node = Make<ActionLookAround>(90.0f, -90.0f, 4.0f);
    // Twice, as a restarted plan runs it again from its heading then.
    for (int run = 0; run < 2; ++run) {
      node->SwitchTo(nullptr);
      EXPECT_EQ(body.moveDir.x, 0);
      // The base is read after SwitchTo because the node takes it from the body's heading at that
      // moment. The second run starts where the first ended, which may be slightly off the
      // original base.
      const float from = node->mfBase;
      EXPECT_LT(std::fabs(ActionUtilsAngleDiff(from, base)), 0.1f);
      const float expect[] = {from + kPi / 2, from, from - kPi / 2, from};
      std::vector<float> reached;
      int result = 0;
      u32 stage = node->mnStage;
      for (int i = 0; i < 600 && !result; ++i) {
        result = node->Update();
        // A change of stage, or the final result, means the node has accepted the current heading.
        // The angle is recorded before BrainTurn, which would already move the body toward the
        // next one.
        if (node->mnStage != stage || result) {
          reached.push_back(body.angle);
          stage = node->mnStage;
        }
        BrainTurn();
      }
      EXPECT_EQ(result, ACTION_DONE);
      ASSERT_EQ(reached.size(), 4u);
      for (int s = 0; s < 4; ++s) EXPECT_LT(std::fabs(ActionUtilsAngleDiff(reached[s], expect[s])), 0.1f) << s;
    }
    node->SwitchFrom(nullptr);
    // Leaving the node aims the heading back at the base and sets the turn rate to half a turn per
    // second, so its own rate does not carry over.
    EXPECT_EQ(vars.mfTargetHeading, node->mfBase);
    EXPECT_FLOAT_EQ(vars.mfTurnRate, kPi);
  }
}

TEST_F(ActionNodes, FaceFrontFacesTheWayOfTravelOnTheGroundOnly) {
  auto node = Make<ActionFaceFront>();
  struct Case {
    V_t velocity;
    int state;
    u32 override_;
    float heading;
  } cases[] = {
      {{0, 5, 2}, 0, 0, kPi / 2},  // height left out
      {{0.05f, 0, 0.05f}, 0, 0, -1}, {{2, 0, 0}, AIBODY_STATE_AIR, 0, -1}, {{2, 0, 0}, AIBODY_STATE_JUMP, 0, -1},
      {{2, 0, 0}, 0, 1, -1},
  };
  for (const Case& c : cases) {
    // -1 marks a heading the node has not written. The second case moves at about 0.07 along the
    // ground, too slow to give a direction, so the mark must survive.
    vars.mfTargetHeading = -1;
    vars.mnHeadingOverride = c.override_;
    body.velocity = c.velocity;
    body.state = c.state;
    EXPECT_EQ(node->Update(), ACTION_RUNNING);
    EXPECT_NEAR(vars.mfTargetHeading, c.heading, 1e-6f) << c.velocity.x << " " << c.state;
  }
}

TEST_F(ActionNodes, GeneralNodesReachTheBrainTheVoiceAndTheScripts) {
  auto npc = std::make_unique<AiNpc>();
  auto reeval = Make<GenReevaluateGoals>(npc.get());
  // Making the node must not raise the flag yet, since a plan's nodes may exist well before they
  // run.
  EXPECT_EQ(npc->mnAiFlags & AINPC_FORCE_UPDATE, 0u);
  reeval->SwitchTo(nullptr);
  EXPECT_EQ(reeval->Update(), ACTION_DONE);
  EXPECT_NE(npc->mnAiFlags & AINPC_FORCE_UPDATE, 0u);

  // The script function is a plain function pointer and cannot capture, so the counter is static.
  // It is set to 0 here because a repeated test in the same process would keep the old count.
  static int calls;
  calls = 0;
  VM::VMObject* fn = VM::NewFunction(
      Ostvale::Crc32("later").GetValue(), 0,
      [](int, int ret) {
        ++calls;
        VM::ReturnNil(ret);
      },
      nullptr);
  const u16 refs = fn->refs;
  {
    auto call = Make<GenScriptCall>(fn);
    // The node holds the function through a collection.
    VM::CollectGarbage();
    call->SwitchTo(nullptr);
    EXPECT_EQ(call->Update(), ACTION_DONE);
    // Update answers done although the function has not run yet: the call is queued and runs in
    // ExecuteDelayedCalls.
    EXPECT_EQ(calls, 0);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(calls, 1);
  }
  EXPECT_EQ(fn->refs, refs);
}

TEST_F(ActionNodes, PlayVoWaitsForItsLineOnlyWhenAsked) {
  fakevo::FakeSound sound;
  fakevo::gSound = &sound;
  AiVoManager::SetSoundOps(&fakevo::kFakeOps);
  AiVoManager::Create();
  const Ostvale::Crc32 tag("greet");
  fakevo::gLines = {{tag.GetValue(), 42}};
  vars.mpVoLookup = VM::NewFunction(Ostvale::Crc32("lookup").GetValue(), 2, fakevo::Lookup, nullptr);
  VM::LockObject(vars.mpVoLookup);

  auto quick = Make<GenPlayVO>(tag.GetValue(), 0u);
  quick->SwitchTo(nullptr);
  // The line starts in SwitchTo, before any Update. The argument 1 on the second node changes just
  // when Update answers done, not when the sound starts.
  EXPECT_EQ(sound.started, std::vector<int>{42});
  EXPECT_EQ(quick->Update(), ACTION_DONE);

  auto waiting = Make<GenPlayVO>(tag.GetValue(), 1u);
  waiting->SwitchTo(nullptr);
  EXPECT_EQ(sound.started.size(), 2u);
  EXPECT_EQ(waiting->Update(), ACTION_RUNNING);
  // Emptying the fake's list stands for the line having ended, which is what the waiting node
  // polls for.
  sound.playing.clear();
  EXPECT_EQ(waiting->Update(), ACTION_DONE);

  AiVoManager::Destroy();
  AiVoManager::SetSoundOps(nullptr);
  // The global points at a local of this test, so it is cleared before that local goes out of
  // scope.
  fakevo::gSound = nullptr;
  fakevo::gLines.clear();
}

// Records what the macro hands its inner nodes.
struct ProbeNode : ActionBase {
  ProbeNode(AiNpcVariables* vars, std::string* log, char name, std::vector<int> results)
      : ActionBase(vars), log_(log), name_(name), results_(std::move(results)) {}
  ~ProbeNode() override { *log_ += std::string(1, name_) + "~ "; }
  void SwitchTo(const AiPlanSharedData*) override { *log_ += std::string(1, name_) + "to "; }
  void SwitchFrom(AiPlanSharedData*) override { *log_ += std::string(1, name_) + "from "; }
  void Undo() override { *log_ += std::string(1, name_) + "undo "; }
  void Render() override { *log_ += std::string(1, name_) + "draw "; }
  int Update() override {
    *log_ += std::string(1, name_) + "up ";
    return next_ < results_.size() ? results_[next_++] : 0;
  }
  std::string* log_;
  char name_;
  std::vector<int> results_;
  size_t next_ = 0;
};

TEST_F(ActionNodes, MoveToFaceRunsBothAndEndsWithTheMove) {
  std::string log;
  ActionBase* move = ActionMemPool::New<ProbeNode>(&vars, &log, 'm', std::vector<int>{0, 0, 2});
  // The facing is done on the first update, so the log shows later updates reaching the move
  // alone. The macro does not end with it: it runs on until the move answers, and passes on the
  // move's failure.
  ActionBase* face = ActionMemPool::New<ProbeNode>(&vars, &log, 'f', std::vector<int>{1});
  auto macro = Make<MacroMoveToFace>(move, face);
  EXPECT_EQ(ActionMemPool::InUse(), 3);
  macro->SwitchTo(nullptr);
  macro->SwitchFrom(nullptr);
  macro->Undo();
  EXPECT_EQ(log, "mto fto mfrom ffrom mundo fundo ");
  log.clear();
  EXPECT_EQ(macro->Update(), ACTION_RUNNING);
  macro->Render();
  EXPECT_EQ(macro->Update(), ACTION_RUNNING);
  EXPECT_EQ(macro->Update(), ACTION_FAILED);
  EXPECT_EQ(log, "mup fup mdraw mup mup ");
  // The macro owns the two nodes it was given. Dropping its handle empties the pool of all three.
  macro.reset();
  EXPECT_EQ(ActionMemPool::InUse(), 0);
}

// ---- Animations -------------------------------------------------------------

// A script table of entry tables, one per animation, each played once.
VM::VMObject* AnimTable(const std::vector<u32>& anims) {
  VM::VMObject* table = VM::NewTable(nullptr);
  u32 key = 1;
  for (u32 anim : anims) {
    VM::VMObject* entry = VM::NewTable(nullptr);
    VM::SetTableUserdata(entry, Ostvale::Crc32("animation").GetValue(), anim);
    VM::VarType v;
    VM::SetTable(&v, entry);
    VM::SetTableVar(table, key++, &v);
  }
  return table;
}

TEST_F(ActionNodes, PlayAnimationPlaysItsRoundsInOrderOrAtRandom) {
  struct Case {
    const char* name;
    std::vector<u32> anims;
    // A round means a whole pass in sequential order but a single play in random order: 2 rounds
    // of 3 entries give 6 plays, while 3 random rounds of 5 entries give 3. With 0 rounds the node
    // never ends, so the loop stops it at 40.
    int order, rounds;
    size_t plays;
  } cases[] = {
      {"random, 3 rounds", {11, 12, 13, 14, 15}, ActionPlayAnimation::ORDER_RANDOM, 3, 3},
      {"sequential, 2 rounds", {11, 12, 13}, ActionPlayAnimation::ORDER_SEQUENTIAL, 2, 6},
      {"one entry, 2 rounds", {11}, ActionPlayAnimation::ORDER_SEQUENTIAL, 2, 2},
      {"for ever", {11, 12}, ActionPlayAnimation::ORDER_RANDOM, 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body = {};
    auto node = Make<ActionPlayAnimation>(AnimTable(c.anims), c.order, c.rounds, 0);
    node->SwitchTo(nullptr);
    int result = 0;
    for (int i = 0; i < 200 && !result && body.played.size() < 40; ++i) {
      result = node->Update();
      body.state = 0;  // each animation ends at once
    }
    EXPECT_EQ(result, c.rounds ? ACTION_DONE : ACTION_RUNNING);
    ASSERT_EQ(body.played.size(), c.plays);
    for (size_t i = 0; i < body.played.size(); ++i) {
      const u32 anim = u32(body.played[i]);
      EXPECT_NE(std::find(c.anims.begin(), c.anims.end(), anim), c.anims.end());
      if (c.order == ActionPlayAnimation::ORDER_SEQUENTIAL) {
        // The order is checked against the node's own entries, so the test does not depend on the
        // order in which the script table was walked.
        EXPECT_EQ(anim, node->maEntries[i % c.anims.size()].anim);
      }
    }
  }
}

TEST_F(ActionNodes, PlayAnimationTableKeepsItsFirstEightEntryTables) {
  VM::VMObject* table = AnimTable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  VM::VarType number;
  VM::SetNumber(&number, 3);
  VM::SetTableVar(table, 20, &number);  // not an entry table: left out
  // This entry has no main animation, just an intro and a loop count. The node must still keep it,
  // with 0 for the missing part, 5 for the intro and 3 loops.
  VM::VMObject* loops = VM::NewTable(nullptr);
  VM::SetTableUserdata(loops, Ostvale::Crc32("animation_in").GetValue(), 5);
  VM::SetTableVar(loops, Ostvale::Crc32("animation_loopcount").GetValue(), &number);
  auto node = Make<ActionPlayAnimation>(table, 0, 1, 1);
  EXPECT_EQ(node->mnCount, ActionPlayAnimation::MAX_ENTRIES);
  for (int i = 0; i < node->mnCount; ++i) {
    EXPECT_EQ(node->maEntries[i].loops, 1);
    EXPECT_EQ(node->maEntries[i].animOut, 0u);
  }

  VM::VMObject* one = VM::NewTable(nullptr);
  VM::VarType v;
  VM::SetTable(&v, loops);
  VM::SetTableVar(one, 1, &v);
  auto single = Make<ActionPlayAnimation>(one, 0, 0, 0);
  // A repeat count of 0 is stored as -1, the node's value for no end.
  EXPECT_EQ(single->mnRepeat, -1);
  ASSERT_EQ(single->mnCount, 1);
  EXPECT_EQ(single->maEntries[0].anim, 0u);
  EXPECT_EQ(single->maEntries[0].animIn, 5u);
  EXPECT_EQ(single->maEntries[0].loops, 3);
}

TEST_F(ActionNodes, PlayAnimationWaitsForWhatTheBodyPlaysAndReportsRefusals) {
  struct Case {
    const char* name;
    u32 anim;
    int playing;  // the user animation the body is in, 0 for none
    bool refuse;
    std::vector<int> results;  // with the body's animation ending after the second
    std::vector<int> played;
    int cancels;
  } cases[] = {
      {"already playing it", 30, 30, false, {0, 0, 1}, {}, 0},
      {"playing another", 30, 31, false, {0, 0, 0}, {30}, 1},
      {"refused first play", 30, 0, true, {2}, {}, 0},
      {"refused after a cancel", 30, 31, true, {0, 0, 4}, {}, 1},
      {"idle: nothing to play", 0, 31, false, {0, 0, 1}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body = {};
    body.state = c.playing ? AIBODY_STATE_USER_ANIM : 0;
    body.userAnim = c.playing;
    body.refusePlay = c.refuse;
    body.moveDir = {1, 0, 0};
    auto node = Make<ActionPlayAnimation>(c.anim, 0u, 0u, 1, 0);
    node->SwitchTo(nullptr);
    EXPECT_EQ(body.moveDir.x, 0);
    std::vector<int> results;
    for (size_t i = 0; i < c.results.size(); ++i) {
      // Before the third update the animation the body came in with is ended, but not if the node
      // has started its own. That is why "playing another" is still running at the third update,
      // while "already playing it" is done.
      if (i == 2 && body.played.empty()) body.state = 0;
      results.push_back(node->Update());
    }
    // A refusal has two answers: 2 when the body was free and the first play failed, 4 when
    // another animation had been cancelled first.
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(body.played, c.played);
    EXPECT_EQ(body.cancels, c.cancels);
  }
  // Cleared while its animation runs, the node cancels it.
  body = {};
  auto node = Make<ActionPlayAnimation>(30u, 0u, 0u, 1, 0);
  node->SwitchTo(nullptr);
  node->Update();
  node.reset();
  EXPECT_EQ(body.cancels, 1);
}

// ---- Facing -----------------------------------------------------------------

TEST_F(ActionNodes, FaceTurnsToAnAngleOrAPointAndMarksTheTurnGradual) {
  struct Case {
    const char* name;
    std::function<ActionBase*(AiNpcVariables*)> make;
    float facing;
  } cases[] = {
      {"angle", [](AiNpcVariables* v) { return ActionMemPool::New<GenFace>(v, 2 * kPi - 1.0f, 3.0f, 0.0f); }, -1.0f},
      {"point",
       [](AiNpcVariables* v) {
         const V_t at{0, 0, 10};
         return ActionMemPool::New<GenFace>(v, &at, 3.0f, 0.5f);
       },
       kPi / 2 + 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    body = {};
    vars.mnSteerFlags = 0;
    ActionBase* node = c.make(&vars);
    // The gradual-turn flag is set when the node is made, before SwitchTo, and is cleared when the
    // node is deleted. A node kept alive therefore keeps the flag on.
    EXPECT_NE(vars.mnSteerFlags & AISTEER_TURN_GRADUALLY, 0);
    node->SwitchTo(nullptr);
    int result = 0, updates = 0;
    for (; updates < 300 && !result; ++updates) {
      result = node->Update();
      if (!result) {
        EXPECT_TRUE(body.turnToTarget);
      }
      BrainTurn();
    }
    EXPECT_EQ(result, ACTION_DONE);
    EXPECT_GT(updates, 5);  // gradually
    EXPECT_NEAR(vars.mfTargetHeading, c.facing, 1e-5f);
    EXPECT_LT(std::fabs(ActionUtilsAngleDiff(body.angle, c.facing)), 0.1f);
    ActionMemPool::DeleteAction(node);
    EXPECT_EQ(vars.mnSteerFlags & AISTEER_TURN_GRADUALLY, 0);
  }
}

TEST_F(ActionNodes, FaceFollowsAnEntryUntilItHasGone) {
  target.pos = {-4, 0, 0};
  AiWorldDbEntry* entry = PersonEntry();
  {
    auto node = Make<GenFace>(entry, 5.0f, 0.0f);
    EXPECT_EQ(entry->mnLocks, 2);
    node->SwitchTo(nullptr);
    for (int i = 0; i < 60; ++i) {
      // Facing an entry does not end when the heading is reached, unlike an angle or a point: the
      // node keeps following for as long as the entry has its object.
      EXPECT_EQ(node->Update(), ACTION_RUNNING);
      BrainTurn();
    }
    EXPECT_NEAR(std::fabs(body.angle), kPi, 0.1f);

    // In the air, or close enough to touch, it does not turn.
    target.pos = {0, 0, 4};
    body.state = AIBODY_STATE_JUMP;
    EXPECT_EQ(node->Update(), ACTION_RUNNING);
    body.state = 0;
    // The target is 0.42 away along the ground and 5 above. The height does not count, so it is
    // close enough to be left alone, and the heading still points at the old place in the west.
    target.pos = {0.3f, 5, 0.3f};
    EXPECT_EQ(node->Update(), ACTION_RUNNING);
    EXPECT_NEAR(std::fabs(vars.mfTargetHeading), kPi, 1e-5f);

    // While something overrides the heading, the node leaves it alone.
    target.pos = {0, 0, 4};
    vars.mnHeadingOverride = 1;
    EXPECT_EQ(node->Update(), ACTION_RUNNING);
    EXPECT_NEAR(std::fabs(vars.mfTargetHeading), kPi, 1e-5f);

    // Clearing the object stands for the person being removed while the entry itself stays locked.
    // The node answers with the other done code, not with a failure.
    entry->mpObject = nullptr;  // the perceived person is gone
    EXPECT_EQ(node->Update(), ACTION_DONE_ALT);
  }
  EXPECT_EQ(entry->mnLocks, 1);
  entry->UnLock();
}

// ---- Throwing ---------------------------------------------------------------

// Where each of a run of throws lands, from seeds 1 to count.
struct Throws {
  std::vector<float> missedBy;  // horizontal distance from the aim point
  std::vector<float> heights;
  std::vector<bool> zeroDraw;  // the seed's first draw is 0
};

TEST_F(ActionNodes, ThrowsMissByChanceWithinTheMissDistances) {
  const V_t aim{10, 1, -5};
  const auto run = [&](float accuracy) {
    Throws out;
    for (u32 seed = 1; seed <= 300; ++seed) {
      body = {};
      SysRand_Seed(seed);
      // The chance draw is taken modulo 10001, giving 0 to 10000, and a draw of 0 hits even at
      // accuracy 0. Looking at the draw uses it up, so the seed is set again before the node runs.
      out.zeroDraw.push_back(SysRand_Next() % 10001 == 0);
      SysRand_Seed(seed);
      auto node = Make<ActThrowAt>(nullptr, &aim, 12.0f, 0.5f, 1.0f, accuracy, 2.0f, 3.0f);
      node->SwitchTo(nullptr);
      if (body.throws.size() != 1) {
        ADD_FAILURE() << "no throw";
        break;
      }
      const V_t& t = body.throws[0];
      out.missedBy.push_back(std::hypot(t.x - aim.x, t.z - aim.z));
      out.heights.push_back(t.y);
    }
    return out;
  };

  const Throws sure = run(1.0f);
  for (size_t i = 0; i < sure.missedBy.size(); ++i) {
    // An exact comparison works because a hit leaves the aim point's x and z unchanged. The height
    // is the aim's 1 plus the offset of 0.5.
    EXPECT_EQ(sure.missedBy[i], 0) << i;
    EXPECT_FLOAT_EQ(sure.heights[i], 1.5f);
  }
  const Throws blind = run(0.0f);
  for (size_t i = 0; i < blind.missedBy.size(); ++i) {
    if (blind.zeroDraw[i]) continue;
    EXPECT_GE(blind.missedBy[i], 2.0f - 1e-4f) << i;
    EXPECT_LE(blind.missedBy[i], 3.0f + 1e-4f) << i;
  }
  const Throws even = run(0.5f);
  const auto hits = std::count(even.missedBy.begin(), even.missedBy.end(), 0.0f);
  // Half of 300 throws is 150 and the spread is about 9, so these bounds are wide. With fixed
  // seeds the count is the same on each run.
  EXPECT_GT(hits, 100);
  EXPECT_LT(hits, 200);

  // With no accuracy at all, only a draw of exactly 0 hits.
  u32 seed = 1;
  // Searches for a seed whose first draw is 0, about one in 10001, so that the hit at no accuracy
  // can be shown on purpose.
  for (;; ++seed) {
    SysRand_Seed(seed);
    if (SysRand_Next() % 10001 == 0) break;
  }
  body = {};
  SysRand_Seed(seed);
  // An accuracy of -3 is brought up to 0 when the node is made, so it behaves like no accuracy at
  // all.
  auto lucky = Make<ActThrowAt>(nullptr, &aim, 12.0f, 0.0f, 1.0f, -3.0f, 2.0f, 3.0f);
  EXPECT_EQ(lucky->mfAccuracy, 0.0f);
  lucky->SwitchTo(nullptr);
  ASSERT_EQ(body.throws.size(), 1u);
  EXPECT_FLOAT_EQ(body.throws[0].x, aim.x);
  EXPECT_FLOAT_EQ(body.throws[0].z, aim.z);
}

TEST_F(ActionNodes, ThrowKeepsTheNpcBusyUntilItsWaitIsOver) {
  const V_t aim{0, 0, 5};
  {
    // 0.09 s lies between two steps (0.067) and three (0.1), so rounding of the step cannot change
    // the number of updates counted below.
    auto node = Make<ActThrowAt>(nullptr, &aim, 12.0f, 0.0f, 0.09f, 1.0f, 0.0f, 0.0f);
    node->SwitchTo(nullptr);
    EXPECT_NE(vars.mnSteerFlags & AISTEER_BUSY, 0);
    EXPECT_EQ(body.state, AIBODY_STATE_THROW);
    EXPECT_EQ(node->Update(), ACTION_RUNNING);
    body.state = 0;  // the throw is over
    int updates = 0;
    while (node->Update() == ACTION_RUNNING && updates < 100) ++updates;
    EXPECT_EQ(updates, 3);  // the phase change, then 0.09 s of 1/30 s updates
    EXPECT_EQ(node->Update(), ACTION_DONE);
    EXPECT_EQ(vars.mnSteerFlags & AISTEER_BUSY, 0);
  }

  // A throw the body refuses leaves the node failed and the NPC free.
  body = {};
  body.refuseThrow = true;
  {
    auto node = Make<ActThrowAt>(nullptr, &aim, 12.0f, 0.0f, 0.1f, 1.0f, 0.0f, 0.0f);
    node->SwitchTo(nullptr);
    // The failure is kept: later updates give the same answer and do not try the throw again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(node->Update(), ACTION_FAILED);
    EXPECT_EQ(vars.mnSteerFlags & AISTEER_BUSY, 0);
  }

  // At an entry: thrown at its position; once it has gone, nothing is thrown.
  body = {};
  target.pos = {3, 0, 3};
  AiWorldDbEntry* entry = PersonEntry();
  {
    auto node = Make<ActThrowAt>(entry, nullptr, 12.0f, 0.0f, 0.1f, 1.0f, 0.0f, 0.0f);
    node->SwitchTo(nullptr);
    ASSERT_EQ(body.throws.size(), 1u);
    EXPECT_EQ(body.throws[0].x, 3);
    entry->mpObject = nullptr;
    body = {};
    auto late = Make<ActThrowAt>(entry, nullptr, 12.0f, 0.0f, 0.1f, 1.0f, 0.0f, 0.0f);
    // Three locks: the test's own and one for each node. The late node takes its lock although the
    // object is already gone.
    EXPECT_EQ(entry->mnLocks, 3);
    late->SwitchTo(nullptr);
    EXPECT_TRUE(body.throws.empty());
    EXPECT_EQ(late->Update(), ACTION_DONE);
    // The first node has not been updated since its throw, so its busy flag is still up. The late
    // node threw nothing and must not clear it; the flag goes when the nodes are destroyed.
    EXPECT_NE(vars.mnSteerFlags & AISTEER_BUSY, 0);
  }
  EXPECT_EQ(vars.mnSteerFlags & AISTEER_BUSY, 0);
  EXPECT_EQ(entry->mnLocks, 1);
  entry->UnLock();
}

// ---- On a real body ------------------------------------------------------------

class ActionNodesOnBody : public AiRig {};

TEST_F(ActionNodesOnBody, FacingSteeringAndMoodReachTheBody) {
  AiNpc* npc = Spawn(1, 4, {2, 0, 2});
  ASSERT_NE(npc, nullptr);
  PersonSim* body = npc->mpPerson;
  AiNpcVariables* vars = &npc->mVars;
  // The brain is not run here, so the test fills in the person and the time step that the nodes
  // read.
  vars->mpPerson = body;
  vars->mfDt = kDt;

  ActionBase* face = ActionMemPool::New<GenFace>(vars, 2.0f, 5.0f, 0.0f);
  ASSERT_NE(face, nullptr);
  // The flag is cleared first, so finding it set afterwards proves that Update reached the real
  // body.
  body->ClrFlag(PSF_RENDER_TARGET_ANGLE);
  EXPECT_EQ(face->Update(), ACTION_RUNNING);
  EXPECT_TRUE(body->TstFlag(PSF_RENDER_TARGET_ANGLE));
  EXPECT_EQ(vars->mfTargetHeading, 2.0f);
  ActionMemPool::DeleteAction(face);

  ActionUtilsMoveToVars move;
  ActionUtilsInitMoveToVars(&move, 1);
  move.mvTarget = {2, 0, 12};
  // The rig's bodies have no speed: a move order shows as the old wish gone.
  body->mvMoveVel = {3, 0, 3};
  ActionUtilsMoveTo(vars, &move);
  EXPECT_FALSE(body->TstFlag(PSF_RENDER_TARGET_ANGLE));
  EXPECT_EQ(body->mvMoveVel.x, 0);
  // From z 2 to z 12 is 10 units, 100 squared, with the desired direction straight along +z.
  EXPECT_FLOAT_EQ(move.mfDistSq, 100);
  EXPECT_NEAR(vars->mvDesiredDir.z, 1, 1e-6f);

  body->mnMood = 4;
  ActionBase* mood = ActionMemPool::New<ActionSetMood>(vars, 9u);
  mood->SwitchTo(nullptr);
  EXPECT_EQ(body->mnMood, 9);
  // Undo has to bring back the 4 read from the body in SwitchTo, as on the fake body, this time
  // through the real person's field.
  mood->Undo();
  EXPECT_EQ(body->mnMood, 4);
  ActionMemPool::DeleteAction(mood);
}

}  // namespace actionnodes_test

// The script functions that build plans and propose goals: what each builds
// from its arguments, what it reports, and small plans written as scripts
// run through the goal manager on a fake body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "ai/AiGoalMgr.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiWorldDb.h"
#include "ai/AiWorldDbScript.h"
#include "ai/map/MapArea.h"
#include "ai/plan/ActThrowAt.h"
#include "ai/plan/ActionDirectMoveTo.h"
#include "ai/plan/ActionNodes.h"
#include "ai/plan/ActionPlayAnimation.h"
#include "ai/plan/ActionSetPosHome.h"
#include "ai/plan/ActionUtils.h"
#include "ai/plan/AiScriptActions.h"
#include "ai/plan/GenFace.h"
#include "ai/plan/MovInteract.h"
#include "ai/plan/MovMoveTo.h"
#include "ai/plan/MovSetPos.h"
#include "core/Crc32.h"
#include "core/SysRand.h"
#include "core/Vector.h"
#include "script/NativeRegistry.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiMapBuilder.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/FakeBodies.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/Stage.h"

namespace aiscriptactions_test {

using namespace fakebodies;
using scriptcalls::Bool;
using scriptcalls::Num;
using scriptcalls::Object;
using scriptcalls::Ud;
constexpr float kPi = std::numbers::pi_v<float>;
// Frames are simulated at 30 a second, so the tick counts in the tests are times: 60 ticks are 2
// seconds and 150 ticks are 5 seconds.
constexpr float kDt = 1.0f / 30;

// Globals and functions of a script are found by the CRC32 of their name, so a test looks them up
// with the same hash that it passes as a goal function or an animation.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// The script functions, the pools and one NPC, "guard", active with the body.
AiNpc* StartNpc(FakeBody* body) {
  // The fake services go in before the manager, the pools or the NPC exist, and FreePools takes
  // them out again after the pools are gone.
  AiServices_Set(&kFakeServices);
  // A fixed seed makes whatever is drawn from SysRand the same in each run, so a case cannot pass
  // on one run and fail on the next by luck.
  SysRand_Seed(1);
  OutputCapture quiet;
  AiSpatialMgr* m = AiSpatialMgr::Create();
  ActionMemPool::Initialize();
  AiWorldDb::MemPoolCreate();
  AiScriptActions::SetupScriptFunctions();
  AiNpc* npc = AiSpatialMgr::AiAlloc(int(Id("guard")), 4);
  if (!npc) return nullptr;
  // The NPC and its variables block each keep a pointer to the body. They are set together, so
  // that both lead to the same fake.
  npc->mpPerson = npc->mVars.mpPerson = AsBody(body);
  npc->mnPrio = 1;
  npc->mnMode = 4;
  // The NPC goes into the active list by hand, with no create request to process. The slot is
  // filled and the count raised in one step, so the list never shows a count with an empty slot
  // behind it.
  m->mpActive[m->mnActive++] = npc;
  return npc;
}
// Removing the NPC resets its goals, which gives every node and lock back.
void StopNpc() {
  // The walk compares the pages in use with what it can reach from the NPCs, so it has to run
  // while the NPC still has its plan and lists. After Destroy there would be nothing left to start
  // from.
  EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
  {
    // The braces end the capture before the next expectation, so the noise of the teardown is
    // swallowed but a failure message is not.
    OutputCapture quiet;
    AiSpatialMgr::Destroy();
    AiNpc::DestroyTarnikClass();
  }
  // With the NPC gone no plan is left to own a node, so a count above 0 here means that a node was
  // taken from the pool and never given back. The pool itself must still exist for this question.
  EXPECT_EQ(ActionMemPool::InUse(), 0);
}
// This is kept apart from StopNpc because a fixture has to look at lock counts and entries in use
// in between: after the NPC has let go of them, but before the pools that hold them are destroyed.
void FreePools() {
  AiWorldDb::MemPoolDestroy();
  ActionMemPool::Destroy();
  AiServices_Set(nullptr);
}
// One brain update of the goals, then the brain's heading step: the body
// turns gradually toward the blackboard's heading with the turn-gradually
// flag, else at once.
void Think(AiNpc* npc, FakeBody* body) {
  AiNpcVariables& v = npc->mVars;
  // The frame time is written before the goals update, so that the update works with the time of
  // this frame and the turn below uses the same value.
  v.mfDt = kDt;
  // The script functions add to the plan of whichever NPC this pointer names. It is set just for
  // the update and cleared after it, so a call made between updates is seen as coming from outside
  // a goal update.
  AiNpc::spAiNpc = npc;
  {
    OutputCapture quiet;
    npc->mGoals.Update();
  }
  AiNpc::spAiNpc = nullptr;
  // The gradual turn closes a share of the angle that is left, not a fixed step. At 5 rad/s and
  // 1/30 s the share is 1/6, so with 1.571 rad to go 1.309 are left after one frame and 1.091
  // after the next.
  const float to = v.mnSteerFlags & AISTEER_TURN_GRADUALLY
                       ? ActionUtilsInterpAngle(body->targetAngle, v.mfTargetHeading, v.mfTurnRate * kDt)
                       : v.mfTargetHeading;
  // The fake body does no turning of its own, so the angle it looks along and the angle it aims
  // for are set to the same wrapped value.
  body->targetAngle = body->angle = ActionUtilsWrapAngle(to);
}

// Runs script functions against one NPC without a map. The NPC's goals and plan are the real ones,
// while its body and the four targets are fakes. A test either calls a function directly with Run
// and inspects the nodes it appended, or loads a script, names its goal function with Start and
// lets Tick drive the plan.
class ScriptActions : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    npc_ = StartNpc(&body_);
    ASSERT_NE(npc_, nullptr);
    // Entry i stands for target i. The single lock taken here is the baseline of the lock checks:
    // while a node or a goal holds the entry as well the count is 2, and it has to be back at 1 at
    // teardown.
    for (FakeBody& t : targets_) {
      AiWorldDbEntry* e = AiWorldDbEntry::Create(AIDB_PERSON, 1.0f, 0, static_cast<void*>(AsBody(&t)));
      e->Lock();  // the test's own
      entries_.push_back(e);
    }
  }
  void TearDown() override {
    // The NPC goes first, because its plan and goals may still hold locks on the entries. Counting
    // before that would blame a node that is simply still alive.
    StopNpc();
    for (AiWorldDbEntry* e : entries_) {
      EXPECT_EQ(e->mnLocks, 1) << "only the test's lock is left";
      // This is the last lock, and giving it back returns the entry to its pool. That is why the
      // count of entries in use can be expected to be 0 right after the loop.
      e->UnLock();
    }
    EXPECT_EQ(AiWorldDb::EntriesInUse(), 0);
    FreePools();
    AiStage::TearDown();
  }

  // An assertion that fails in here leaves only this helper. The calling test carries on and then
  // fails at the function it cannot find.
  void Load(const char* source) {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "plans.ds"), 1);
  }
  // Scripts are handed an entry's handle as userdata and not a pointer to it, which is what lets a
  // function notice that the entry has gone since.
  VM::VarType Entry(int i) { return Ud(entries_[size_t(i)]->Handle()); }
  // The handle of an entry that has gone since.
  VM::VarType Stale() {
    AiWorldDbEntry* gone = AiWorldDbEntry::Create(AIDB_OTHER, 1.0f, 0, &body_.pos);
    gone->Lock();
    // The handle has to be taken while the lock still keeps the entry alive. The unlock that
    // follows is the last one and gives the entry back, so the returned handle no longer leads to
    // an entry.
    const VM::VarType handle = Ud(gone->Handle());
    gone->UnLock();
    return handle;
  }
  // The global is read without a null check, so the script that defines the function must be
  // loaded before this is called.
  static VM::VarType Function(const char* name) { return *VM::GetVar(Id(name)); }

  // Calls a global function with the NPC's goals running (or none, when
  // current is false); the messages it reported, in order.
  std::vector<std::string> Run(const char* name, const std::vector<VM::VarType>& args, bool current = true) {
    AiNpc::spAiNpc = current ? npc_ : nullptr;
    std::vector<std::string> errors;
    int i = 0;
    // The arguments are written from the bottom slot of the VM's stack upward and the call is told
    // how many there are. This overwrites what was in those slots, so Run must start with no
    // script in the middle of a call.
    for (const VM::VarType& a : args) VM::maFullStack[i++] = a;
    // The error counter runs on from call to call, so what belongs to this call is the difference
    // from the value noted here.
    const unsigned before = VM::mnErrors;
    {
      OutputCapture quiet;
      DScriptMgr::Call(Id(name), i, -1);
    }
    // Each report overwrites the last; only the count and the last are kept.
    for (unsigned n = before; n + 1 < VM::mnErrors; ++n) errors.emplace_back("(earlier)");
    if (VM::mnErrors != before) errors.emplace_back(VM::macError);
    AiNpc::spAiNpc = nullptr;
    return errors;
  }
  // The same call made from a script, through the call wrapper, as a plan
  // function makes it: the arguments are globals the script hands on.
  std::vector<std::string> RunFromScript(const char* name, const std::vector<VM::VarType>& args) {
    EXPECT_TRUE(scriptcalls::LoadForm(name, args)) << name;
    // No arguments are passed here, since LoadForm has already stored them as the globals that
    // form_run hands on.
    std::vector<std::string> errors = Run("form_run", {});
    scriptcalls::UnloadForm();
    return errors;
  }
  // Walks the plan's own chain from head to tail. The parts of a macro hang off the macro node and
  // not off this chain, so a move and face counts as one node here although it takes three pages
  // of the pool.
  std::vector<ActionBase*> Nodes() {
    std::vector<ActionBase*> nodes;
    for (ActionBase* n = npc_->mGoals.mPlan.mpHead; n; n = n->mpNext) nodes.push_back(n);
    return nodes;
  }
  // Init gives the nodes back to the pool, and with them the locks they hold on entries. Cases
  // that share a fixture rely on this to start from an empty plan.
  void ClearPlan() { npc_->mGoals.mPlan.Init(); }

  // The goals are named by the hash of a script function, so the script has to be loaded by the
  // time they run. The last argument is the place where the guard's test passes its init function;
  // the goals used here have none.
  void Start(const char* goalFunction) { npc_->mGoals.Init(npc_, int(Id(goalFunction)), 0); }
  void Tick() { Think(npc_, &body_); }
  // This is null while the plan has no current node. The tests pass it straight to dynamic_cast,
  // which answers null for null.
  ActionBase* Current() { return npc_->mGoals.mPlan.mpCurrent; }

  // The text a report carries for the NPC's name.
  static std::string Message(const char* format) {
    // Reports carry the NPC's id in hex in place of a readable name, so the expected text is built
    // from the same hash that StartNpc gave to AiAlloc. The format must contain exactly one %s.
    char name[64], text[512];
    std::snprintf(name, sizeof name, "0x%08x(reverse lookup n/a)", Id("guard"));
    std::snprintf(text, sizeof text, format, name);
    return text;
  }

  // The AI manager owns this NPC and frees it in StopNpc, so the pointer must not be used after
  // that.
  AiNpc* npc_ = nullptr;
  FakeBody body_;
  // The entries keep raw pointers to these bodies. They are members of the fixture, so they are
  // still there when TearDown releases the entries.
  FakeBody targets_[4];
  std::vector<AiWorldDbEntry*> entries_;
};

// ---- Registration --------------------------------------------------------------

TEST_F(ScriptActions, RegistersEveryFunctionAndTheNumberGlobals) {
  const char* functions[] = {
      "macro_movetoface",    "mov_idle",           "mov_interact",        "mov_moveto",
      "mov_movetoflexible",  "mov_runawayto",      "mov_directmoveto",    "mov_playanimation",
      "mov_playanimations",  "mov_setpos",         "mov_setposbackoff",   "mov_setposclosest",
      "mov_setposhome",      "mov_setposinteract", "mov_jumpto",          "mov_creategoal",
      "act_facefront",       "act_throw",          "act_creategoal",      "gen_face",
      "gen_ignoreavoidance", "gen_lookaround",     "gen_reevaluategoals", "gen_restartplan",
      "gen_setmood",         "gen_scriptcall",     "gen_playvo",          "gen_wait",
  };
  // The count is written out, so a name dropped from or added to the list by accident is noticed
  // as well as one that fails to register.
  EXPECT_EQ(std::size(functions), 28u);
  for (const char* f : functions) {
    const VM::VarType* v = VM::GetVar(Id(f));
    EXPECT_TRUE(v && VM::IsFunction(v)) << f;
  }
  const struct {
    u32 id;
    float value;
  } globals[] = {
      {Id("mood_default"), 0}, {Id("mood_cautious"), 1}, {Id("mood_afraid"), 2},  {Id("mood_aggressive"), 3},
      {Id("mood_shocked"), 4}, {Id("mood_alert"), 5},    {Id("mood_raining"), 6}, {Id("stand"), 0},
      {Id("crouch"), 1},       {0x4BE0C4D4, 0},          {0x6A64A2B4, 1},         {0x319FEBC8, 2},
  };
  for (const auto& g : globals) {
    const VM::VarType* v = VM::GetVar(g.id);
    // This has to end the test on failure, because the next line reads through the pointer.
    ASSERT_TRUE(v && VM::IsNumber(v)) << std::hex << g.id;
    EXPECT_EQ(VM::GetNumber(v), g.value) << std::hex << g.id;
  }
}

// ---- What each constructor builds ------------------------------------------------

TEST_F(ScriptActions, ConstructorsBuildTheirNodeFromTheirArguments) {
  // Tables and strings are easier to pass from a script, so these functions make such calls with
  // no arguments of their own. They must be loaded before the case table is built, since the table
  // reads script_fn from the globals at once. In anims, b is a plain number among the entry tables
  // and has to be skipped.
  Load(
      "function script_fn() end\n"
      "function face_table() gen_face({x = 3, y = 0, z = 4}, 180, 90) end\n"
      "function anims() mov_playanimations({a = {animation = 'wave'}, b = 7, c = {animation = 'bow'}}, 'random', 2, "
      "true) end\n");
  const float rad = AiScriptActions::DEG_TO_RAD;
  struct Case {
    const char* function;
    std::vector<VM::VarType> args;
    std::function<void(ActionBase*)> check;
  } cases[] = {
      {"gen_wait", {Num(2.5f)}, [](ActionBase* n) { EXPECT_EQ(dynamic_cast<ActionWait*>(n)->mfDuration, 2.5f); }},
      {"gen_lookaround",
       {Num(30), Num(-45), Num(2)},
       [](ActionBase* n) {
         auto* l = dynamic_cast<ActionLookAround*>(n);
         // An assertion in one of these lambdas leaves just the lambda, so the loop still clears
         // the plan and goes on to the next case.
         ASSERT_NE(l, nullptr);
         EXPECT_EQ(l->mfFirstDegrees, 30.0f);
         EXPECT_EQ(l->mfSecondDegrees, -45.0f);
         EXPECT_EQ(l->mfTurnRate, 2.0f);
       }},
      {"gen_restartplan", {}, [](ActionBase* n) { EXPECT_EQ(dynamic_cast<ActionRestartPlan*>(n)->mnCount, 0); }},
      {"gen_restartplan",
       {Num(3.7f)},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<ActionRestartPlan*>(n)->mnCount, 3); }},
      {"gen_setmood", {Num(2)}, [](ActionBase* n) { EXPECT_EQ(dynamic_cast<ActionSetMood*>(n)->mnNewMood, 2u); }},
      {"gen_ignoreavoidance",
       {Bool(true)},
       [](ActionBase* n) { EXPECT_NE(dynamic_cast<GenIgnoreAvoidance*>(n)->mnIgnore, 0u); }},
      {"gen_ignoreavoidance",
       {Num(0)},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<GenIgnoreAvoidance*>(n)->mnIgnore, 0u); }},
      // A switch is a number by its value, and a nil off whatever its slot held.
      {"gen_ignoreavoidance",
       {Num(-0.0f)},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<GenIgnoreAvoidance*>(n)->mnIgnore, 0u); }},
      {"gen_ignoreavoidance",
       {Num(2)},
       [](ActionBase* n) { EXPECT_NE(dynamic_cast<GenIgnoreAvoidance*>(n)->mnIgnore, 0u); }},
      {"gen_playvo",
       {Ud(0x1234), VM::VarType{VM::TYPE_NIL, 0, 0x3F800000u}},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<GenPlayVO*>(n)->mnWait, 0u); }},
      {"gen_playvo",
       {Ud(0x1234), Num(-0.0f)},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<GenPlayVO*>(n)->mnWait, 0u); }},
      {"gen_playvo",
       {Ud(0x1234), Bool(true)},
       [](ActionBase* n) {
         auto* vo = dynamic_cast<GenPlayVO*>(n);
         ASSERT_NE(vo, nullptr);
         EXPECT_EQ(vo->mnLine, 0x1234u);
         EXPECT_NE(vo->mnWait, 0u);
       }},
      {"gen_reevaluategoals", {}, [&](ActionBase* n) { EXPECT_EQ(dynamic_cast<GenReevaluateGoals*>(n)->mpNpc, npc_); }},
      {"gen_scriptcall",
       {Function("script_fn")},
       [](ActionBase* n) {
         // The node keeps the function object itself and not the name of the global, so the
         // comparison is with the object behind that global.
         EXPECT_EQ(dynamic_cast<GenScriptCall*>(n)->mpFunction, VM::GetFunction(VM::GetVar(Id("script_fn"))));
       }},
      {"act_facefront", {}, [](ActionBase* n) { EXPECT_NE(dynamic_cast<ActionFaceFront*>(n), nullptr); }},
      {"mov_idle",
       {},
       [](ActionBase* n) {
         // Idling has no node type of its own: it is an ordinary animation node with one entry
         // whose animation id is 0, played once.
         auto* p = dynamic_cast<ActionPlayAnimation*>(n);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->mnCount, 1);
         EXPECT_EQ(p->maEntries[0].anim, 0u);
         EXPECT_EQ(p->maEntries[0].loops, 1);
       }},
      {"mov_playanimation",
       {Ud(11), Ud(12), Ud(13), Num(3), Bool(true)},
       [](ActionBase* n) {
         auto* p = dynamic_cast<ActionPlayAnimation*>(n);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->maEntries[0].anim, 11u);
         EXPECT_EQ(p->maEntries[0].animIn, 12u);
         EXPECT_EQ(p->maEntries[0].animOut, 13u);
         EXPECT_EQ(p->maEntries[0].loops, 3);
         EXPECT_EQ(p->mnRestart, 1);
       }},
      {"mov_playanimation",
       {Ud(11)},
       [](ActionBase* n) {
         auto* p = dynamic_cast<ActionPlayAnimation*>(n);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->maEntries[0].anim, 11u);
         // What the call leaves out takes its default: no animation in, one loop and no restart.
         // Compare the case above, where the five arguments fill these fields in order.
         EXPECT_EQ(p->maEntries[0].animIn, 0u);
         EXPECT_EQ(p->maEntries[0].loops, 1);
         EXPECT_EQ(p->mnRestart, 0);
       }},
      {"anims",
       {},
       [](ActionBase* n) {
         auto* p = dynamic_cast<ActionPlayAnimation*>(n);
         ASSERT_NE(p, nullptr);
         ASSERT_EQ(p->mnCount, 2) << "only the entry tables";
         // The order in which a table's entries are visited is not promised, so either animation
         // may come first. The exclusive or of the two ids is the same both ways round.
         EXPECT_EQ(p->maEntries[0].anim ^ p->maEntries[1].anim, Id("wave") ^ Id("bow"));
         EXPECT_EQ(p->mnOrder, ActionPlayAnimation::ORDER_RANDOM);
         EXPECT_EQ(p->mnRepeat, 2);
         EXPECT_EQ(p->mnRestart, 1);
       }},
      {"gen_face",
       {Num(90)},
       [&](ActionBase* n) {
         auto* f = dynamic_cast<GenFace*>(n);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mnMode, GenFace::FACE_ANGLE);
         // Scripts give angles in degrees and nodes keep radians, so 90 becomes about 1.571. The
         // default turn rate of 5 is in radians a second already and is not converted.
         EXPECT_FLOAT_EQ(f->mfAngle, 90 * rad);
         EXPECT_FLOAT_EQ(f->mfTurnRate, 5.0f);
         EXPECT_EQ(f->mfOffset, 0.0f);
       }},
      {"face_table",
       {},
       [&](ActionBase* n) {
         auto* f = dynamic_cast<GenFace*>(n);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mnMode, GenFace::FACE_POSITION);
         EXPECT_EQ(f->mvPosition.x, 3.0f);
         EXPECT_EQ(f->mvPosition.z, 4.0f);
         // The second and third arguments are degrees too: a rate of 180 becomes about 3.142 rad/s
         // and an offset of 90 about 1.571 rad.
         EXPECT_FLOAT_EQ(f->mfTurnRate, 180 * rad);
         EXPECT_FLOAT_EQ(f->mfOffset, 90 * rad);
       }},
      {"gen_face",
       {Entry(0), VM::VarType{}, Num(0), Bool(true)},
       [&](ActionBase* n) {
         auto* f = dynamic_cast<GenFace*>(n);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mnMode, GenFace::FACE_ENTRY);
         EXPECT_EQ(f->mpEntry, entries_[0]);
         // One of the two locks is the fixture's, the other belongs to the node and goes away with
         // it when the plan is cleared.
         EXPECT_EQ(entries_[0]->mnLocks, 2) << "the node holds its entry";
         EXPECT_FLOAT_EQ(f->mfTurnRate, 5.0f) << "nil takes the default";
         EXPECT_EQ(f->mnFinish, 1u);
       }},
      {"gen_face",
       {Stale()},
       [](ActionBase* n) {
         auto* f = dynamic_cast<GenFace*>(n);
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(f->mnMode, GenFace::FACE_ENTRY);
         // The mode still says that an entry is faced although there is none. The node is built
         // all the same and finishes at its first update, so the plan can move on, whereas
         // act_throw builds no node for a gone entry.
         EXPECT_EQ(f->mpEntry, nullptr);
         EXPECT_EQ(f->Update(), ACTION_DONE_ALT) << "an entry that has gone";
       }},
      {"act_throw",
       {Entry(1), Num(12), Num(1.5f), Num(2), Num(0.75f), Num(1), Num(3)},
       [&](ActionBase* n) {
         auto* t = dynamic_cast<ActThrowAt*>(n);
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->mpEntry, entries_[1]);
         EXPECT_EQ(t->mfSpeed, 12.0f);
         EXPECT_EQ(t->mfAimHeight, 1.5f);
         EXPECT_EQ(t->mfWaitAfter, 2.0f);
         EXPECT_EQ(t->mfAccuracy, 0.75f);
         EXPECT_EQ(t->mfMissMin, 1.0f);
         EXPECT_EQ(t->mfMissMax, 3.0f);
       }},
      {"mov_moveto",
       {Num(1.0f)},
       [](ActionBase* n) {
         auto* m = dynamic_cast<MovMoveTo*>(n);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->mMove.mfSpeed, 1.0f) << "full speed";
         EXPECT_EQ(m->mnAvoidSide, 0);
         // The arrival distance is kept squared. The default of 2 units is stored as 4, and in the
         // cases below 0.5 is stored as 0.25 and 3 as 9.
         EXPECT_FLOAT_EQ(m->mfArrivalSq, 4.0f) << "within 2 units";
       }},
      {"mov_moveto",
       {Num(1.0f), Num(2), Num(0.5f)},
       [](ActionBase* n) {
         auto* m = dynamic_cast<MovMoveTo*>(n);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->mnAvoidSide, 2);
         EXPECT_FLOAT_EQ(m->mfArrivalSq, 0.25f) << "within 0.5 units";
       }},
      {"mov_movetoflexible",
       {Num(0.5f)},
       [](ActionBase* n) { EXPECT_NE(dynamic_cast<MovMoveToFlexible*>(n), nullptr); }},
      {"mov_directmoveto",
       {Num(1.0f), Num(0), Num(3)},
       [](ActionBase* n) {
         auto* m = dynamic_cast<ActionDirectMoveTo*>(n);
         ASSERT_NE(m, nullptr);
         EXPECT_FLOAT_EQ(m->mfArrivalSq, 9.0f);
       }},
      {"mov_runawayto",
       {Num(0.9f), Num(1), Num(2), Num(1), Num(1), Num(1)},
       [](ActionBase* n) {
         auto* r = dynamic_cast<MovRunAwayTo*>(n);
         ASSERT_NE(r, nullptr);
         // Six arguments are a count this function does not take. It reports nothing, but drops
         // the whole list, even values that would fit: the speed is 0.3 and not the 0.9 passed,
         // and the avoidance side is 0 and not 1.
         EXPECT_FLOAT_EQ(r->mfMinimumSpeed, 0.3f) << "a wrong count takes every default";
         EXPECT_EQ(r->mfNear, 5.0f);
         EXPECT_EQ(r->mfFar, 20.0f);
         EXPECT_EQ(r->mnAvoidSide, 0);
         EXPECT_FLOAT_EQ(r->mfArrivalSq, 4.0f);
       }},
      {"mov_setpos", {Entry(0)}, [&](ActionBase* n) { EXPECT_EQ(dynamic_cast<MovSetPos*>(n)->mpEntry, entries_[0]); }},
      {"mov_setposbackoff",
       {Entry(1)},
       [&](ActionBase* n) {
         auto* b = dynamic_cast<MovSetPosBackOff*>(n);
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->mpEntry, entries_[1]);
         // The distance was left out of the call, so this is its default.
         EXPECT_EQ(b->mfDistance, 10.0f);
       }},
      // A number as the mode arrives as its float bits: still on.
      {"mov_setposclosest",
       {Entry(0), Num(1)},
       [](ActionBase* n) { EXPECT_NE(dynamic_cast<MovSetPosClosest*>(n)->mnSectorSide, 0); }},
      {"mov_setposclosest",
       {Entry(0)},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<MovSetPosClosest*>(n)->mnSectorSide, 0); }},
      {"mov_setposhome", {}, [](ActionBase* n) { EXPECT_NE(dynamic_cast<ActionSetPosHome*>(n), nullptr); }},
      {"mov_setposinteract",
       {Ud(7)},
       [](ActionBase* n) { EXPECT_EQ(dynamic_cast<MovSetPosInteract*>(n)->mnContainer, 7); }},
      {"mov_interact", {Num(7)}, [](ActionBase* n) { EXPECT_EQ(dynamic_cast<MovInteract*>(n)->mnContainer, 7); }},
      {"mov_jumpto",
       {Entry(1), Num(1), Num(2), Num(0.5f)},
       [&](ActionBase* n) {
         auto* j = dynamic_cast<MovJumpTo*>(n);
         ASSERT_NE(j, nullptr);
         EXPECT_EQ(j->mpEntry, entries_[1]);
         EXPECT_EQ(j->mfHeight, 2.0f);
         EXPECT_EQ(j->mfWaitAfter, 0.5f);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.function);
    const std::vector<std::string> errors = Run(c.function, c.args);
    // Each case in the table has to build without a report, including those that rely on defaults
    // or pass a handle whose entry has gone.
    EXPECT_TRUE(errors.empty()) << errors.front();
    const std::vector<ActionBase*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    c.check(nodes[0]);
    // Clearing between cases leaves room for the next single node and releases entry locks, so a
    // later case that expects 2 locks on the same entry does not find 3.
    ClearPlan();
  }

  // A throw at an entry that has gone would be over at once: nothing is built.
  EXPECT_TRUE(Run("act_throw", {Stale(), Num(12), Num(1.5f), Num(2), Num(0.75f), Num(1), Num(3)}).empty());
  EXPECT_TRUE(Nodes().empty());

  // A position or a jump at an entry that has gone answers as for a gone
  // entry (aborted, never started) and never heads for the origin.
  const struct {
    const char* function;
    std::vector<VM::VarType> args;
    int result;
  } gone[] = {{"mov_setpos", {Stale()}, 4}, {"mov_jumpto", {Stale(), Num(1), Num(2), Num(0.5f)}, 2}};
  for (const auto& g : gone) {
    SCOPED_TRACE(g.function);
    EXPECT_TRUE(Run(g.function, g.args).empty());
    const std::vector<ActionBase*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    // The node is driven by hand here in the order a plan would use: it is entered first and
    // updated afterwards. The update's result is what tells that the entry was missing.
    nodes[0]->SwitchTo(nullptr);
    EXPECT_EQ(nodes[0]->Update(), g.result);
    ClearPlan();
  }
}

// A number no field of its node holds (the restart count's 16 bits, the
// avoidance side's byte, of a move alone or of a move and face) is said as a
// wrong argument and the node takes the argument's default, never the number
// wrapped.
TEST_F(ScriptActions, ANumberPastTheFieldThatKeepsItIsSaidAndNotWrapped) {
  // The range is the part of the report that tells the script's writer what fits, and kept reads
  // back the field that the number was meant for.
  struct Case {
    const char* function;
    std::vector<VM::VarType> args;
    const char* range;
    std::function<int(ActionBase*)> kept;
  } cases[] = {
      {"gen_restartplan",
       {Num(65536)},
       "from -32768 to 32767",
       [](ActionBase* n) { return int(dynamic_cast<ActionRestartPlan*>(n)->mnCount); }},
      {"gen_restartplan",
       {Num(-32769)},
       "from -32768 to 32767",
       [](ActionBase* n) { return int(dynamic_cast<ActionRestartPlan*>(n)->mnCount); }},
      {"mov_moveto",
       {Num(1), Num(257)},
       "from 0 to 255",
       [](ActionBase* n) { return int(dynamic_cast<MovMoveTo*>(n)->mnAvoidSide); }},
      {"mov_movetoflexible",
       {Num(1), Num(-1)},
       "from 0 to 255",
       [](ActionBase* n) { return int(dynamic_cast<MovMoveTo*>(n)->mnAvoidSide); }},
      {"mov_runawayto",
       {Num(0.3f), Num(5), Num(20), Num(258)},
       "from 0 to 255",
       [](ActionBase* n) { return int(dynamic_cast<MovMoveTo*>(n)->mnAvoidSide); }},
      {"macro_movetoface",
       {Num(1), Num(0), Num(2), Entry(0), Num(256)},
       "from 0 to 255",
       [](ActionBase* n) {
         // The macro passes the avoidance side on to its inner move node, so the value has to be
         // looked up there.
         return int(dynamic_cast<MovMoveTo*>(dynamic_cast<MacroMoveToFace*>(n)->mpMove)->mnAvoidSide);
       }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.function);
    const std::vector<std::string> errors = Run(c.function, c.args);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.range), std::string::npos) << errors[0];
    const std::vector<ActionBase*> nodes = Nodes();
    ASSERT_EQ(nodes.size(), 1u);
    // The default is 0 in each case. Wrapped, -32769 would come out as 32767, 257 as 1, -1 as 255
    // and 258 as 2. The numbers 65536 and 256 would wrap to 0 as well, so for these two it is the
    // report that shows they were refused.
    EXPECT_EQ(c.kept(nodes[0]), 0);
    ClearPlan();
  }
}

// ---- Reports ---------------------------------------------------------------------

TEST_F(ScriptActions, ArgumentErrorsReportOnceWithTheNpcName) {
  // The first function names an order that does not exist. The second leaves out the fourth
  // argument, which the list form insists on even though the single form can do without it.
  Load(
      "function anims_no_order() mov_playanimations({a = {animation = 'wave'}}, 'sideways', 0, false) end\n"
      "function anims_few() mov_playanimations({a = {animation = 'wave'}}, 'random', 0) end\n");
  const char* moveTo = "AiBackupMgr::GetMoveToParameters Ai[%s] -> ERROR: wrong number of arguments!\n";
  const char* playAnimation = "AiBackupMgr::PlayAnimation Ai[%s] -> ERROR: wrong number of arguments!\n";
  const char* face = "AiBackupMgr::Face Ai[%s] -> ERROR: wrong number of arguments!\n";
  // A report does not always mean that nothing was built, so each case also states how many nodes
  // the plan has afterwards.
  struct Case {
    const char* function;
    std::vector<VM::VarType> args;
    const char* message;
    size_t nodes;  // what the call still appends
  } cases[] = {
      {"macro_movetoface",
       {Num(1), Num(0), Num(2), Entry(0)},
       "AiBackupMgr::DMacroMoveToFace Ai[%s] -> ERROR: wrong number of arguments!\n",
       0},
      {"mov_moveto", {}, moveTo, 0},
      {"mov_movetoflexible", {Num(1), Num(0), Num(2), Num(3)}, moveTo, 0},
      {"mov_directmoveto", {}, moveTo, 0},
      // Every value of one animation has a default: the node is still built.
      {"mov_playanimation", {Ud(11), Ud(12)}, playAnimation, 1},
      {"mov_playanimation", {Ud(11), Ud(12), Ud(13), Num(1), Bool(false), Num(0)}, playAnimation, 1},
      {"anims_few", {}, playAnimation, 0},
      {"anims_no_order",
       {},
       "AiScriptActions::PlayAnimation Ai[%s] -> ERROR: 2nd argument isn't a recoginzed userdata put 'sequential' or "
       "'random' here! ('sideways'; they play in sequence)\n",
       1},
      {"mov_setposclosest",
       {Num(1)},
       "AiScriptActions::SetPosClosest Ai[%s] -> ERROR: No entity or position set!\n",
       0},
      {"act_throw",
       {Num(1), Num(12), Num(1.5f), Num(2), Num(0.75f), Num(1), Num(3)},
       "AiScriptActions::DThrow Ai[%s] -> ERROR: 1st argument isn't a table nor an object!\n",
       0},
      {"gen_face", {}, face, 0},
      {"gen_face", {Num(90), Num(5), Num(0), Num(0), Num(1)}, face, 0},
      {"gen_face",
       {Bool(true)},
       "AiScriptActions::Face Ai[%s] -> ERROR: First argument isn't an object, position or a number!\n",
       0},
  };
  for (const Case& c : cases) {
    // Some functions appear more than once in the table. The number of arguments is added to the
    // trace to tell their cases apart.
    SCOPED_TRACE(c.function + std::to_string(c.args.size()));
    const std::vector<std::string> errors = RunFromScript(c.function, c.args);
    // The size is asserted first because the next line reads the first element. It also catches a
    // mistake that is reported twice, by two stages of the same call.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], Message(c.message));
    EXPECT_EQ(Nodes().size(), c.nodes);
    ClearPlan();
  }

  // An order word it does not know leaves the order sequential.
  Run("anims_no_order", {});
  ASSERT_EQ(Nodes().size(), 1u);
  EXPECT_EQ(static_cast<ActionPlayAnimation*>(Nodes()[0])->mnOrder, ActionPlayAnimation::ORDER_SEQUENTIAL);
  ClearPlan();
}

// From a plan function's script, through the call wrapper: a call that
// leaves out what has a default, or hands a raw value of any kind, builds.
TEST_F(ScriptActions, CallsWithDefaultsAndRawValuesBuildFromAScript) {
  // The first list has no argument at all and the second has one explicit nil. Both must come out
  // as the same node, with animation 0, one loop and no restart.
  for (const std::vector<VM::VarType>& args : {std::vector<VM::VarType>{}, {VM::VarType{}}}) {
    SCOPED_TRACE(args.size());
    EXPECT_TRUE(RunFromScript("mov_playanimation", args).empty());
    ASSERT_EQ(Nodes().size(), 1u);
    auto* p = dynamic_cast<ActionPlayAnimation*>(Nodes()[0]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->maEntries[0].anim, 0u);
    EXPECT_EQ(p->maEntries[0].loops, 1);
    EXPECT_EQ(p->mnRestart, 0);
    ClearPlan();
  }
  // The flag is the value's raw payload: true is 1, a table its object.
  for (const VM::VarType& flag : {Bool(true), Object(VM::TYPE_TABLE, VM::NewTable(nullptr))}) {
    EXPECT_TRUE(RunFromScript("gen_ignoreavoidance", {flag}).empty());
    ASSERT_EQ(Nodes().size(), 1u);
    EXPECT_NE(dynamic_cast<GenIgnoreAvoidance*>(Nodes()[0])->mnIgnore, 0u);
    ClearPlan();
  }
}

// The same five arguments go to every function, although they do not suit all of them: gen_face,
// for one, takes fewer. The single report still has to be the one about the missing NPC, so that
// check must come before a function looks at its arguments.
TEST_F(ScriptActions, OutsideAGoalUpdateNothingIsBuiltAndEachCallReports) {
  Load("function plan() end\n");
  const char* functions[] = {"mov_idle",        "mov_playanimation", "mov_creategoal", "act_facefront",
                             "act_creategoal",  "gen_face",          "gen_setmood",    "gen_wait",
                             "gen_restartplan", "mov_moveto",        "mov_setposhome", "macro_movetoface"};
  for (const char* f : functions) {
    const std::vector<std::string> errors =
        Run(f, {Num(1), Num(2), Function("plan"), Entry(0), Num(0)}, /*current=*/false);
    ASSERT_EQ(errors.size(), 1u) << f;
    EXPECT_NE(errors[0].find("No ai is running its goals"), std::string::npos) << errors[0];
  }
  // The rest shows that the refused calls left nothing behind: no node taken, no goal proposed and
  // no extra lock on the entry that was passed.
  EXPECT_EQ(ActionMemPool::InUse(), 0);
  EXPECT_EQ(npc_->mGoals.mProposal.mpFunction, nullptr);
  EXPECT_EQ(entries_[0]->mnLocks, 1);
}

// ---- Goals -------------------------------------------------------------------------

TEST_F(ScriptActions, CreateGoalProposesWithItsEntriesAndKeepsAnEqualScoreOut) {
  Load("function plan_a() end function plan_b() end\n");
  const VM::VMObject* a = VM::GetFunction(VM::GetVar(Id("plan_a")));
  const VM::VMObject* b = VM::GetFunction(VM::GetVar(Id("plan_b")));
  // A reference is enough here, since both goal functions write to this same proposal and no goal
  // update runs in between to consume it.
  AiGoal& proposal = npc_->mGoals.mProposal;

  EXPECT_TRUE(Run("mov_creategoal", {Num(0), Num(2), Function("plan_a"), Entry(0)}).empty());
  EXPECT_EQ(proposal.mpFunction, a);
  EXPECT_EQ(proposal.mfScore, 2.0f);
  ASSERT_EQ(proposal.mnEntries, 1);
  // The fixture's lock and the proposal's lock make 2.
  EXPECT_EQ(entries_[0]->mnLocks, 2);

  Run("act_creategoal", {Num(0), Num(2), Function("plan_b"), Entry(1)});
  EXPECT_EQ(proposal.mpFunction, a) << "an equal score does not replace the proposal";
  // A refused goal must not touch its entries, or the lock would stay behind with nobody to
  // release it.
  EXPECT_EQ(entries_[1]->mnLocks, 1);

  // A better one takes the first three entries, each with one lock; a stale
  // handle is an entry that has gone and is left out.
  Run("act_creategoal", {Num(0), Num(3), Function("plan_b"), Stale(), Entry(1), Entry(2), Entry(3), Entry(0)});
  EXPECT_EQ(proposal.mpFunction, b);
  ASSERT_EQ(proposal.mnEntries, 3);
  EXPECT_EQ(proposal.mapEntries[0], entries_[1]);
  EXPECT_EQ(proposal.mapEntries[2], entries_[3]);
  // Entry 0 is back at 1, because the replaced proposal let go of it and, as the fourth live entry
  // of the new call, it no longer fits. Entries 1 to 3 have the fixture's lock and the new
  // proposal's.
  const int locks[] = {1, 2, 2, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entries_[size_t(i)]->mnLocks, locks[i]) << i;
  // This gives the proposal's three locks back before the teardown counts them.
  proposal.Reset();
}

// ---- Plans written as scripts ------------------------------------------------------

TEST_F(ScriptActions, FaceByAngleTurnsAtFiveRadiansASecondAndCompletes) {
  Load(
      "function goal(npc) mov_creategoal(0, 1, plan) end\n"
      "function plan(npc) gen_face(90) gen_wait(100) end\n");
  Start("goal");
  // The brain closes 5 rad/s times the frame time of what is left each frame.
  const float keep = 1.0f - 5.0f * kDt;
  float left = kPi / 2;
  int ticks = 0, expected = 0;
  for (; ticks < 60 && !dynamic_cast<ActionWait*>(Current()); ++ticks) {
    Tick();
    // Counts the updates that begin with 0.1 rad or more to go. From 1.571 that holds for 16 of
    // them, the last starting at about 0.102. The 17th starts at about 0.085, so the face ends
    // there and ticks is 17, one more than expected.
    if (left >= 0.1f) ++expected;
    left *= keep;
    // In the tick that completes the face the wait is already current, so the turn rate is checked
    // only while the face is still running.
    if (!dynamic_cast<ActionWait*>(Current())) {
      EXPECT_FLOAT_EQ(npc_->mVars.mfTurnRate, 5.0f);
    }
    EXPECT_NEAR(kPi / 2 - body_.angle, left, 1e-4f) << ticks;
  }
  ASSERT_NE(dynamic_cast<ActionWait*>(Current()), nullptr) << "the face completed";
  // Done in the update after the body came within 0.1 of the heading.
  EXPECT_EQ(ticks, expected + 1);
}

// The goal function reads the global mode each time it is evaluated, so the test switches plans by
// changing that global: 1 proposes to watch the target, anything else proposes to rest with a
// higher score.
TEST_F(ScriptActions, FaceAnEntryFollowsItUntilAnotherGoalTakesOver) {
  Load(
      "function goal(npc) if mode == 1 then mov_creategoal(0, 1, watch, target) else mov_creategoal(0, 2, rest) end "
      "end\n"
      "function watch(npc, e) gen_face(e) end\n"
      "function rest(npc) gen_wait(100) end\n");
  const VM::VarType target = Entry(0), one = Num(1), two = Num(2);
  VM::SetVar(Id("target"), &target);
  VM::SetVar(Id("mode"), &one);
  targets_[0].pos = {0, 0, 5};
  Start("goal");
  // One second is ample for a quarter turn: after 30 frames about 0.007 of the 1.571 rad are left.
  for (int i = 0; i < 30; ++i) Tick();
  ASSERT_NE(dynamic_cast<GenFace*>(Current()), nullptr);
  EXPECT_NEAR(body_.angle, kPi / 2, 0.1f);
  targets_[0].pos = {-5, 0, 0};
  for (int i = 0; i < 30; ++i) Tick();
  ASSERT_NE(dynamic_cast<GenFace*>(Current()), nullptr) << "following never completes";
  // The half turn can be written as plus or minus pi, and the wrapped angle may end up on either
  // side, so only its size is compared.
  EXPECT_NEAR(std::fabs(body_.angle), kPi, 0.1f);

  VM::SetVar(Id("mode"), &two);
  // Asks for the goals to be weighed now, without waiting for the period at which they normally
  // are. The new goal scores 2 against 1, and the tick after this puts its plan in place.
  npc_->mGoals.Evaluate(false);
  Tick();
  EXPECT_NE(dynamic_cast<ActionWait*>(Current()), nullptr);
  // Replacing the plan gives back its nodes, and the old goal goes with them, so the only lock
  // left is the fixture's.
  EXPECT_EQ(entries_[0]->mnLocks, 1) << "the face node let its entry go";
}

TEST_F(ScriptActions, SetMoodBuildsNothingWhileTheMoodIsForced) {
  for (const bool forced : {false, true}) {
    npc_->mnAiFlags = forced ? u32(AINPC_MOOD_FORCED) : 0u;
    // The mood is passed as the script global itself, the way a plan function would name it. With
    // the flag set the call succeeds but the plan stays empty.
    Run("gen_setmood", {*VM::GetVar(Id("mood_afraid"))});
    EXPECT_EQ(Nodes().size(), forced ? 0u : 1u) << forced;
    ClearPlan();
  }
  npc_->mnAiFlags = 0;
}

TEST_F(ScriptActions, RandomAnimationsWithRepeatZeroPlayUntilThePlanIsCleared) {
  Load(
      "function goal(npc) mov_creategoal(0, 1, plan) end\n"
      "function plan(npc) mov_playanimations({a = {animation = 'wave'}, b = {animation = 'bow'}}, 'random', 0, false) "
      "end\n");
  Start("goal");
  for (int i = 0; i < 120; ++i) {
    Tick();
    body_.state = 0;  // each animation ends at once
  }
  ASSERT_NE(dynamic_cast<ActionPlayAnimation*>(Current()), nullptr) << "still playing";
  // The fake ends each animation within the tick, so in 120 ticks a new one has to start at least
  // every fourth tick on average.
  EXPECT_GE(body_.played.size(), 30u);
  bool wave = false, bow = false;
  for (int anim : body_.played) {
    wave |= u32(anim) == Id("wave");
    bow |= u32(anim) == Id("bow");
    EXPECT_TRUE(u32(anim) == Id("wave") || u32(anim) == Id("bow")) << anim;
  }
  EXPECT_TRUE(wave && bow) << "both picked at random";
  // With repeat 0 the node does not finish by itself, so the plan is emptied by hand. The pool
  // must then be empty, which shows that the many plays shared one node and left none behind.
  ClearPlan();
  EXPECT_EQ(ActionMemPool::InUse(), 0);
}

TEST_F(ScriptActions, APlanWrittenAsAScriptRunsItsNodesInOrderAndRestarts) {
  Load(
      "function goal(npc) mov_creategoal(0, 1, plan) end\n"
      "function plan(npc) gen_setmood(mood_alert) gen_face(90) gen_wait(0.5) gen_face(0) gen_restartplan() end\n");
  Start("goal");
  std::vector<std::string> seen;
  for (int i = 0; i < 150; ++i) {
    Tick();
    const char* kind = dynamic_cast<GenFace*>(Current())         ? "face"
                       : dynamic_cast<ActionWait*>(Current())    ? "wait"
                       : dynamic_cast<ActionSetMood*>(Current()) ? "mood"
                                                                 : "other";
    // Just the changes are recorded, so a node that stays current for many ticks appears once. The
    // restart node shows up as "other".
    if (seen.empty() || seen.back() != kind) seen.emplace_back(kind);
  }
  EXPECT_EQ(body_.mood, 5);
  // Seven changes are one full round of four kinds and the first three of the next. The assertion
  // also keeps the copy of the first seven within the list.
  ASSERT_GE(seen.size(), 7u);
  const std::vector<std::string> start(seen.begin(), seen.begin() + 7);
  EXPECT_EQ(start, (std::vector<std::string>{"face", "wait", "face", "other", "face", "wait", "face"}))
      << "the mood is set and left in one update; the restart goes back to the head";
  // The five are the mood, the face, the wait, the second face and the restart. Had the restart
  // called the plan function again, there would be more after the first round.
  EXPECT_EQ(Nodes().size(), 5u) << "a restart builds nothing again";
}

// ---- A script's plan run over a map ----------------------------------------------

// Four sectors in a row along x, z 0..4; the NPC's goals run from a script and
// its body walks where it is steered.
class ScriptedPlanOnMap : public aimap::Stage {
 protected:
  // The map has to be streamed in before a sector can be looked up, and the script stage has to be
  // up before StartNpc registers the script functions. TearDown goes back in the opposite order.
  void SetUp() override {
    aimap::Stage::SetUp();
    ResetFakes();
    LayMap();
    // An assertion that fails in LayMap leaves only LayMap, so the failure is checked here before
    // anything is built on a map that is not there.
    if (HasFatalFailure()) return;
    MapCellMgr::SetStartCellID(0x10000);
    Step(2);
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.scripts = {256, 32, 256}}));
    npc_ = StartNpc(&body_);
    ASSERT_NE(npc_, nullptr);
  }
  void TearDown() override {
    StopNpc();
    FreePools();
    Stage_Down(STAGE_SCRIPTS, STAGE_SCRIPTS);
    ResetFakes();
    aimap::Stage::TearDown();
  }
  // Streams the map of cell 0x10000.
  virtual void LayMap() {
    AiMapBakeCell a = aimap::Cell(0x10000, {-5, -5, -20}, {40, 10, 40});
    for (u32 i = 0; i < 4; ++i) a.sectors.push_back(aimap::Square(4.0f * i, 0, 4.0f * i + 4, 4));
    // Portal i lies on the edge shared by sectors i and i + 1, so the four sectors are joined by
    // three portals, at x = 4, 8 and 12.
    for (u32 i = 0; i + 1 < 4; ++i)
      a.portals.push_back(aimap::Portal(i, i + 1, {4.0f * i + 4, 0, 0}, {4.0f * i + 4, 0, 4}));
    Start({a});
  }
  // One frame: the map, the goals, the heading, then the body runs 6 units a
  // second along its move direction.
  void Tick() {
    Step();
    AiNpcVariables& v = npc_->mVars;
    // The lookup works on a copy. The stored sector changes only when the test says no and leaves
    // a real sector in the copy; if it leaves none, the last known sector is kept.
    unsigned sector = v.mnSector;
    if (!MapArea_SectorTest(&body_.pos, &sector) && sector != MAPAREA_NO_SECTOR) v.mnSector = sector;
    Think(npc_, &body_);
    V_t by;
    // A move direction of length 1 gives 0.2 units a tick. The goals and the heading have already
    // run, so the body moves on this frame's steering and not on the last one's.
    V_Scale(&by, &body_.moveDir, 6.0f * kDt);
    V_Sum(&body_.pos, &body_.pos, &by);
  }

  AiNpc* npc_ = nullptr;
  FakeBody body_;
};

TEST_F(ScriptedPlanOnMap, SetsAPositionMovesWaitsFacesAndRestartsToEndWhereTheScriptSays) {
  const char* source =
      "function goal(npc) mov_creategoal(0, 1, plan) end\n"
      "function plan(npc) mov_setpos({x = 14, y = 0, z = 2}) mov_moveto(1.0, 0, 0.5) gen_wait(0.2) gen_face(90) "
      "gen_restartplan() end\n";
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "plans.ds"), 1);
  }
  body_.pos = {1, 0, 2};
  // The first sector is looked up by position, because Tick starts its test from the sector
  // already stored. The way leads from the first sector to the fourth, through all three portals.
  npc_->mVars.mnSector = MapArea_SectorFind(&body_.pos, nullptr, nullptr, 0);
  npc_->mGoals.Init(npc_, int(Id("goal")), 0);
  // Where the body stands and looks as each face completes, and how often the
  // plan came back round to it.
  int faces = 0;
  V_t at{};
  float angle = 0;
  bool facing = false;
  for (int i = 0; i < 600; ++i) {
    Tick();
    const bool now = dynamic_cast<GenFace*>(npc_->mGoals.mPlan.mpCurrent) != nullptr;
    // A face has completed when it was current in the last tick and no longer is. Each completion
    // overwrites the position and the angle, so the checks below see the latest round.
    if (facing && !now) ++faces, at = body_.pos, angle = body_.angle;
    facing = now;
  }
  EXPECT_GE(faces, 2) << "the restart runs the plan again";
  // The limit is the arrival distance that the script gives to mov_moveto.
  EXPECT_LT(std::hypot(at.x - 14, at.z - 2), 0.5f) << at.x << ", " << at.z;
  EXPECT_NEAR(angle, 90 * AiScriptActions::DEG_TO_RAD, 0.1f) << "a face completes within 0.1 of its heading";
}

// ---- The sample disc's guard on the range's map ------------------------------------

// The range's AI map and the guard's script, both read from the sample disc.
class GuardOnTheRange : public ScriptedPlanOnMap {
 protected:
  // Hands the stored record to the map stream as the data of the same cell that the base class
  // would bake, so the rest of the base SetUp works unchanged. A missing record fails here and
  // stops that SetUp.
  void LayMap() override {
    const std::string bytes = ReadSourceFile("disc/cities/range/range_ai.cell");
    const std::vector<u8> blob(bytes.begin(), bytes.end());
    ASSERT_FALSE(blob.empty()) << "the range's AI map record is missing";
    files[STREAM_TYPE_AIMAP][0x10000] = blob;
    StartBlobs();
  }
  void SetUp() override {
    ScriptedPlanOnMap::SetUp();
    if (HasFatalFailure()) return;
    // The guard's script also uses the functions on perceived entries, which StartNpc does not
    // register, so they are added before the script is loaded.
    AiWorldDbScript::SetupScriptFunctions();
    const std::string source = ReadSourceFile("disc/global/scripts/guard.ds");
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(source.data(), int(source.size()), "guard.ds"), 1);
  }
  // A frame, and the script calls the plan queued in it.
  void Frame() {
    Tick();
    OutputCapture quiet;
    DScriptMgr::ExecuteDelayedCalls();
  }
  // The script notes what it does as words in this global, which lets a test follow its progress
  // without looking into the plan. A global that is missing or holds no text reads as an empty
  // log.
  static std::string Log() {
    const VM::VarType* v = VM::GetVar(Id("guard_log"));
    const char* text = v ? VM::StringText(VM::ValueObject(v)) : nullptr;
    return text ? text : "";
  }
  // Distances are measured on the ground; the height is left out.
  static float Distance(V_t a, V_t b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

TEST_F(GuardOnTheRange, TheMapIsThreeWalkableSectorsInARowJoinedByTwoPortals) {
  const MapAreaData* area = MapCellMgr::GetCellArea(0x10000);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(u32(area->sectorCount), 3u);
  EXPECT_EQ(u32(area->portalCount), 2u);
  const struct {
    V_t at;
    unsigned sector;
  } kPlaces[] = {
      {{6, 0, 7.5f}, 0x10000},
      {{9, 0, 7.5f}, 0x10001},
      {{12, 0, 7.5f}, 0x10002},
      {{0, 0, 0}, MAPAREA_NO_SECTOR},
      {{3, 0, 10}, MAPAREA_NO_SECTOR},
      {{9, 0, 5}, MAPAREA_NO_SECTOR},
      {{14.5f, 0, 7.5f}, MAPAREA_NO_SECTOR},
  };
  // A sector's number is the cell's id plus its index in the cell, so the middle sector is
  // 0x10001. The last four places lie off the strip and must find none.
  for (const auto& p : kPlaces)
    EXPECT_EQ(MapArea_SectorFind(&p.at, nullptr, nullptr, 0), p.sector) << p.at.x << ", " << p.at.z;
}

TEST_F(GuardOnTheRange, PatrolsBetweenItsPostsBacksAwayFromANearLandingAndPatrolsAgain) {
  const V_t postA = {6, 0, 7.5f}, postB = {12, 0, 7.5f};
  body_.pos = {9, 0, 7.5f};
  npc_->mVars.mnSector = MapArea_SectorFind(&body_.pos, nullptr, nullptr, 0);
  npc_->mGoals.Init(npc_, int(Id("guard_goals")), int(Id("guard_init")));
  float nearA = 99, nearB = 99;
  // The guard gets at most a minute, 1800 frames, and the loop ends as soon as the log shows it at
  // A, then B, then A again.
  for (int i = 0; i < 60 * 30 && Log() != "A B A"; ++i) {
    Frame();
    nearA = std::min(nearA, Distance(body_.pos, postA));
    nearB = std::min(nearB, Distance(body_.pos, postB));
  }
  ASSERT_EQ(Log(), "A B A");
  EXPECT_LT(nearA, 2.0f);
  EXPECT_LT(nearB, 2.0f);

  // A shot lands 2.5 units off, on the side away from the strip's middle.
  const float away = body_.pos.x < 9 ? -1.0f : 1.0f;
  const V_t landing = {body_.pos.x + 2.5f * away, 0, body_.pos.z};
  AiWorldDbEntry* told = AiWorldDbEntry::Create(AIDB_EXPLOSION, 2.5f, 7, &landing);
  told->Lock();
  npc_->mWorldDb.DBEntryAddExternal(told);
  told->UnLock();
  // The test's own lock is already given back, so from here the entry is reached through the
  // guard's list, where it was added last, and not through the old pointer.
  AiWorldDbEntry* blast = npc_->mWorldDb.mpTail;
  ASSERT_NE(blast, nullptr);
  blast->mfGlobal = 1.0f;
  npc_->mGoals.Evaluate(false);  // the brain's goal period
  Frame();
  EXPECT_EQ(Log(), "A B A alert");
  bool faced = false;
  for (int i = 0; i < 2 * 30 && !faced; ++i) {
    Frame();
    // The face ends when another node becomes current. Two seconds are allowed, more than the half
    // turn it may need.
    faced = dynamic_cast<GenFace*>(npc_->mGoals.mPlan.mpCurrent) == nullptr;
  }
  ASSERT_TRUE(faced) << "the face toward the landing completes";
  // The landing has the same z as the guard, so the heading lies along x and its cosine is 1 or
  // -1, the same sign as away. The cosine also spares a choice between plus and minus pi.
  EXPECT_NEAR(std::cos(body_.angle), away, 0.01f) << "facing the landing";
  // Measured after the turn, so the gain of more than 3 units in the next two seconds comes from
  // backing away alone.
  const float before = Distance(body_.pos, landing);
  for (int i = 0; i < 2 * 30; ++i) Frame();
  EXPECT_GT(Distance(body_.pos, landing), before + 3.0f) << "backed away";

  // Forgotten, the shot brings no second reaction: the patrol comes back.
  blast->mfGlobal = 0.05f;
  // Waits up to ten seconds for the log to grow by any word. The check below then takes either
  // post, since which comes next is left open, but a second alert would fail it.
  for (int i = 0; i < 10 * 30 && Log().size() == std::string("A B A alert").size(); ++i) Frame();
  const std::string log = Log();
  EXPECT_TRUE(log == "A B A alert A" || log == "A B A alert B") << log;
}

}  // namespace aiscriptactions_test

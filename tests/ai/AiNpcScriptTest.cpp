// The "ai" script class on NPCs of fake bodies: headings, priorities, the
// class change, body state, removal and the script table after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/AiDesc.h"
#include "ai/AiNpc.h"
#include "ai/AiSpatialMgr.h"
#include "ai/AiVoManager.h"
#include "core/Crc32.h"
#include "platform/TriggerMgr.h"
#include "script/ScriptMgr.h"
#include "tests/ai/AiMapBuilder.h"
#include "tests/ai/AiRig.h"
#include "tests/ai/AiStage.h"
#include "tests/ai/FakeBodies.h"
#include "tests/ai/FakeVoSound.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/Stage.h"

namespace ainpcscript_test {

using namespace fakebodies;
using namespace scriptcalls;

// Scripts, methods, table keys and globals are looked up by the CRC-32 of their name. Some calls
// take the id as int, so callers cast it, which keeps the same 32 bits.
u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

// Gives the tests one NPC named "guard" on a fake body, with its script table held in self_ as a
// script would hold it. Methods are run either directly through Call or from a loaded script
// through Script.
class AiNpcScript : public AiStage {
 protected:
  void SetUp() override {
    AiStage::SetUp();
    AiServices_Set(&kFakeServices);
    OutputCapture quiet;
    m_ = AiSpatialMgr::Create();
    npc_ = AiSpatialMgr::AiAlloc(int(Id("guard")), 4);
    ASSERT_NE(npc_, nullptr);
    body_.pos = {4, 0, 4};
    // The body is assigned directly instead of being bound, so none of the binding's effects on
    // heading, turn rate or visibility have happened when a test starts.
    npc_->mpPerson = AsBody(&body_);
    npc_->mnPrio = 1;
    npc_->mnMode = 4;
    // Allocating does not put the NPC on the active list. The tests that run the manager's Update
    // need it there, or the NPC would be neither updated nor removed.
    m_->mpActive[m_->mnActive++] = npc_;
    self_ = Object(VM::TYPE_TABLE, npc_->GetTarnikTable());
  }
  // The order matters: the pools are checked while the manager still exists, the manager goes
  // before the NPC script class, and the services stay until then because the bodies are released
  // through them.
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      AiSpatialMgr::Destroy();
      AiNpc::DestroyTarnikClass();
    }
    // These globals record the last mission that was left and by whom. They outlive a test, so
    // they are cleared for the next one.
    gLeftName = 0;
    gLeftMission = nullptr;
    AiServices_Set(nullptr);
    AiStage::TearDown();
  }

  // The method's result; the script error it raised in error_.
  VM::VarType Call(const char* method, std::initializer_list<VM::VarType> args = {}) {
    const VM::VarType* fn = Method(npc_->GetTarnikTable(), Id(method));
    EXPECT_TRUE(fn && VM::IsFunction(fn)) << method;
    if (!fn) return {};
    // The NPC's table goes in as the first argument, just as a script's npc:method() call passes
    // it.
    std::vector<VM::VarType> all{self_};
    all.insert(all.end(), args.begin(), args.end());
    // The error text says nothing about which call raised it, so the error count is compared
    // before and after. If it did not move, error_ is empty.
    const unsigned before = VM::mnErrors;
    VM::VarType got{};
    // CallFunction is handed a braced list whose length is fixed where it is written, so each
    // argument count needs its own case. Self and up to four arguments are covered; more fails the
    // test.
    switch (all.size()) {
      case 1:
        got = CallFunction(fn, {all[0]});
        break;
      case 2:
        got = CallFunction(fn, {all[0], all[1]});
        break;
      case 3:
        got = CallFunction(fn, {all[0], all[1], all[2]});
        break;
      case 4:
        got = CallFunction(fn, {all[0], all[1], all[2], all[3]});
        break;
      case 5:
        got = CallFunction(fn, {all[0], all[1], all[2], all[3], all[4]});
        break;
      default:
        ADD_FAILURE() << "more arguments than the tests use";
    }
    error_ = VM::mnErrors != before ? std::string(VM::macError) : std::string();
    return got;
  }
  // Runs the statement from a script, through the call wrapper, with the
  // NPC's table as the global "npc"; what it printed.
  std::string Script(const std::string& statement) {
    VM::SetVarTable(Id("npc"), npc_->GetTarnikTable());
    const std::string source = "function npc_run()\n  " + statement + "\nend\n";
    OutputCapture out;
    if (DScriptMgr::LoadScript(source.data(), int(source.size()), "npcrun.ds") != 1) {
      ADD_FAILURE() << statement << ": " << out.Take();
      return {};
    }
    // A fault is said only the first time at its place, and each statement here sits at the same
    // place in the same file. Without forgetting, a second faulty statement could come back with
    // no text.
    DScriptMgr::ForgetFaultsSaid();
    DScriptMgr::Call(Id("npc_run"), 0, -1);
    DScriptMgr::UnloadScript("npcrun.ds", 1);
    return out.Take();
  }
  // Builds the table a script would write as { key = value } and hands it to changeclass. Keys
  // that are not listed are absent from the table, so a test sees the effect of just the ones it
  // names.
  VM::VarType ChangeClass(std::initializer_list<std::pair<const char*, VM::VarType>> keys) {
    VM::VMObject* t = VM::NewTable(nullptr);
    for (const auto& [k, v] : keys) VM::SetTableVar(t, Id(k), &v);
    return Call("changeclass", {Object(VM::TYPE_TABLE, t)});
  }

  AiSpatialMgr* m_ = nullptr;
  AiNpc* npc_ = nullptr;
  FakeBody body_;
  VM::VarType self_{};
  std::string error_;
};

TEST_F(AiNpcScript, HeadingsAreWrappedIntoHalfTurnsAndDifferTheShortWay) {
  // 190 degrees is past the half turn, so 360 is taken off and -170 is stored.
  Call("sethomeangle", {Num(190)});
  const VM::VarType home = Call("gethomeangle");
  EXPECT_FLOAT_EQ(VM::GetNumber(&home), -170);

  Call("sethomeangle", {Num(170)});
  // The body's angle is in radians while the script side speaks degrees, hence the factor pi /
  // 180. From home at 170 to the body at -170 the plain difference is -340; adding a full turn
  // gives the short way, 20.
  body_.angle = -170 * 0.0174532924f;
  const VM::VarType dif = Call("home2angledif");
  EXPECT_NEAR(VM::GetNumber(&dif), 20, 1e-3);

  // A boolean is neither a number nor a position table, the two forms this method takes.
  Call("sethomeangle", {Bool(true)});
  EXPECT_EQ(error_, "ERROR: no number or position table passed in!\n");
}

TEST_F(AiNpcScript, PriorityFromScriptKeepsTheGoalPeriodAndAClassChangeSetsIt) {
  // A period that priority 3 would not give: were setpriority to grade the NPC, it would read 100
  // afterwards. The fraction of 3.7 is cut off, not rounded.
  npc_->mnGoalPeriod = 1000;
  Call("setpriority", {Num(3.7f)});
  EXPECT_EQ(npc_->mnPrio, 3);
  EXPECT_EQ(npc_->mnGoalPeriod, 1000u);

  struct Case {
    float priority;
    u32 period;
  } cases[] = {{3, 100}, {4, 100}, {2, 500}, {1, 1000}};
  for (const Case& c : cases) {
    // Mode 1 is set first, so that the 4 found afterwards must have come from the class change.
    npc_->mnMode = 1;
    ChangeClass({{"priority", Num(c.priority)}});
    EXPECT_EQ(npc_->mnGoalPeriod, c.period) << c.priority;
    EXPECT_EQ(npc_->mnMode, 4) << "a class change grades the NPC by hand";
  }

  // The priority is kept in a byte: one past it is said, and the priority
  // stays as it was rather than wrapping.
  npc_->mnPrio = 2;
  // The values just past either end of a byte: cut to eight bits, 256 would become 0 and -1 would
  // become 255. Both ways of setting the priority have to leave the 2 in place.
  for (float past : {256.0f, -1.0f}) {
    Call("setpriority", {Num(past)});
    EXPECT_NE(error_.find("whole number from 0 to 255"), std::string::npos) << past << ": " << error_;
    EXPECT_EQ(npc_->mnPrio, 2) << past;
    ChangeClass({{"priority", Num(past)}});
    EXPECT_EQ(npc_->mnPrio, 2) << "changeclass " << past;
  }
}

// Writes an id as the error messages do: 0x and eight capital hex digits. That is ten characters
// and the terminator, which fits the buffer.
std::string HexId(const char* name) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", Ostvale::Crc32(name).GetValue());
  return hex;
}

TEST_F(AiNpcScript, ClassChangeReadsItsClassAndVisionMode) {
  struct Case {
    const char* name;
    VM::VarType mode;
    u8 vision;
    std::string error;
  } cases[] = {
      {"sphere", Ud(Id("mode_sphere")), AINPC_VISION_SPHERE, ""},
      {"simplified", Ud(Id("mode_simplified")), AINPC_VISION_SIMPLIFIED, ""},
      {"unknown", Ud(Id("mode_other")), AINPC_VISION_NORMAL,
       "Mission::DAiCreateTable - Error, table.visionmode unrecognized mode! (" + HexId("mode_other") +
           " is none of 'mode_normal', 'mode_simplified' and 'mode_sphere'; the vision is normal)"},
      {"not userdata", Num(1), AINPC_VISION_NORMAL,
       "Mission::DAiCreateTable - Error, table.visionmode must be a userdata / crc32"},
  };
  for (const Case& c : cases) {
    // Each case starts from normal vision, so sphere and simplified must have been set by the
    // call. The two refused modes end on normal, each with its own message.
    npc_->mnVisionMode = AINPC_VISION_NORMAL;
    ChangeClass({{"visionmode", c.mode}});
    EXPECT_EQ(npc_->mnVisionMode, c.vision) << c.name;
    EXPECT_EQ(error_, c.error) << c.name;
  }

  // No descriptor registry here: an id that names no record gives the
  // defaults record, whose goal ids and factions are 0 and range 50, and
  // both go to the goals and the listener at once.
  TriggerListener listener{};
  // Filters, radius, commit flag and goal ids all start at values the defaults record does not
  // give. The zeros and the 50 found below therefore can only come from the class change.
  for (auto& f : listener.filter) f = {0x40, 0x40};
  listener.radius = 5;
  npc_->mWorldDb.mpListener = &listener;
  npc_->mWorldDb.mnFlags = AiWorldDb::FLAG_COMMIT_FILTERS;
  npc_->mGoals.Init(npc_, int(Id("patrol")), int(Id("patrolinit")));
  ChangeClass({{"aiclass", Ud(Id("nosuchclass"))}});
  // The listener is a local and the NPC lives on into the teardown, so it is unhooked before it
  // goes out of scope.
  npc_->mWorldDb.mpListener = nullptr;
  ASSERT_EQ(npc_->mVars.mpAiClass, AiClassDesc_Defaults());
  EXPECT_EQ(npc_->mGoals.mnGoalFunction, 0u);
  EXPECT_EQ(npc_->mGoals.mnInitFunction, 0u);
  for (const auto& f : listener.filter) {
    EXPECT_EQ(f.wanted, 0u);
    EXPECT_EQ(f.live, 0u) << "live at once, not at the next update";
  }
  EXPECT_EQ(listener.radius, 50);
  // The pending commit set above is used up: the class change commits its filters itself, which is
  // why the live masks are already 0.
  EXPECT_EQ(npc_->mWorldDb.mnFlags, 0);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", Id("nosuchclass"));
  // Falling back to the defaults is not silent: the message carries the id that named no record.
  EXPECT_NE(error_.find(id), std::string::npos) << error_;
}

TEST_F(AiNpcScript, AlertAndPersonNeedABody) {
  // State 10 alone counts as alert; its neighbour 9 and the idle 0 do not.
  for (int state : {10, 9, 0}) {
    body_.state = state;
    const VM::VarType alert = Call("isalert");
    EXPECT_EQ(VM::GetAsBool(&alert), state == 10) << state;
  }

  // Without a body each of these methods gives nil and the same message, so a script can tell a
  // missing body from an answer of false or 0.
  npc_->mpPerson = nullptr;
  for (const char* method : {"isalert", "person", "position", "angle"}) {
    const VM::VarType got = Call(method);
    EXPECT_EQ(got.type, VM::TYPE_NIL) << method;
    EXPECT_EQ(error_, "ERROR: Ai doesn't have a person\n") << method;
  }
  npc_->mpPerson = AsBody(&body_);
}

// Removal has two steps. The script call takes the NPC out of its mission at once, but the NPC
// itself stays active until the manager has seen it off screen for more than 2 s.
TEST_F(AiNpcScript, RemoveLeavesTheMissionAtOnceAndTheNpcWhenLongUnseen) {
  Mission* mission = reinterpret_cast<Mission*>(&body_);  // only compared
  npc_->mpMission = mission;
  Call("remove");
  EXPECT_EQ(gLeftMission, mission);
  EXPECT_EQ(gLeftName, int(Id("guard")));
  EXPECT_EQ(npc_->mpMission, nullptr);

  body_.offScreen = true;
  {
    OutputCapture quiet;
    // 1.5 s is under the limit; the next update brings the total to 2.5 s and the NPC goes.
    AiSpatialMgr::Update(1.5f);
  }
  EXPECT_EQ(m_->mnActive, 1) << "stays until 2 s off screen";
  {
    OutputCapture quiet;
    AiSpatialMgr::Update(1.0f);
  }
  EXPECT_EQ(m_->mnActive, 0);

  // The script table held by the test is dead now: every method does nothing.
  EXPECT_EQ(TarnikObject::GetThis(&self_, int(AiNpc::TYPE_ID)), nullptr);
}

TEST_F(AiNpcScript, VoiceLinesPlayWithTheNpcsLookupAtItsPositionAndFlush) {
  // The fake sound and its operations are installed before the manager is created, and are taken
  // away again only after it is destroyed.
  fakevo::FakeSound sound;
  fakevo::gSound = &sound;
  AiVoManager::SetSoundOps(&fakevo::kFakeOps);
  AiVoManager::Create();
  // The lookup turns a line's id into the number of a sound, so 7 and 8 in the lists below stand
  // for "hello" and "again".
  fakevo::gLines = {{Id("hello"), 7}, {Id("again"), 8}};
  const VM::VarType lookup = Object(VM::TYPE_FUNCTION, VM::NewFunction(Id("lookup"), 2, fakevo::Lookup, nullptr));
  // The lookup reaches the NPC through a class change, the same way a script sets it.
  ChangeClass({{"volookup", lookup}});

  Call("playvo", {Ud(Id("hello"))});
  Call("queuevo", {Ud(Id("again"))});
  EXPECT_EQ(sound.started, std::vector<int>{7});
  // The voice manager is asked by position: the line is found under the NPC's own position
  // pointer.
  EXPECT_EQ(AiVoManager::IsVoPlaying(npc_->GetPosition()), true);
  Call("flushvo");
  EXPECT_EQ(sound.stopped, std::vector<int>{7});
  // The flush has to do two things: stop sound 7 and empty the queue. This update gives the queued
  // line its chance to start, and 8 must not appear.
  AiVoManager::Update(0.1f);
  EXPECT_EQ(sound.started, std::vector<int>{7}) << "the queued line went with the flush";

  AiVoManager::Destroy();
  AiVoManager::SetSoundOps(nullptr);
  fakevo::gSound = nullptr;
}

}  // namespace ainpcscript_test

namespace ainpcbrain_test {

using namespace fakebodies;
using namespace scriptcalls;
using ainpcscript_test::Id;

// Runs the brain directly with the NPC's Update instead of going through the manager, so removal
// and freezing by distance do not interfere.
class AiNpcBrain : public ainpcscript_test::AiNpcScript {
 protected:
  void Frame(float dt) {
    OutputCapture quiet;
    // The clock counts whole milliseconds. Adding 0.5 before the cast rounds to the nearest one,
    // so a product a hair under 10 still counts as 10.
    npc_->mnClock += u32(dt * 1000 + 0.5f);
    npc_->Update(0, dt);
  }
};

TEST_F(AiNpcBrain, AFreshNpcEvaluatesAtOnceThenEveryGoalPeriod) {
  npc_->mnClock = 5000;
  // SetPrio, unlike the script's setpriority, also sets the goal period: 100 ms for priority 3.
  npc_->SetPrio(3);
  npc_->mnAiFlags |= AINPC_FORCE_UPDATE;
  Frame(0.01f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5010u) << "forced at the first update";
  EXPECT_FALSE(npc_->mnAiFlags & AINPC_FORCE_UPDATE);
  // The clock reads 5060, 50 ms after the last evaluation. The next frame makes it 5110, exactly
  // one period later, and that is enough to evaluate again.
  Frame(0.05f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5010u);
  Frame(0.05f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5110u) << "100 ms later";

  npc_->mVars.mnSteerFlags |= AISTEER_HOLD_GOALS;
  // The clock moves on to 5310 and the evaluation is overdue, but the hold flag keeps it back. The
  // inactive case below does the same at 5510.
  Frame(0.2f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5110u) << "held back";
  npc_->mVars.mnSteerFlags = 0;
  npc_->mnActive = 0;
  Frame(0.2f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5110u) << "inactive";
  npc_->mnActive = 1;

  // Priority 0 gets the same 100 ms period as 3 and 4, not a longer one than priority 1.
  npc_->SetPrio(0);
  EXPECT_EQ(npc_->mnGoalPeriod, 100u);
}

TEST_F(AiNpcBrain, ADyingBodyCallsBackOnceAndFadesAtTheClassRate) {
  // The callback counts its own runs, so a death reported twice would show as 2.
  const char* kScript = "function died(ai) deaths = deaths + 1 end\n";
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "death.ds"), 1);
  }
  const VM::VarType zero = Num(0);
  // The script adds to this global, so it has to be a number before the first call.
  VM::SetVar(Id("deaths"), &zero);
  const VM::VarType* died = VM::GetVar(Id("died"));
  ASSERT_TRUE(died && VM::IsFunction(died));
  Call("setdeathcb", {*died});
  AiClassDesc cls = *AiClassDesc_Defaults();
  // Despite its name, fadeTime works as a rate here: 2 takes off 2 * 0.1 = 0.2 of alpha in each
  // frame of 0.1 s.
  cls.fadeTime = 2;
  npc_->mVars.mpAiClass = &cls;

  body_.dead = true;
  for (int i = 0; i < 3; ++i) {
    Frame(0.1f);
    OutputCapture quiet;
    // The death callback goes through the delayed calls, so these are run after each frame. That
    // also lets a callback wrongly queued by a later frame be counted.
    DScriptMgr::ExecuteDelayedCalls();
  }
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Id("deaths"))), 1);
  // Three frames have run and the first only starts the fade, so two of them count: 1 - 2 * 0.2 =
  // 0.6.
  EXPECT_NEAR(body_.alpha, 1 - 2 * 0.2f, 1e-5) << "the first frame only starts the fade";
  // Alpha is at 0.6 and falls by 0.2 a frame, so ten more frames are far more than it needs. It
  // must stop at exactly 0 and not run below.
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_EQ(body_.alpha, 0);
  EXPECT_FALSE(npc_->mnAiFlags & AINPC_FADING) << "the fade ends at its target";
}

TEST_F(AiNpcBrain, CutsceneModeKeepsTheBodyThawedAndLeavingItRehomes) {
  const V_t mark{10, 0, 2};
  // Entering puts the body on the mark at once and gives it over to the cutscene.
  npc_->EnterCutsceneMode(&mark, 1.0f, 1);
  EXPECT_TRUE(body_.cutscene);
  EXPECT_EQ(body_.pos.x, 10);
  body_.moveDir = {1, 0, 0};
  // Freezing now must not stop the body, which the cutscene is moving, yet the NPC's own movement
  // direction is cleared so that it does not walk on by itself.
  npc_->Freeze();
  EXPECT_FALSE(body_.frozen) << "the cutscene animates it";
  EXPECT_EQ(body_.moveDir.x, 0) << "but its steering stops";

  struct Case {
    u32 headingOverride;
    f32 targetAfter;
  } cases[] = {{0, 0.5f}, {1, -2.0f}};
  // Leaving makes the given position and heading the NPC's new home in both cases. The target
  // heading follows to 0.5 only without the override; with it, the -2.0 set before entering stays.
  for (const Case& c : cases) {
    npc_->mVars.mnHeadingOverride = c.headingOverride;
    npc_->mVars.mfTargetHeading = -2.0f;
    const V_t back{3, 0, 3};
    npc_->EnterCutsceneMode(&mark, 0, 0);
    npc_->ExitCutsceneMode(&back, 0.5f, 1);
    EXPECT_FALSE(body_.cutscene);
    EXPECT_EQ(npc_->mVars.mfTargetHeading, c.targetAfter) << c.headingOverride;
    EXPECT_EQ(npc_->mVars.mfHomeHeading, 0.5f);
    EXPECT_EQ(npc_->mVars.mvHomePos.x, 3);
    EXPECT_TRUE(npc_->mnAiFlags & AINPC_FORCE_UPDATE);
    EXPECT_FALSE(npc_->mnAiFlags & AINPC_CUTSCENE_MODE);
  }
  // The same call that left the body thawed during the cutscene freezes it now, since leaving
  // cleared the cutscene flag.
  npc_->Freeze();
  EXPECT_TRUE(body_.frozen);
  npc_->UnFreeze();
  EXPECT_FALSE(body_.frozen);
}

}  // namespace ainpcbrain_test

namespace ainpcbody_script_test {

using namespace fakebodies;
using namespace scriptcalls;
using ainpcscript_test::Id;

// The same NPC and fake body, with helpers for string and position arguments and for methods that
// report more than one error.
class AiNpcBodyCalls : public ainpcscript_test::AiNpcScript {
 protected:
  // The string object is created with room for the terminator, which is copied along with the
  // text.
  static VM::VarType Text(const char* text) {
    VM::VMObject* o = VM::NewString(int(std::strlen(text) + 1));
    std::memcpy(o->text, text, std::strlen(text) + 1);
    return Object(VM::TYPE_STRING, o);
  }
  // The angle is given in degrees, as scripts write it; the method that reads the table turns it
  // into radians.
  static VM::VarType Place(V_t at, float degrees) {
    return Object(VM::TYPE_TABLE, DScriptMgr::PosAngle2Table(&at, degrees));
  }
  // Everything the method printed, every error of it in order.
  std::string Printed(const char* method, std::initializer_list<VM::VarType> args) {
    const VM::VarType* fn = Method(npc_->GetTarnikTable(), Id(method));
    if (!fn) return "no method";
    // The arguments lie at the bottom of the stack from slot 0, with the NPC first. The result
    // goes to slot 100, well clear of them.
    const int kResult = 100;
    int n = 0;
    VM::maFullStack[n++] = self_;
    for (const VM::VarType& a : args) VM::maFullStack[n++] = a;
    OutputCapture out;
    // The function is called straight through the script manager and its output is captured,
    // because error_ keeps just the text of the last error.
    DScriptMgr::Call(VM::GetFunction(fn), n, kResult);
    return out.Take();
  }

  // A second NPC's body: the teardown releases it.
  FakeBody otherBody_;
};

TEST_F(AiNpcBodyCalls, FactionsChangeTheWantedFiltersForTheNextPerceptionUpdate) {
  const u32 names = u32(TriggerMgr::ParseCollisionFilterStr("person|explosion"));
  // If the names gave no bits, the two text cases below would compare equal without proving
  // anything.
  ASSERT_NE(names, 0u);
  TriggerListener listener{};
  npc_->mWorldDb.mpListener = &listener;
  struct Case {
    const char* method;
    VM::VarType mask;
    int filter;
    u32 before, after;
  } cases[] = {
      {"addfactionfriends", Ud(0x5), AiWorldDb::FILTER_FRIENDS, 0x2, 0x7},
      {"addfactionenemies", Num(4), AiWorldDb::FILTER_ENEMIES, 0x1, 0x5},
      {"addfactionneutral", Text("person|explosion"), AiWorldDb::FILTER_NEUTRAL, 0x100, 0x100 | names},
      {"remfactionfriends", Ud(0x3), AiWorldDb::FILTER_FRIENDS, 0x7, 0x4},
      {"remfactionenemies", Num(1), AiWorldDb::FILTER_ENEMIES, 0x5, 0x4},
      {"remfactionneutral", Text("person|explosion"), AiWorldDb::FILTER_NEUTRAL, 0x100 | names, 0x100},
  };
  // A mask may be a userdata, a number or a string of names. Adding sets bits, 0x2 with 0x5 gives
  // 0x7; removing clears them, 0x7 without 0x3 leaves 0x4.
  for (const Case& c : cases) {
    for (auto& f : listener.filter) f = {0x40, 0x40};
    // Wanted and live start equal, so a change to one alone is visible. The calls touch wanted and
    // raise the commit flag; the live mask follows at the next perception update.
    listener.filter[c.filter] = {c.before, c.before};
    npc_->mWorldDb.mnFlags = 0;
    Call(c.method, {c.mask});
    EXPECT_EQ(listener.filter[c.filter].wanted, c.after) << c.method;
    EXPECT_EQ(listener.filter[c.filter].live, c.before) << c.method << ": live at the next update only";
    EXPECT_EQ(npc_->mWorldDb.mnFlags, AiWorldDb::FLAG_COMMIT_FILTERS) << c.method;
    for (int other = 0; other < TRIGGER_LISTENER_FILTERS; ++other)
      EXPECT_TRUE(other == c.filter || listener.filter[other].wanted == 0x40u) << c.method << " touched " << other;
  }

  // Without a listener there are no filters to write, and the commit flag must stay clear too.
  npc_->mWorldDb.mpListener = nullptr;
  npc_->mWorldDb.mnFlags = 0;
  Call("addfactionenemies", {Ud(0x8)});
  EXPECT_EQ(npc_->mWorldDb.mnFlags, 0) << "no listener, nothing to apply";
}

TEST_F(AiNpcBodyCalls, ForcedRayCastHandsTheGroundToTheBodyUnlessNeverPhysical) {
  struct Case {
    const char* name;
    VM::VarType on;
    u32 extraFlags;
    bool forced;
  } cases[] = {
      {"true", Bool(true), 0, true},
      {"false", Bool(false), 0, false},
      {"not a boolean", Num(1), 0, false},
      {"never physical", Bool(true), AINPC_NEVER_PHYSICAL, false},
  };
  for (const Case& c : cases) {
    // Each case starts from the opposite of what it expects, in the NPC's flag and in the body
    // alike, so a call that did nothing would fail.
    npc_->mnAiFlags = c.extraFlags | (c.forced ? 0u : u32(AINPC_FORCE_RAYCAST));
    body_.forceRaycast = !c.forced;
    Call("setforceraycast", {c.on});
    EXPECT_EQ(body_.forceRaycast, c.forced) << c.name;
    const VM::VarType is = Call("isforceraycast");
    EXPECT_EQ(VM::GetAsBool(&is), c.forced) << c.name;
    // The other flags have to come through unchanged. In the last case the never-physical flag
    // turns a request for true into false.
    EXPECT_EQ(npc_->mnAiFlags & ~u32(AINPC_FORCE_RAYCAST), c.extraFlags) << c.name;
  }
}

TEST_F(AiNpcBodyCalls, AForcedMoodHoldsUntilReleased) {
  // The fraction is cut off, so 2.9 gives mood 2.
  Call("setmood", {Num(2.9f)});
  EXPECT_EQ(body_.mood, 2);
  Call("forcemood", {Num(5)});
  EXPECT_EQ(body_.mood, 5);
  EXPECT_TRUE(npc_->mnAiFlags & AINPC_MOOD_FORCED);
  // While the mood is forced, setmood has no effect and is not remembered either: after the
  // release the body still shows 5 until the next setmood.
  Call("setmood", {Num(1)});
  EXPECT_EQ(body_.mood, 5) << "forced";
  // forcemood takes two kinds of value: a number sets the mood and holds it, false lets go of it.
  Call("forcemood", {Bool(false)});
  EXPECT_FALSE(npc_->mnAiFlags & AINPC_MOOD_FORCED);
  EXPECT_EQ(body_.mood, 5) << "released, not changed";
  Call("setmood", {Num(1)});
  EXPECT_EQ(body_.mood, 1);
}

TEST_F(AiNpcBodyCalls, ZonesAndTheBodysOwnVoiceLookup) {
  body_.zone = int(Id("pool"));
  // The zone is compared by id: the body stands in "pool", so asking for "roof" answers false.
  for (u32 zone : {Id("pool"), Id("roof")}) {
    const VM::VarType in = Call("inzone", {Ud(zone)});
    EXPECT_EQ(VM::GetAsBool(&in), zone == Id("pool"));
  }

  // The function has no native code behind it. It is never called here; only its address is
  // compared.
  const VM::VarType lookup = Object(VM::TYPE_FUNCTION, VM::NewFunction(Id("bodylines"), 2, nullptr, nullptr));
  Call("changevolookuptable", {lookup});
  EXPECT_EQ(body_.voLookup, VM::GetFunction(&lookup));
  EXPECT_EQ(npc_->mVars.mpVoLookup, nullptr) << "the NPC keeps its own";
  // A value that is no function clears the body's lookup.
  Call("changevolookuptable", {Num(0)});
  EXPECT_EQ(body_.voLookup, nullptr);
}

// From a script, through the call wrapper: a value the class reads for truth,
// takes as raw bits or as "anything else" runs the method, none refused.
TEST_F(AiNpcBodyCalls, ValuesReadForTruthOrAsGivenRunFromAScript) {
  // Loaded first, so that the name died is a function when the setdeathcb statements below refer
  // to it.
  const char* kScript = "function died() end\n";
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "died.ds"), 1);
  }
  // Anything but true clears the flag, also a call that hands nothing.
  for (const char* value : {"0", "nil", "", "false", "1", "{}"}) {
    SCOPED_TRACE(value);
    // The flag is set anew for each value and checked, so that clearing it is the work of the
    // second statement.
    EXPECT_EQ(Script("npc:setignoreavoidance(true)"), "");
    ASSERT_TRUE(npc_->mVars.mnSteerFlags & AISTEER_IGNORE_AVOIDANCE);
    EXPECT_EQ(Script(std::string("npc:setignoreavoidance(") + value + ")"), "");
    EXPECT_FALSE(npc_->mVars.mnSteerFlags & AISTEER_IGNORE_AVOIDANCE);
  }

  TriggerListener listener{};
  npc_->mWorldDb.mpListener = &listener;
  listener.filter[AiWorldDb::FILTER_FRIENDS] = {0x2, 0x2};
  // The bit is added to what was there: 0x2 with 1 gives 0x3.
  EXPECT_EQ(Script("npc:addfactionfriends(true)"), "");
  EXPECT_EQ(listener.filter[AiWorldDb::FILTER_FRIENDS].wanted, 0x3u) << "true is the raw bit 1";
  npc_->mWorldDb.mpListener = nullptr;

  // Handing false and handing nothing at all both release the mood; the death callback below is
  // cleared by the same two forms.
  for (const char* release : {"npc:forcemood(false)", "npc:forcemood()"}) {
    EXPECT_EQ(Script("npc:forcemood(5)"), "");
    ASSERT_TRUE(npc_->mnAiFlags & AINPC_MOOD_FORCED);
    EXPECT_EQ(Script(release), "");
    EXPECT_FALSE(npc_->mnAiFlags & AINPC_MOOD_FORCED) << release;
  }

  for (const char* clear : {"npc:setdeathcb(false)", "npc:setdeathcb()"}) {
    EXPECT_EQ(Script("npc:setdeathcb(died)"), "");
    ASSERT_NE(npc_->mVars.mpDeathCB, nullptr);
    EXPECT_EQ(Script(clear), "");
    EXPECT_EQ(npc_->mVars.mpDeathCB, nullptr) << clear;
  }

  // The methods' own words for what they cannot use, not the check's.
  EXPECT_NE(Script("npc:sethomeangle()").find("ERROR: no number or position table passed in!"), std::string::npos);
  EXPECT_NE(Script("npc:beam(3)").find("ERROR: Syntax is ai:beam(position)"), std::string::npos);
  EXPECT_NE(Script("npc:attach()").find("*** DAttach - Error, syntax is ai:attach('object_name') ***"),
            std::string::npos);
}

TEST_F(AiNpcBodyCalls, BodyCallsWithoutABodyReportIt) {
  npc_->mpPerson = nullptr;
  struct Case {
    const char* method;
    VM::VarType arg;
  } cases[] = {
      {"inzone", Ud(Id("pool"))},
      {"setmood", Num(1)},
      {"forcemood", Num(1)},
      {"beam", Place({1, 0, 1}, 0)},
  };
  for (const Case& c : cases) {
    const VM::VarType got = Call(c.method, {c.arg});
    EXPECT_EQ(got.type, VM::TYPE_NIL) << c.method;
    EXPECT_EQ(error_, "ERROR: Ai doesn't have a person\n") << c.method;
  }
  // The failed forcemood must not leave its flag behind, or a body given later would refuse
  // setmood.
  EXPECT_FALSE(npc_->mnAiFlags & AINPC_MOOD_FORCED);
  // This one is different: without a body it answers false instead of nil, since nobody can take a
  // missing body for an enemy.
  const VM::VarType enemies = Call("checkareaforenemies", {Num(50)});
  EXPECT_FALSE(VM::GetAsBool(&enemies));
  npc_->mpPerson = AsBody(&body_);
}

TEST_F(AiNpcBodyCalls, BeamMovesTheBodyAndGroundsItFlatAtHomeOffTheMap) {
  // The home's height of 2 is what the ground plane has to take. The sector 7 and the sideways
  // normal are deliberately wrong, so that a beam which left them alone would show.
  npc_->mVars.mvHomePos = {0, 2, 0};
  npc_->mVars.mnSector = 7;
  npc_->mVars.mvGroundNormal = {1, 0, 0};
  Call("beam", {Place({10, 1, 3}, 90)});
  EXPECT_EQ(error_, "");
  EXPECT_EQ(body_.pos.x, 10);
  EXPECT_EQ(body_.pos.z, 3);
  // 90 degrees from the script is a quarter turn, pi / 2, in the body's radians.
  EXPECT_NEAR(body_.angle, 1.5707964f, 1e-6);
  EXPECT_EQ(npc_->mVars.mnSector, AiNpcVariables::NO_SECTOR);
  EXPECT_EQ(npc_->mVars.mvGroundNormal.y, 1);
  EXPECT_EQ(npc_->mVars.mvGroundNormal.x, 0);
  EXPECT_EQ(npc_->mVars.mfGroundD, 2) << "through the home position";

  // A number is no position, so the call reports its syntax and the body stays where the first
  // beam put it.
  Call("beam", {Num(3)});
  EXPECT_EQ(error_, "ERROR: Syntax is ai:beam(position)\n");
  EXPECT_EQ(body_.pos.x, 10);
}

// The question is asked the other way round: not whom this NPC hates, but whether an NPC nearby
// has this body's group in its enemy mask. The guard's mask decides, not the asker's.
TEST_F(AiNpcBodyCalls, CheckAreaForEnemiesAsksWhoTakesTheBodysGroupForAnEnemy) {
  FakeBody& guardBody = otherBody_;
  guardBody.pos = {6, 0, 4};
  AiNpc* guard = AiSpatialMgr::AiAlloc(int(Id("guard2")), 4);
  ASSERT_NE(guard, nullptr);
  guard->mpPerson = AsBody(&guardBody);
  guard->mnPrio = 1;
  guard->mnMode = 4;
  guard->mnEnemyMask = 0x4;
  m_->mpActive[m_->mnActive++] = guard;
  {
    OutputCapture quiet;
    AiSpatialMgr::Update(0.01f);
  }
  struct Case {
    u32 group;
    float radius;
    bool enemies;
  } cases[] = {{0x4, 2, true}, {0x8, 2, false}, {0x4, 1, false}, {0x6, 2, true}};
  // The guard stands 2 units away, so radius 2 reaches it and radius 1 does not. Group 0x6 shares
  // only the bit 0x4 with the guard's mask, and one shared bit is enough.
  for (const Case& c : cases) {
    body_.group = c.group;
    const VM::VarType got = Call("checkareaforenemies", {Num(c.radius)});
    EXPECT_EQ(VM::GetAsBool(&got), c.enemies) << "group " << c.group << " radius " << c.radius;
  }
}

// The radius a script hands is a distance, and the cells it reaches are a
// whole number made of it: one no integer holds (infinite, NaN, past the
// range) is said at the script's place and the call gives nil, whatever the
// NPC; the NPC's body without, as with, one.
TEST_F(AiNpcBodyCalls, CheckAreaForEnemiesSaysARadiusNoIntegerHoldsAtTheScriptsPlace) {
  const char kScript[] =
      "function area(ai, r) return ai:checkareaforenemies(r) end\n"
      "function area_far() ai_self:checkareaforenemies(far) end\n";
  // The array's size includes the terminator, which is not part of the script.
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(sizeof kScript - 1), "area.ds"), 1);
  const struct {
    float radius;
    const char* said;  // how the message shows it
  } cases[] = {{__builtin_inff(), "inf"}, {-__builtin_inff(), "-inf"}, {__builtin_nanf(""), "nan"},
               {1e11f, "1e+11"},          {-99999999999.0f, "-1e+11"}, {2147483648.0f, "2.14748e+09"}};
  // The radius is checked before the body is looked at, so the same text must come with and
  // without one. The last value, 2147483648, is one past the largest int.
  for (bool person : {true, false}) {
    npc_->mpPerson = person ? AsBody(&body_) : nullptr;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.said) + (person ? "" : ", no person"));
      std::string error;
      const VM::VarType got = scriptcalls::Call(Id("area"), {self_, Num(c.radius)}, &error);
      EXPECT_EQ(got.type, VM::TYPE_NIL);
      EXPECT_EQ(error, std::string("ai:checkareaforenemies is handed ") + c.said +
                           " as argument 1 where it takes a whole number from -2147483648 to 2147483647");
    }
  }
  // Said at the script's place, the first time there.
  VM::SetVar(Id("ai_self"), &self_);
  const VM::VarType far = Num(-1e11f);
  VM::SetVar(Id("far"), &far);
  {
    OutputCapture out;
    DScriptMgr::Call(Id("area_far"), 0, VM::GetSafeStackIndex());
    const std::string said = out.Take();
    EXPECT_NE(said.find("area.ds:2: in function 'area_far': ai:checkareaforenemies is handed -1e+11"),
              std::string::npos)
        << said;
  }
  // The body is put back before the good call, which has to run the search itself and give a
  // boolean, not nil.
  npc_->mpPerson = AsBody(&body_);
  std::string error;
  const VM::VarType got = scriptcalls::Call(Id("area"), {self_, Num(2.5f)}, &error);
  EXPECT_EQ(error, "") << "a radius with a fraction is a distance";
  EXPECT_EQ(got.type, VM::TYPE_BOOL);
}

// The first id is the goal function and the second the one that initializes it. The goal manager
// also needs its NPC, which the call hands it along with the ids.
TEST_F(AiNpcBodyCalls, ChangeGoalGivesTheGoalManagerItsIds) {
  Call("changegoal", {Ud(Id("patrol")), Ud(Id("patrolinit"))});
  EXPECT_EQ(npc_->mGoals.mnGoalFunction, Id("patrol"));
  EXPECT_EQ(npc_->mGoals.mnInitFunction, Id("patrolinit"));
  EXPECT_EQ(npc_->mGoals.mpNpc, npc_);
}

TEST_F(AiNpcBodyCalls, ClassChangeGivesTheBodyItsPersonAndAnimationTable) {
  // The replacement services are plain function pointers, so their lambdas can capture nothing and
  // write to statics instead. Statics keep their values between runs, hence the explicit zeros.
  static u32 person;
  static int animTable;
  person = 0;
  animTable = 0;
  // A copy of the fake services with two entries replaced. It is a local, so the shared set has to
  // be back in place before the test ends.
  AiServices s = kFakeServices;
  s.changeDesc = [](PersonSim*, u32 id) { person = id; };
  s.changeAnimTable = [](PersonSim*, int table) { animTable = table; };
  AiServices_Set(&s);
  error_.clear();
  ChangeClass({{"person", Ud(Id("heavy"))}, {"animtable", Ud(Id("heavyanims"))}});
  EXPECT_EQ(person, Id("heavy"));
  EXPECT_EQ(animTable, int(Id("heavyanims"))) << "handed on as before";
  char said[160];
  std::snprintf(said, sizeof said,
                "ai:changeclass - no animation table 0x%08X is in a descriptor file read; the body moves by none\n",
                Id("heavyanims"));
  EXPECT_EQ(error_, said) << "a table no descriptor holds is said";

  person = 0;
  // A number under "person" is not taken as an id, although the priority in the same table is a
  // number.
  ChangeClass({{"person", Num(3)}, {"priority", Num(2)}});
  EXPECT_EQ(person, 0u) << "only a userdata names a record";
  npc_->mpPerson = nullptr;
  ChangeClass({{"person", Ud(Id("heavy"))}});
  EXPECT_EQ(person, 0u) << "no body, nothing to change";
  npc_->mpPerson = AsBody(&body_);
  AiServices_Set(&kFakeServices);
}

// Each check prints and the call goes on to the next, so one call can give three texts: the object
// that was not found, then the two flags that are no booleans. Printed is used because error_
// would show just the last.
TEST_F(AiNpcBodyCalls, AttachReportsItsFourTextsInOrder) {
  char name[64];
  std::snprintf(name, sizeof name, "0x%08X", Id("crate"));
  EXPECT_EQ(Printed("attach", {Num(1)}), "*** DAttach - Error, syntax is ai:attach('object_name') ***\n");
  EXPECT_EQ(Printed("attach", {Ud(Id("crate")), Num(1), Num(2)}),
            "*** DAttach - Error, Object " + std::string(name) +
                " not found. If this is a marker, make sure you assigned root|marker or other components to it.\n"
                "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n"
                "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***\n");
  EXPECT_EQ(body_.attachedTo, nullptr) << "no container, no attach";
}

// The same calls on a real body, through the game's answers.
class AiNpcRealBody : public AiRig {
 protected:
  VM::VarType CallOn(AiNpc* npc, const char* method, std::initializer_list<VM::VarType> args) {
    const VM::VarType* fn = Method(npc->GetTarnikTable(), Id(method));
    EXPECT_TRUE(fn && VM::IsFunction(fn)) << method;
    if (!fn) return {};
    const VM::VarType self = Object(VM::TYPE_TABLE, npc->GetTarnikTable());
    std::vector<VM::VarType> all{self};
    all.insert(all.end(), args.begin(), args.end());
    // Handles what these tests use: no argument, one or four. Any other count falls to the default
    // and runs with the NPC alone, so a new call with two arguments needs its own case.
    switch (all.size()) {
      case 2:
        return CallFunction(fn, {all[0], all[1]});
      case 5:
        return CallFunction(fn, {all[0], all[1], all[2], all[3], all[4]});
      default:
        return CallFunction(fn, {all[0]});
    }
  }
};

TEST_F(AiNpcRealBody, AttachRidesTheNamedContainerAndTheBodyTakesTheScriptsSettings) {
  {
    OutputCapture quiet;
    ComponentRig_Archetypes(R"(<archetypes name="rides"><archetype name="cart">
      <component name="p" type="messageprobe"/></archetype></archetypes>)");
  }
  // The container is made under the CRC of "cart", the same id the script hands to attach, which
  // is how it is found.
  ComponentContainer* cart = ComponentRig_Make("cart", int(Id("cart")));
  ASSERT_NE(cart, nullptr);
  AiNpc* npc = Spawn(1, 2, {4, 0, 4});
  ASSERT_NE(npc, nullptr);
  PersonSim* body = npc->mpPerson;

  // The three booleans after the name choose in turn whether the body turns with the container,
  // whether it takes its movement, and whether its matrix is set from outside. The middle one is
  // false to show that they are kept apart.
  CallOn(npc, "attach", {Ud(Id("cart")), Bool(true), Bool(false), Bool(true)});
  EXPECT_TRUE(body->TstFlag(PSF_ATTACHED));
  EXPECT_TRUE(body->TstFlag(PSF_ATTACH_TURNS));
  EXPECT_FALSE(body->TstFlag(PSF_ATTACH_MOVES));
  EXPECT_TRUE(body->TstFlag(PSF_EXTERNAL_MATRIX));
  // Detaching has to clear the outside matrix as well as the attachment, or the body would go on
  // being placed by something it no longer rides.
  CallOn(npc, "detach", {});
  EXPECT_FALSE(body->TstFlag(PSF_ATTACHED));
  EXPECT_FALSE(body->TstFlag(PSF_EXTERNAL_MATRIX));

  // The forced ray cast leaves a body's protection from death alone.
  body->SetFlag(PSF_NO_DIE);
  CallOn(npc, "setforceraycast", {Bool(true)});
  // The two flags are opposites: forcing the ray cast clears the ground override, and letting go
  // sets it again.
  EXPECT_TRUE(body->TstFlag(PSF_RAYCAST_ENABLED));
  EXPECT_FALSE(body->TstFlag(PSF_GROUND_OVERRIDE));
  EXPECT_TRUE(body->TstFlag(PSF_NO_DIE));
  CallOn(npc, "setforceraycast", {Bool(false)});
  EXPECT_FALSE(body->TstFlag(PSF_RAYCAST_ENABLED));
  EXPECT_TRUE(body->TstFlag(PSF_GROUND_OVERRIDE));

  CallOn(npc, "setmood", {Num(3)});
  EXPECT_EQ(body->mnMood, 3);
  const VM::VarType lookup = Object(VM::TYPE_FUNCTION, VM::NewFunction(Id("bodylines"), 2, nullptr, nullptr));
  CallOn(npc, "changevolookuptable", {lookup});
  EXPECT_EQ(body->mpVOTable, VM::GetFunction(&lookup));
  CallOn(npc, "changevolookuptable", {Num(0)});

  // A class change's person record; an id that names none keeps the body's.
  AddPerson("heavy", Person());
  const auto* heavy = static_cast<const PersonSimDesc*>(DescMgr::FindID(int(Id("heavy")), int(PERSONSIMDESC_TYPE_ID)));
  ASSERT_NE(heavy, nullptr);
  // The order matters: "heavy" gives the body its record first, and the unknown name after it must
  // leave that record in place.
  for (const char* name : {"heavy", "nosuchperson"}) {
    VM::VMObject* change = VM::NewTable(nullptr);
    const VM::VarType person = Ud(Id(name));
    VM::SetTableVar(change, Id("person"), &person);
    CallOn(npc, "changeclass", {Object(VM::TYPE_TABLE, change)});
    EXPECT_EQ(body->mpDesc, heavy) << name;
  }
  // Gives back the cart that the test made for itself.
  cart->Release();
}

}  // namespace ainpcbody_script_test

namespace ainpcbeam_test {

using namespace fakebodies;
using namespace scriptcalls;
using ainpcscript_test::Id;

constexpr u32 kCell = 0x10000;

// An NPC of a fake body over a streamed map cell: a room over [0,4] x [0,4]
// whose floor lies at 1.5.
class AiNpcBeamOnMap : public aimap::Stage {
 protected:
  // The map cell has to be loaded before anything beams onto it, and the scripts have to be up
  // before the manager makes an NPC, since each NPC carries a script table.
  void SetUp() override {
    aimap::Stage::SetUp();
    AiMapBakeCell c = aimap::Cell(kCell, {-5, -5, -5}, {20, 10, 10});
    c.sectors = {aimap::Square(0, 0, 4, 4, 1.5f)};
    Start({c});
    MapCellMgr::SetStartCellID(kCell);
    Step(2);
    ASSERT_NE(MapCellMgr::GetCellArea(kCell), nullptr);
    ASSERT_TRUE(Stage_Up(STAGE_SCRIPTS, {.scripts = {256, 32, 256}}));
    AiServices_Set(&kFakeServices);
    OutputCapture quiet;
    AiSpatialMgr::Create();
    npc_ = AiSpatialMgr::AiAlloc(int(Id("guard")), 4);
    ASSERT_NE(npc_, nullptr);
    npc_->mpPerson = AsBody(&body_);
  }
  // Takes things down in the reverse order: manager and script class first, then the services, the
  // scripts and last the map.
  void TearDown() override {
    EXPECT_TRUE(AiSpatialMgr_CheckPools()) << "the AI's pools";
    {
      OutputCapture quiet;
      AiSpatialMgr::Destroy();
      AiNpc::DestroyTarnikClass();
    }
    AiServices_Set(nullptr);
    Stage_Down(STAGE_SCRIPTS, STAGE_SCRIPTS);
    aimap::Stage::TearDown();
  }
  // Runs the script method with a position table at angle 0. A failed ASSERT here ends this
  // helper, not the test that called it.
  void Beam(V_t to) {
    const VM::VarType* fn = Method(npc_->GetTarnikTable(), Id("beam"));
    ASSERT_TRUE(fn && VM::IsFunction(fn));
    CallFunction(fn, {Object(VM::TYPE_TABLE, npc_->GetTarnikTable()),
                      Object(VM::TYPE_TABLE, DScriptMgr::PosAngle2Table(&to, 0))});
  }

  AiNpc* npc_ = nullptr;
  FakeBody body_;
};

TEST_F(AiNpcBeamOnMap, BeamTakesTheSectorsGroundAndWallsWhereItLands) {
  // The home lies at height 9, far from the floor's 1.5, so the two possible grounds cannot be
  // confused.
  npc_->mVars.mvHomePos = {0, 9, 0};
  // x = 3.8 is inside the room and 0.2 from its wall at x = 4.
  Beam({3.8f, 1.5f, 2});
  EXPECT_EQ(npc_->mVars.mnSector, kCell);
  EXPECT_EQ(npc_->mnSector, kCell) << "the brain's sector test starts from where it landed";
  EXPECT_NEAR(npc_->mVars.mvGroundNormal.y, 1, 1e-6);
  EXPECT_NEAR(npc_->mVars.mfGroundD, 1.5f, 1e-5) << "the floor's plane, not the home's";
  EXPECT_EQ(npc_->mnWallIndex, 1) << "the wall at x = 4 is within reach";
  // The stored normal points away from the wall into the room, towards smaller x.
  EXPECT_NEAR(npc_->maWallNormals[0].x, -1, 1e-6);

  // x = 12 is still within the bounds of the cell but outside its one sector, so no ground is
  // found. The wall from the first landing has to be forgotten along with the sector.
  Beam({12, 0, 2});
  EXPECT_EQ(npc_->mVars.mnSector, AiNpcVariables::NO_SECTOR);
  EXPECT_EQ(npc_->mnSector, AiNpcVariables::NO_SECTOR);
  EXPECT_EQ(npc_->mVars.mfGroundD, 9) << "off the map: flat through the home position";
  EXPECT_EQ(npc_->mnWallIndex, 0);
}

}  // namespace ainpcbeam_test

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
#include "tests/ai/AiStage.h"
#include "tests/ai/FakeBodies.h"
#include "tests/ai/FakeVoSound.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"

namespace ainpcscript_test {

using namespace fakebodies;
using namespace scriptcalls;

u32 Id(const char* text) { return Ostvale::Crc32(text).GetValue(); }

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
    npc_->mpPerson = AsBody(&body_);
    npc_->mnPrio = 1;
    npc_->mnMode = 4;
    m_->mpActive[m_->mnActive++] = npc_;
    self_ = Object(VM::TYPE_TABLE, npc_->GetTarnikTable());
  }
  void TearDown() override {
    {
      OutputCapture quiet;
      AiSpatialMgr::Destroy();
      AiNpc::DestroyTarnikClass();
    }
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
    std::vector<VM::VarType> all{self_};
    all.insert(all.end(), args.begin(), args.end());
    const unsigned before = VM::mnErrors;
    VM::VarType got{};
    switch (all.size()) {
      case 1:
        got = CallFunction(fn, {all[0]});
        break;
      case 2:
        got = CallFunction(fn, {all[0], all[1]});
        break;
      default:
        ADD_FAILURE() << "more arguments than the tests use";
    }
    error_ = VM::mnErrors != before ? std::string(VM::macError) : std::string();
    return got;
  }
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
  Call("sethomeangle", {Num(190)});
  const VM::VarType home = Call("gethomeangle");
  EXPECT_FLOAT_EQ(VM::GetNumber(&home), -170);

  Call("sethomeangle", {Num(170)});
  body_.angle = -170 * 0.0174532924f;
  const VM::VarType dif = Call("home2angledif");
  EXPECT_NEAR(VM::GetNumber(&dif), 20, 1e-3);

  Call("sethomeangle", {Bool(true)});
  EXPECT_EQ(error_, "ERROR: no number or position table passed in!\n");
}

TEST_F(AiNpcScript, PriorityFromScriptKeepsTheGoalPeriodAndAClassChangeSetsIt) {
  npc_->mnGoalPeriod = 1000;
  Call("setpriority", {Num(3.7f)});
  EXPECT_EQ(npc_->mnPrio, 3);
  EXPECT_EQ(npc_->mnGoalPeriod, 1000u);

  struct Case {
    float priority;
    u32 period;
  } cases[] = {{3, 100}, {4, 100}, {2, 500}, {1, 1000}};
  for (const Case& c : cases) {
    npc_->mnMode = 1;
    ChangeClass({{"priority", Num(c.priority)}});
    EXPECT_EQ(npc_->mnGoalPeriod, c.period) << c.priority;
    EXPECT_EQ(npc_->mnMode, 4) << "a class change grades the NPC by hand";
  }
}

TEST_F(AiNpcScript, ClassChangeReadsItsClassAndVisionMode) {
  struct Case {
    const char* name;
    VM::VarType mode;
    u8 vision;
    const char* error;
  } cases[] = {
      {"sphere", Ud(Id("mode_sphere")), AINPC_VISION_SPHERE, ""},
      {"simplified", Ud(Id("mode_simplified")), AINPC_VISION_SIMPLIFIED, ""},
      {"unknown", Ud(Id("mode_other")), AINPC_VISION_NORMAL,
       "Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!"},
      {"not userdata", Num(1), AINPC_VISION_NORMAL,
       "Mission::DAiCreateTable - Error, table.visionmode must be a userdata / crc32"},
  };
  for (const Case& c : cases) {
    npc_->mnVisionMode = AINPC_VISION_NORMAL;
    ChangeClass({{"visionmode", c.mode}});
    EXPECT_EQ(npc_->mnVisionMode, c.vision) << c.name;
    EXPECT_EQ(error_, c.error) << c.name;
  }

  // No descriptor registry here: an id that names no record gives the
  // defaults record, whose goal ids are 0.
  ChangeClass({{"aiclass", Ud(Id("nosuchclass"))}});
  ASSERT_EQ(npc_->mVars.mpAiClass, AiClassDesc_Defaults());
  EXPECT_EQ(npc_->mVars.mpAiClass->goalFunction.get(), 0u);
  char id[16];
  std::snprintf(id, sizeof id, "0x%08x", Id("nosuchclass"));
  EXPECT_NE(error_.find(id), std::string::npos) << error_;
}

TEST_F(AiNpcScript, AlertAndPersonNeedABody) {
  for (int state : {10, 9, 0}) {
    body_.state = state;
    const VM::VarType alert = Call("isalert");
    EXPECT_EQ(VM::GetAsBool(&alert), state == 10) << state;
  }

  npc_->mpPerson = nullptr;
  for (const char* method : {"isalert", "person", "position", "angle"}) {
    const VM::VarType got = Call(method);
    EXPECT_EQ(got.type, VM::TYPE_NIL) << method;
    EXPECT_EQ(error_, "ERROR: Ai doesn't have a person\n") << method;
  }
  npc_->mpPerson = AsBody(&body_);
}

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
  fakevo::FakeSound sound;
  fakevo::gSound = &sound;
  AiVoManager::SetSoundOps(&fakevo::kFakeOps);
  AiVoManager::Create();
  fakevo::gLines = {{Id("hello"), 7}, {Id("again"), 8}};
  const VM::VarType lookup = Object(VM::TYPE_FUNCTION, VM::NewFunction(Id("lookup"), 2, fakevo::Lookup, nullptr));
  ChangeClass({{"volookup", lookup}});

  Call("playvo", {Ud(Id("hello"))});
  Call("queuevo", {Ud(Id("again"))});
  EXPECT_EQ(sound.started, std::vector<int>{7});
  EXPECT_EQ(AiVoManager::IsVoPlaying(npc_->GetPosition()), true);
  Call("flushvo");
  EXPECT_EQ(sound.stopped, std::vector<int>{7});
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

class AiNpcBrain : public ainpcscript_test::AiNpcScript {
 protected:
  void Frame(float dt) {
    OutputCapture quiet;
    npc_->mnClock += u32(dt * 1000 + 0.5f);
    npc_->Update(0, dt);
  }
};

TEST_F(AiNpcBrain, AFreshNpcEvaluatesAtOnceThenEveryGoalPeriod) {
  npc_->mnClock = 5000;
  npc_->SetPrio(3);
  npc_->mnAiFlags |= AINPC_FORCE_UPDATE;
  Frame(0.01f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5010u) << "forced at the first update";
  EXPECT_FALSE(npc_->mnAiFlags & AINPC_FORCE_UPDATE);
  Frame(0.05f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5010u);
  Frame(0.05f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5110u) << "100 ms later";

  npc_->mVars.mnSteerFlags |= AISTEER_HOLD_GOALS;
  Frame(0.2f);
  EXPECT_EQ(npc_->mnLastGoalEval, 5110u) << "held back";

  npc_->SetPrio(0);
  EXPECT_EQ(npc_->mnGoalPeriod, 100u);
}

TEST_F(AiNpcBrain, ADyingBodyCallsBackOnceAndFadesAtTheClassRate) {
  const char* kScript = "function died(ai) deaths = deaths + 1 end\n";
  {
    OutputCapture quiet;
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "death.ds"), 1);
  }
  const VM::VarType zero = Num(0);
  VM::SetVar(Id("deaths"), &zero);
  const VM::VarType* died = VM::GetVar(Id("died"));
  ASSERT_TRUE(died && VM::IsFunction(died));
  Call("setdeathcb", {*died});
  AiClassDesc cls = *AiClassDesc_Defaults();
  cls.fadeTime = 2;
  npc_->mVars.mpAiClass = &cls;

  body_.dead = true;
  for (int i = 0; i < 3; ++i) {
    Frame(0.1f);
    OutputCapture quiet;
    DScriptMgr::ExecuteDelayedCalls();
  }
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Id("deaths"))), 1);
  EXPECT_NEAR(body_.alpha, 1 - 2 * 0.2f, 1e-5) << "the first frame only starts the fade";
  for (int i = 0; i < 10; ++i) Frame(0.1f);
  EXPECT_EQ(body_.alpha, 0);
  EXPECT_FALSE(npc_->mnAiFlags & AINPC_FADING) << "the fade ends at its target";
}

TEST_F(AiNpcBrain, CutsceneModeKeepsTheBodyThawedAndLeavingItRehomes) {
  const V_t mark{10, 0, 2};
  npc_->EnterCutsceneMode(&mark, 1.0f, 1);
  EXPECT_TRUE(body_.cutscene);
  EXPECT_EQ(body_.pos.x, 10);
  npc_->Freeze();
  EXPECT_FALSE(body_.frozen) << "the cutscene animates it";

  struct Case {
    u32 headingOverride;
    f32 targetAfter;
  } cases[] = {{0, 0.5f}, {1, -2.0f}};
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
  npc_->Freeze();
  EXPECT_TRUE(body_.frozen);
  npc_->UnFreeze();
  EXPECT_FALSE(body_.frozen);
}

}  // namespace ainpcbrain_test

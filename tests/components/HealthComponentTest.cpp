// The health component: regeneration up to 1.0, damage and the one dead
// message, switching by messages, the refill that does not revive, the
// script class, the report function and the saved record.
#include <gtest/gtest.h>

#include <cstring>

#include "components/HealthComponent.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"

namespace health_component_test {

namespace {

// The arguments are string literals pasted into the raw text. The probe beside the health adds 4
// bytes of its own to what the container saves.
#define HEALTH(max, rate)                                                                  \
  R"(<component name="h" type="health"><bool name="isactive" value="true"/>)"              \
  R"(<crc32 name="startmessage" value="wake"/><crc32 name="stopmessage" value="sleep"/>)"  \
  R"(<crc32 name="resetmessage" value="refill"/><crc32 name="deadmessage" value="died"/>)" \
  R"(<float name="maxhealth" value=")" max R"("/><float name="damagefactor" value="1"/>)"  \
  R"(<float name="regenerationrate" value=")" rate R"("/></component>)"                    \
  R"(<component name="p" type="messageprobe"/>)"

// The archetype double has a damage factor of 2 and neither messages nor a probe, so its test
// reads hit points only.
const char* kHealthXml = "<archetypes name=\"healths\">"
    "<archetype name=\"still\">" HEALTH("1", "0") "</archetype>"
    "<archetype name=\"big\">" HEALTH("2", "0.5") "</archetype>"
    "<archetype name=\"healing\">" HEALTH("1", "0.5") "</archetype>"
    "<archetype name=\"draining\">" HEALTH("1", "-1") "</archetype>"
    "<archetype name=\"double\">"
    R"(<component name="h" type="health"><bool name="isactive" value="true"/>)"
    R"(<float name="maxhealth" value="1"/><float name="damagefactor" value="2"/></component>)"
    "</archetype>"
    "</archetypes>";

// The report function leaves its count and last value in globals, which Global reads back. setbad
// hands over a string and setnone nothing at all, the two ways into the usage error.
const char* kScript =
    "function start() calls = 0 end\n"
    "function report(hp) calls = calls + 1 last = hp end\n"
    "function sethp(h, v) h:sethp(v) end\n"
    "function gethp(h) return h:gethp() end\n"
    "function setbad(h) h:sethp(\"full\") end\n"
    "function setnone(h) h:sethp() end\n";

class HealthTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kHealthXml);
    }
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, int(std::strlen(kScript)), "health.ds"), 1);
    // Sets calls to 0, so that the first report has a number to add to.
    DScriptMgr::Call(RigId("start"), 0, -1);
  }
  void TearDown() override {
    // This comes before the rig goes down, while the script side that holds the class is still up.
    HealthComponent::DestroyTarnikClass();
    ComponentRig_Down();
  }
  static HealthComponent* Health(ComponentContainer* c) { return ComponentOfType<HealthComponent>(c); }
  static int Died() { return RigMessages_Count(RigId("died")); }
  // A global that is missing or not a number reads as -1, a value none of the tests expects.
  static float Global(const char* name) {
    const VM::VarType* v = VM::GetVar(RigId(name));
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1.0f;
  }
};

}  // namespace

TEST_F(HealthTest, RegenerationStopsAtOneWhateverTheMaximum) {
  for (const char* archetype : {"healing", "big"}) {
    SCOPED_TRACE(archetype);
    ComponentContainer* c = ComponentRig_Make(archetype, 0);
    HealthComponent* h = Health(c);
    // For healing, 0.9 + 0.5 x 0.5 would be 1.15. The archetype big has the same rate and a
    // maxhealth of 2 and stops at 1.0 as well, so maxhealth is not the ceiling.
    h->SetHP(0.9f);
    ComponentRig_Step(0.5f);
    EXPECT_EQ(h->GetHP(), 1.0f);
    c->Release();
  }
}

TEST_F(HealthTest, DamageBelowZeroSendsTheDeadMessageOnceAtTheNextUpdate) {
  ComponentContainer* c = ComponentRig_Make("still", 0);
  HealthComponent* h = Health(c);
  EXPECT_EQ(h->GetHP(), 1.0f) << "full at the start";
  h->SetHP(0.3f);
  h->SubHP(0.5f);
  EXPECT_FLOAT_EQ(h->GetHP(), -0.2f) << "nothing clamps it";
  EXPECT_EQ(Died(), 0) << "the damage call sends nothing";
  // Three updates, one message: the component goes inactive as it dies, so the later updates do
  // not send it again.
  ComponentRig_Step(1.0f / 60, 3);
  EXPECT_EQ(Died(), 1);
  EXPECT_FALSE(h->IsActive());
  // Dead, inactive: damage lands nowhere.
  h->HitByAttack(0.1f);
  EXPECT_FLOAT_EQ(h->GetHP(), -0.2f);
  // The refill does not revive; the start message does.
  c->SendMsg(int(RigId("refill")), 0);
  EXPECT_EQ(h->GetHP(), 1.0f);
  EXPECT_FALSE(h->IsActive());
  c->SendMsg(int(RigId("wake")), 0);
  EXPECT_TRUE(h->IsActive());
  c->SendMsg(int(RigId("sleep")), 0);
  h->SubHP(0.5f);
  EXPECT_EQ(h->GetHP(), 1.0f) << "damage while inactive";
  c->Release();

  // At 0, active, damage changes nothing either; the factor scales it.
  ComponentContainer* d = ComponentRig_Make("double", 0);
  h = Health(d);
  // 0.25 x 2 takes off 0.5. Further down, at 0, the component is still active because no update
  // has run, and yet the hit leaves it at 0.
  h->SubHP(0.25f);
  EXPECT_EQ(h->GetHP(), 0.5f);
  h->SetHP(0.0f);
  h->SubHP(0.25f);
  EXPECT_EQ(h->GetHP(), 0.0f);
  d->Release();
}

TEST_F(HealthTest, ANegativeRateDrainsToDeath) {
  ComponentContainer* c = ComponentRig_Make("draining", 0);
  HealthComponent* h = Health(c);
  // 1 - 3 x 0.25 leaves 0.25, still alive. The fourth step uses that up, and by the end of the
  // fifth the dead message has gone out, once.
  ComponentRig_Step(0.25f, 3);
  EXPECT_TRUE(h->IsActive());
  EXPECT_EQ(Died(), 0);
  ComponentRig_Step(0.25f, 2);
  EXPECT_FALSE(h->IsActive());
  EXPECT_EQ(Died(), 1);
  c->Release();
}

TEST_F(HealthTest, ScriptsSetAndGetHitPointsAndAStringIsRefused) {
  ComponentContainer* c = ComponentRig_Make("still", 0);
  HealthComponent* h = Health(c);
  EXPECT_TRUE(h->IsTarnikType(int(HealthComponent::TYPE_ID)));
  const VM::VarType self = scriptcalls::Object(VM::TYPE_TABLE, h->GetTarnikTable());
  std::string error;
  // Put to sleep first, so that being active after the call can only be the work of sethp.
  c->SendMsg(int(RigId("sleep")), 0);
  scriptcalls::Call(RigId("sethp"), {self, scriptcalls::Num(0.0f)}, &error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(h->IsActive()) << "sethp switches it on";
  const VM::VarType got = scriptcalls::Call(RigId("gethp"), {self}, &error);
  ASSERT_TRUE(VM::IsNumber(&got));
  EXPECT_EQ(VM::GetNumber(&got), 0.0f);
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(Died(), 1) << "0 is dead at the next update";

  // The component died in the step above. 0.75 is neither 0 nor the full 1.0, so it shows that the
  // refused calls below changed nothing.
  scriptcalls::Call(RigId("sethp"), {self, scriptcalls::Num(0.75f)}, &error);
  // A missing or non-number value: the usage line, in the component's words.
  for (const char* bad : {"setbad", "setnone"}) {
    scriptcalls::Call(RigId(bad), {self}, &error);
    EXPECT_EQ(error, "Error, syntax is health:set(1.0)") << bad;
    EXPECT_EQ(h->GetHP(), 0.75f) << "unchanged";
  }
  c->Release();
}

TEST_F(HealthTest, TheReportFunctionHearsEveryActiveUpdateTheDyingOneIncluded) {
  // Writes the hash of the report function straight into the archetype's parameters. It has to
  // happen before the container is made from them.
  Archetype_PokeWord("still", 0, 32, RigId("report"));
  ComponentContainer* c = ComponentRig_Make("still", 0);
  HealthComponent* h = Health(c);
  ComponentRig_Step(1.0f / 60, 2);
  EXPECT_EQ(Global("calls"), 2.0f);
  EXPECT_EQ(Global("last"), 1.0f);
  // 1.0 - 1.5 = -0.5 reaches the script unclamped, in the same update that switches the component
  // off.
  h->SubHP(1.5f);
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(Global("calls"), 3.0f) << "the update it died in";
  EXPECT_EQ(Global("last"), -0.5f);
  ComponentRig_Step(1.0f / 60, 3);
  EXPECT_EQ(Global("calls"), 3.0f) << "never while inactive";
  c->Release();
}

TEST_F(HealthTest, TheRecordBringsBackActiveAndHitPointsExactly) {
  ComponentContainer* c = ComponentRig_Make("still", 0x44);
  HealthComponent* h = Health(c);
  h->SetHP(0.123456789f);
  c->SendMsg(int(RigId("sleep")), 0);
  const std::vector<u8> saved = ComponentRig_Save(c);
  ASSERT_EQ(saved.size(), 8u + 4u) << "the health's 8 and the probe's 4";
  // Overwritten before the load, so the old value can only come from the record. The comparison is
  // exact, so the float must be stored without rounding.
  h->SetHP(0.5f);
  ComponentRig_Load(c, saved);
  EXPECT_EQ(h->GetHP(), 0.123456789f);
  EXPECT_FALSE(h->IsActive());
  // A reset goes back to the archetype's start and not to the loaded record: full, and active as
  // isactive says.
  ComponentRig_Reset(c);
  EXPECT_EQ(h->GetHP(), 1.0f);
  EXPECT_TRUE(h->IsActive());
  c->Release();
}

}  // namespace health_component_test

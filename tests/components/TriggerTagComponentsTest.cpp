// The trigger tags: the kind bits they put on their trigger and the listener
// calls that follow, the rumble's fall-off, the camera shake's switch and
// record, and the heat value through scripts, records and resets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "components/TriggerTagComponents.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "platform/TriggerListener.h"
#include "platform/TriggerMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"

namespace {

// Builds small containers from archetype XML and checks what the tag components do to the trigger
// beside them, or do without one. SetUp brings up the rig, creates the trigger manager, loads the
// archetypes and pokes in the outer radii; the tests then make a container, step it and read the
// components back. Effects travel through the trigger's masks to listeners, through messages to
// the shake, and through the script table to the heat. Script class and trigger manager are global
// state, so TearDown destroys both, after the containers.
constexpr float kFrame = 1.0f / 60.0f;

// The two listed kinds, fire and player, are the ones the tests later look for in the masks and
// ask for in the listener's filter.
#define TRIGGER                                                                  \
  R"(<component name="t" type="trigger"><bool name="isactive" value="yes"/>)"    \
  R"(<list name="objectlist"><item value="fire"/><item value="player"/></list>)" \
  R"(<float name="range" value="1"/></component>)"
// Starts switched off, so time and strength read 0 until the "shake" message arrives.
#define SHAKE                                                                              \
  R"(<component name="s" type="camerashake"><bool name="isactive" value="false"/>)"        \
  R"(<crc32 name="startmessage" value="shake"/><crc32 name="stopmessage" value="still"/>)" \
  R"(<float name="time" value="1.5"/><float name="strength" value="3"/></component>)"
// The outer radius is poked in: its key is known only by its identifier.
#define RUMBLE(inner)                                                                     \
  R"(<component name="r" type="rumble"><float name="innerradius" value=")" inner R"("/>)" \
  R"(<float name="strength" value="1"/></component>)"
#define HEAT R"(<component name="h" type="heat"><float name="heat" value="0.5"/></component>)"

// "edge" and "ember" leave out the trigger on purpose, to show that a rumble and a heat work
// without one. "plain" has a trigger and no tag, so a test can tag it by hand while it is on.
const char* kTagXml = "<archetypes name=\"tags\">"
    "<archetype name=\"shaker\">" TRIGGER SHAKE "</archetype>"
    "<archetype name=\"rumbler\">" TRIGGER RUMBLE("2") "</archetype>"
    "<archetype name=\"edge\">" RUMBLE("3") "</archetype>"
    "<archetype name=\"stove\">" TRIGGER HEAT "</archetype>"
    "<archetype name=\"ember\">" HEAT "</archetype>"
    "<archetype name=\"plain\">" TRIGGER "</archetype>"
    "</archetypes>";

// Handed to the listener as its user pointer, so it must outlive the listener; the test destroys
// the listener before this goes out of scope.
struct Heard {
  std::vector<std::string> calls;
};

class TriggerTagTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    // Swallows whatever the loading prints, until SetUp returns.
    OutputCapture quiet;
    ComponentRig_Archetypes(kTagXml);
    // The second argument is the component's place in the archetype: the rumble follows the
    // trigger in "rumbler", so it is 1, but stands alone in "edge", so it is 0. The radii become 2
    // and 6 for "rumbler", 3 and 3 for "edge".
    Archetype_PokeFloat("rumbler", 1, 4, 6.0f);
    Archetype_PokeFloat("edge", 0, 4, 3.0f);
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();
    HeatComponent::DestroyTarnikClass();
    TriggerMgr::Destroy();
    ComponentRig_Down();
  }
  // The components step before the trigger manager, so a change made by a component is seen by the
  // manager in the same frame.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ComponentRig_Step(kFrame);
      TriggerMgr::Update(kFrame);
    }
  }
  static u32 Bit(const char* kind) { return u32(TriggerMgr::ParseCollisionFilterStr(kind)); }
  // The cast keeps a null pointer null, so a container without a trigger gives nullptr.
  static TriggerComponent* Trigger(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  }
  // Notes whether the rumble bit was already in the trigger's mask at the moment of the call. This
  // is how a test can tell a call made before the tagging from one made after it.
  static void Record(TriggerComponent* t, void* user, const char* what) {
    auto* heard = static_cast<Heard*>(user);
    std::string s = what;
    if (t->broadPhaseMask & Bit("rumble")) s += "+rumble";
    heard->calls.push_back(s);
  }
};

TEST_F(TriggerTagTest, EachTagOrsItsKindIntoItsTrigger) {
  struct Case {
    const char* archetype;
    const char* kind;
  };
  for (const Case& k : {Case{"shaker", "camerashake"}, Case{"rumbler", "rumble"}, Case{"stove", "heat"}}) {
    ComponentContainer* c = ComponentRig_Make(k.archetype, 0);
    ASSERT_NE(c, nullptr) << k.archetype;
    Frames(1);
    TriggerComponent* t = Trigger(c);
    EXPECT_EQ(t->triggerMask & Bit(k.kind), Bit(k.kind)) << k.archetype;
    EXPECT_EQ(t->triggerMask & Bit("fire"), Bit("fire")) << "the data's kinds stay";
    // Both masks must agree: a kind added to one alone would leave the trigger's own copy and its
    // broad phase asking for different things.
    EXPECT_EQ(t->broadPhaseMask, t->triggerMask) << k.archetype;
    c->Release();
  }
  // Pins the bit positions themselves, since the checks above would still pass if the kinds were
  // renumbered.
  EXPECT_EQ(Bit("camerashake"), 1u << 13);
  EXPECT_EQ(Bit("rumble"), 1u << 6);
  EXPECT_EQ(Bit("heat"), 1u << 2);
}

TEST_F(TriggerTagTest, TaggingATriggerThatIsOnTellsAListenerInsideItLeftAndCameBack) {
  ComponentContainer* c = ComponentRig_Make("plain", 0);
  ASSERT_NE(c, nullptr);
  // The trigger has to be on before the tagging, because the calls expected below come from
  // changing a live trigger.
  Frames(2);
  ASSERT_NE(Trigger(c)->handle, nullptr) << "the trigger is on";
  Heard heard;
  const V_t at = {0, 0, 0};
  TriggerListener* l = TriggerListener::Create(
      &at, 1.0f, [](TriggerComponent* t, void* u) { Record(t, u, "enter"); },
      [](TriggerComponent* t, void* u) { Record(t, u, "exit"); }, &heard, nullptr, nullptr, 0);
  ASSERT_NE(l, nullptr);
  // Asks for the kinds the trigger's data already lists, so the listener is inside before the
  // rumble bit exists. The filter is committed before the listener is added.
  l->filter[0].wanted = Bit("fire") | Bit("player");
  l->CommitCollisionFilter();
  l->Add();
  Frames(1);
  ASSERT_EQ(heard.calls, std::vector<std::string>({"enter"}));

  heard.calls.clear();
  ASSERT_TRUE(TriggerTag_Apply(c, "rumble"));
  // No frame runs between the tagging and this check, so both calls come from within
  // TriggerTag_Apply. The exit still sees the old mask and the enter sees the new one, which shows
  // that the bit changes between them.
  EXPECT_EQ(heard.calls, std::vector<std::string>({"exit", "enter+rumble"}));
  heard.calls.clear();
  Frames(2);
  EXPECT_TRUE(heard.calls.empty()) << "no further calls while nothing moves";
  l->Destroy();
  c->Release();
}

// Strength is 1 up to the inner radius, 0 from the outer one, and falls in a straight line
// between: with radii 2 and 6, distance 3 gives (6 - 3) / (6 - 2) = 0.75. With equal radii there
// is no slope to divide by; distance 3 still counts as inside and gives 1, while 4 gives 0.
TEST_F(TriggerTagTest, RumbleFallsOffBetweenItsRadii) {
  ComponentContainer* c = ComponentRig_Make("rumbler", 0);
  ComponentContainer* edge = ComponentRig_Make("edge", 0);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(edge, nullptr);
  Frames(1);
  auto* r = ComponentOfType<RumbleComponent>(c);
  auto* e = ComponentOfType<RumbleComponent>(edge);
  struct Case {
    float distance, want, wantEqualRadii;
  };
  for (const Case& k :
       {Case{1, 1, 1}, Case{2, 1, 1}, Case{3, 0.75f, 1}, Case{4, 0.5f, 0}, Case{6, 0, 0}, Case{7, 0, 0}}) {
    const V_t at = {0, 0, k.distance};
    EXPECT_FLOAT_EQ(r->CalculateRumbleStrength(&at), k.want) << k.distance;
    EXPECT_FLOAT_EQ(e->CalculateRumbleStrength(&at), k.wantEqualRadii) << "inner = outer = 3, at " << k.distance;
  }
  EXPECT_EQ(Trigger(edge), nullptr) << "a rumble without a trigger still answers";
  edge->Release();
  c->Release();
}

// Messages act at once, so no frames are stepped here. The record is taken while the shake is on,
// then the shake is stopped, so the load has to switch it back on by itself.
TEST_F(TriggerTagTest, CameraShakeAnswersOnlyWhileOnAndKeepsItsSwitchInItsRecord) {
  ComponentContainer* c = ComponentRig_Make("shaker", 7);
  ASSERT_NE(c, nullptr);
  auto* s = ComponentOfType<CameraShakeComponent>(c);
  EXPECT_EQ(s->GetTime(), 0.0f);
  EXPECT_EQ(s->GetStrength(), 0.0f);
  c->SendMsg(int(RigId("shake")), 0);
  EXPECT_FLOAT_EQ(s->GetTime(), 1.5f);
  EXPECT_FLOAT_EQ(s->GetStrength(), 3.0f);
  const std::vector<u8> saved = ComponentRig_Save(c);
  c->SendMsg(int(RigId("still")), 0);
  EXPECT_EQ(s->GetStrength(), 0.0f);
  ComponentRig_Load(c, saved);
  EXPECT_TRUE(s->IsOn());
  ComponentRig_Reset(c);
  EXPECT_FALSE(s->IsOn()) << "a reset goes back to isactive";
  c->Release();
}

TEST_F(TriggerTagTest, HeatIsSetByScriptsSavedLoadedAndReset) {
  const char* source = "function heatset(h, v) h:set(v) end\nfunction heatbad(h) h:set(\"hot\") end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "heat.ds"), 1);
  ComponentContainer* c = ComponentRig_Make("stove", 7);
  ASSERT_NE(c, nullptr);
  auto* h = ComponentOfType<HeatComponent>(c);
  EXPECT_FLOAT_EQ(h->GetHeat(), 0.5f);
  EXPECT_TRUE(h->IsTarnikType(int(0xBA44E6F8u)));
  EXPECT_TRUE(h->IsTarnikType(int(0x49FEA157u)));
  EXPECT_FALSE(h->IsTarnikType(int(0x414A80DFu)));
  // The script gets the component's own table as its first argument, so h:set in the source
  // reaches this very component.
  const VM::VarType self = scriptcalls::Object(VM::TYPE_TABLE, h->GetTarnikTable());
  std::string error;
  scriptcalls::Call(RigId("heatset"), {self, scriptcalls::Num(2.5f)}, &error);
  EXPECT_EQ(error, "");
  EXPECT_FLOAT_EQ(h->GetHeat(), 2.5f);
  // Passing a string where a number belongs must raise the usage error and leave 2.5 in place.
  scriptcalls::Call(RigId("heatbad"), {self}, &error);
  EXPECT_EQ(error, "Error, syntax is heat:set(1.0)");
  EXPECT_FLOAT_EQ(h->GetHeat(), 2.5f) << "a bad call keeps the value";

  const std::vector<u8> saved = ComponentRig_Save(c);
  // Overwrites the saved 2.5 so that the load has something to undo; the reset afterwards goes
  // back to the data's 0.5, not to the record.
  h->SetHeat(9.0f);
  ComponentRig_Load(c, saved);
  EXPECT_FLOAT_EQ(h->GetHeat(), 2.5f);
  ComponentRig_Reset(c);
  EXPECT_FLOAT_EQ(h->GetHeat(), 0.5f);
  c->Release();
}

TEST_F(TriggerTagTest, HeatWithoutATriggerKeepsItsValueAndSaysSo) {
  // Has to exist before the container is made, as the message is printed during the making.
  OutputCapture out;
  ComponentContainer* c = ComponentRig_Make("ember", 7);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(out.Take().find("no trigger to tag as heat"), std::string::npos);
  auto* h = ComponentOfType<HeatComponent>(c);
  h->SetHeat(4.0f);
  const std::vector<u8> saved = ComponentRig_Save(c);
  h->SetHeat(0.0f);
  ComponentRig_Load(c, saved);
  EXPECT_FLOAT_EQ(h->GetHeat(), 4.0f);
  c->Release();
}

}  // namespace

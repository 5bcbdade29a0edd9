// Markers: the world database entry's switch and record, the points of
// interest tagging their trigger (and not failing without one), and the hint
// icon's fades, bob and pulse, facing and record.
#include <cmath>
#include <string>
#include <vector>

#include "components/PointOfInterestComponents.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "platform/TriggerListener.h"
#include "platform/TriggerMgr.h"
#include "render/Elmvar.h"
#include "tests/components/MarkerRig.h"

namespace point_of_interest_components_test {

namespace {

// A trigger of the kinds "fire" and "player", pasted into an archetype as adjacent string
// literals. The tests compare the trigger's masks with these two kinds, so a change to the list
// has to be made there too.
#define TRIGGER                                                               \
  R"(<component name="t" type="trigger"><bool name="isactive" value="yes"/>)" \
  R"(<list name="objectlist"><item value="fire"/><item value="player"/></list><float name="range" value="1"/></component>)"
// Both arguments have to be string literals, since they are joined to their neighbours. The fade
// time of 1 second makes alpha equal to the seconds elapsed, and the yoffset of 0.5 is the height
// the matrix checks expect.
#define ICON(name, extra)                                                             \
  "<archetype name=\"" name                                                           \
  "\"><component name=\"i\" type=\"hinticon\">"                                       \
  R"(<crc32 name="texture" value="hint"/><crc32 name="createmessage" value="show"/>)" \
  R"(<crc32 name="destroymessage" value="hide"/><float name="fadetime" value="1"/>)"  \
  R"(<float name="yoffset" value="0.5"/>)" extra "</component></archetype>"

// "lonely" has a point of interest but no trigger beside it. "icon" and "flat" are the same here;
// SetUp makes them differ by writing upright into the block of "icon".
const char* kXml =
    "<archetypes name=\"markers\">"
    "<archetype name=\"poi\">" TRIGGER R"(<component name="p" type="pointofinterest"/></archetype>)"
    "<archetype name=\"campoi\">" TRIGGER R"(<component name="c" type="camerapointofinterest"/></archetype>)"
    R"(<archetype name="lonely"><component name="p" type="pointofinterest"/></archetype>)"
    R"(<archetype name="ai"><component name="a" type="aiworlddbentry"><bool name="isactive" value="yes"/>)"
    R"(<crc32 name="startmessage" value="on"/><crc32 name="stopmessage" value="off"/></component></archetype>)" ICON(
        "icon", "") ICON("flat", "") "</archetypes>";

const int kShow = int(RigId("show")), kHide = int(RigId("hide"));
// SetUp writes these two into the icons' parameter blocks, as the XML gives no fade messages; the
// tests then send the same values.
const int kFadeIn = int(0xDB26239F), kFadeOut = int(0xE5057A82);
constexpr float kFrame = 1.0f / 60.0f;

class MarkerComponentsTest : public MarkerTest {
 protected:
  MarkerComponentsTest() : MarkerTest(kXml) {}
  // The parameter blocks belong to the archetypes, so they are filled in before a test makes its
  // containers. The trigger manager also has to exist before a container with a trigger is made.
  void SetUp() override {
    MarkerTest::SetUp();
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    for (const char* a : {"icon", "flat"}) {
      HintIconParams* p = Block<HintIconComponent>(a);
      ASSERT_NE(p, nullptr);
      p->fadeInMessage = u32(kFadeIn);
      p->fadeOutMessage = u32(kFadeOut);
      p->iconSize = 2.0f;
    }
    Block<HintIconComponent>("icon")->upright = 1u;
    Block<PointOfInterestComponent>("poi")->radius = 3.0f;
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    Elmvar_CamEye = {0, 0, 10};
  }
  // Several tests leave their containers unreleased. They are destroyed here first, while the
  // trigger manager their triggers work with still exists.
  void TearDown() override {
    ComponentContainerMgr::Destroy();
    TriggerMgr::Destroy();
    MarkerTest::TearDown();
  }
  // Components step before the trigger manager, so that its update sees the tags and positions
  // they set in the same frame.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ComponentRig_Step(kFrame);
      TriggerMgr::Update(kFrame);
    }
  }
  static TriggerComponent* Trigger(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  }
  static u32 Bit(const char* kind) { return u32(TriggerMgr::ParseCollisionFilterStr(kind)); }
  // Row 0 is X, 1 is up, 2 is forward and 3 is the position.
  static V_t Row(const Mtx_t& m, int r) { return {m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
  static void ExpectNear(const V_t& a, const V_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
  }
};

TEST_F(MarkerComponentsTest, APointOfInterestTagsItsTriggerAndAListenerInsideSeesIt) {
  EXPECT_EQ(Bit("pointofinterest"), 1u << 16);
  ComponentContainer* c = ComponentRig_Make("poi", 0);
  ASSERT_NE(c, nullptr);
  Frames(2);
  TriggerComponent* t = Trigger(c);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->broadPhaseMask & Bit("pointofinterest"), Bit("pointofinterest"));
  EXPECT_EQ(t->triggerMask & Bit("fire"), Bit("fire")) << "the data's kinds stay";
  // The radius of 3 from SetUp, squared.
  EXPECT_EQ(Of<PointOfInterestComponent>(c)->RadiusSquared(), 9.0f);

  // The callbacks write here through the listener's user pointer, so this has to outlive the
  // listener, which is destroyed before the test ends.
  std::vector<std::string> heard;
  const V_t at = {0, 0, 0};
  TriggerListener* l = TriggerListener::Create(
      &at, 1.0f, [](TriggerComponent*, void* u) { static_cast<std::vector<std::string>*>(u)->push_back("enter"); },
      [](TriggerComponent*, void* u) { static_cast<std::vector<std::string>*>(u)->push_back("exit"); }, &heard, nullptr,
      nullptr, 0);
  ASSERT_NE(l, nullptr);
  // "player" comes from the trigger's data and "pointofinterest" only from the tag. The filter is
  // committed after the change and before the listener is added.
  l->filter[0].wanted = Bit("pointofinterest") | Bit("player");
  l->CommitCollisionFilter();
  l->Add();
  Frames(1);
  EXPECT_EQ(heard, std::vector<std::string>({"enter"}));
  l->Destroy();

  // The camera's kind is not one the trigger manager knows: the bits stay.
  ComponentContainer* cam = ComponentRig_Make("campoi", 0);
  ASSERT_NE(cam, nullptr);
  Frames(1);
  EXPECT_EQ(Trigger(cam)->triggerMask, Bit("fire") | Bit("player"));
  EXPECT_EQ(Trigger(cam)->broadPhaseMask, Bit("fire") | Bit("player"));

  ComponentContainer* lonely = ComponentRig_Make("lonely", 0);
  ASSERT_NE(lonely, nullptr) << "no trigger: nothing tagged, nothing fails";
  Frames(1);
}

TEST_F(MarkerComponentsTest, TheWorldDatabaseEntrySwitchesAndSavesItsState) {
  ComponentContainer* c = ComponentRig_Make("ai", 3);
  ASSERT_NE(c, nullptr);
  auto* a = Of<AiWorldDbEntryComponent>(c);
  EXPECT_TRUE(a->IsOn()) << "isactive";
  c->SendMsg(int(RigId("off")), 0);
  EXPECT_FALSE(a->IsOn());
  // Saved while off; the state is in the last of the record's four bytes.
  const std::vector<u8> off = ComponentRig_Save(c);
  ASSERT_EQ(off.size(), 4u);
  EXPECT_EQ(off[3], 0);
  c->SendMsg(int(RigId("on")), 0);
  EXPECT_TRUE(a->IsOn());
  // The entry is on at this point, so turning off can only come from the record. The reset below
  // then goes back to the "yes" of isactive.
  ComponentRig_Load(c, off);
  EXPECT_FALSE(a->IsOn());
  ComponentRig_Reset(c);
  EXPECT_TRUE(a->IsOn());
}

TEST_F(MarkerComponentsTest, AFadeOutDuringAFadeInStartsFromWhereTheIconStood) {
  auto* i = Of<HintIconComponent>(ComponentRig_Make("flat", 4));
  ASSERT_NE(i, nullptr);
  EXPECT_FALSE(i->IsShown());
  // A hidden icon reports 0 from Render.
  EXPECT_EQ(i->Render(1), 0);
  i->GetContainer()->SendMsg(kFadeIn, 0);
  EXPECT_TRUE(i->IsShown());
  ComponentRig_Step(0.25f);
  EXPECT_NEAR(i->GetFadeAlphaValue(), 0.25f, 1e-5f);
  i->GetContainer()->SendMsg(kFadeOut, 0);
  // The fade-out starts at the alpha reached, 0.25, and does not jump to 1 first.
  EXPECT_NEAR(i->GetFadeAlphaValue(), 0.25f, 1e-5f);
  // The record holds where the fade is heading, not what is on screen: alpha is still 0.25 here.
  EXPECT_EQ(ComponentRig_Save(i->GetContainer())[3], 0) << "saved while fading out: hidden";
  ComponentRig_Step(0.1f);
  // The rate stays at 1 per second, so 0.1 seconds takes 0.25 down to 0.15. The next step of 0.2
  // runs past the end, which has to hide the icon and stop the timer.
  EXPECT_NEAR(i->GetFadeAlphaValue(), 0.15f, 1e-5f);
  ComponentRig_Step(0.2f);
  EXPECT_FALSE(i->IsShown());
  EXPECT_FALSE(FadeTimer_Running(&i->Fade()));

  // The create and destroy messages switch the icon at once: no frame runs between a message and
  // its check.
  i->GetContainer()->SendMsg(kShow, 0);
  EXPECT_TRUE(i->IsShown());
  EXPECT_EQ(ComponentRig_Save(i->GetContainer())[3], 1);
  i->GetContainer()->SendMsg(kHide, 0);
  EXPECT_FALSE(i->IsShown());
}

TEST_F(MarkerComponentsTest, BobAndPulseMoveOnlyWithBothTheirValues) {
  struct Case {
    float bobAmplitude, bobFrequency, pulseAmplitude, pulseFrequency;
  };
  const float clock = 0.5f;
  // In the first case bob has no frequency and pulse is 0.2 * sin(2 * 0.5) = 0.168. In the second
  // each has just one of its values, so both stay 0. In the third bob is 0.3 * sin(4 * 0.5) =
  // 0.273 and pulse is 0.
  for (const Case& k : {Case{0.3f, 0.0f, 0.2f, 2.0f}, Case{0.0f, 4.0f, 0.2f, 0.0f}, Case{0.3f, 4.0f, 0.0f, 0.0f}}) {
    HintIconParams* p = Block<HintIconComponent>("flat");
    p->bobAmplitude = k.bobAmplitude, p->bobFrequency = k.bobFrequency;
    p->pulseAmplitude = k.pulseAmplitude, p->pulseFrequency = k.pulseFrequency;
    auto* i = Of<HintIconComponent>(ComponentRig_Make("flat", 0));
    ASSERT_NE(i, nullptr);
    i->GetContainer()->SendMsg(kShow, 0);
    // One step of the whole time, so the icon's own clock equals the one in the formulas below.
    ComponentRig_Step(clock);
    EXPECT_NEAR(i->Bob(), k.bobAmplitude * std::sin(k.bobFrequency * clock), 1e-6f);
    EXPECT_NEAR(i->Pulse(), k.pulseAmplitude * std::sin(k.pulseFrequency * clock), 1e-6f);
    // The icon stands yoffset + bob above its container, its size grown by the pulse.
    EXPECT_NEAR(i->IconMatrix().m[13], 0.5f + i->Bob(), 1e-5f);
    const Drawn drawn = Draw([&] { HintIconComponent::RenderCallBack(i); });
    ASSERT_EQ(drawn.strips.size(), 1u);
    // The corner lies half the size from the centre: 0.5 * (2 + 0.168) = 1.084 in the first case,
    // 1 in the others.
    EXPECT_NEAR(drawn.strips[0].v[3].x, 0.5f * (2.0f + i->Pulse()), 1e-5f);
    i->GetContainer()->Release();
  }
}

TEST_F(MarkerComponentsTest, AnUprightIconTurnsAboutItsContainersUpAxisAndTheOtherFacesTheEye) {
  // Off the container on each axis, so that a level direction and a direct one to the eye differ.
  Elmvar_CamEye = {6, 4, 2};
  Mtx_Identity(&Elmvar_CamToWorldMtx);
  Mtx_t tilted;
  Mtx_EulerX(&tilted, 0.4f);
  tilted.m[12] = 1.0f;
  auto* upright = Of<HintIconComponent>(ComponentRig_Make("icon", 0));
  auto* facing = Of<HintIconComponent>(ComponentRig_Make("flat", 0));
  ASSERT_TRUE(upright && facing);
  for (HintIconComponent* i : {upright, facing}) {
    Put(i->GetContainer(), tilted);
    i->GetContainer()->SendMsg(kShow, 0);
  }
  ComponentRig_Step(kFrame);
  const V_t up = Row(tilted, 1);
  const Mtx_t& m = upright->IconMatrix();
  ExpectNear(Row(m, 1), up, "up stays the container's");
  // The yoffset goes along the container's tilted up axis, so its height is 0.5 * cos(0.4) =
  // 0.461.
  EXPECT_NEAR(m.m[13], 0.5f * up.y, 1e-5f);
  V_t f = Row(m, 2);
  EXPECT_EQ(f.y, 0.0f);
  // Taken from the container's position at x = 1, not from the raised icon: (5, 0, 2), normalized
  // to about (0.928, 0, 0.371).
  V_t toEye = {Elmvar_CamEye.x - 1.0f, 0.0f, Elmvar_CamEye.z};
  V_Norm(&toEye);
  ExpectNear(f, toEye, "forward: the eye, level");

  // Here the height counts as well: (5, 4, 2), again from the container without the yoffset.
  V_t eye = {Elmvar_CamEye.x - 1.0f, Elmvar_CamEye.y, Elmvar_CamEye.z};
  V_Norm(&eye);
  ExpectNear(Row(facing->IconMatrix(), 2), eye, "forward at the eye");
  // The camera matrix is the identity, so its up is (0, 1, 0). It is used as it stands, not
  // squared to the forward row, which leans up by about 0.6.
  ExpectNear(Row(facing->IconMatrix(), 1), {0, 1, 0}, "the camera's up");
}

}  // namespace

}  // namespace point_of_interest_components_test

#undef TRIGGER
#undef ICON

// Person event boxes: which characters count, what is sent and how often,
// switching the box off and on, and a box over the instance's collision
// shape that waits for the shape.
#include <gtest/gtest.h>

#include <string>

#include "components/PersonEventBoxComponent.h"
#include "tests/components/PlacedRig.h"

namespace person_event_box_test {

namespace {

const char* kBoxXml = R"(<archetypes name="boxes">
  <archetype name="box">
    <component name="b" type="personeventbox"/>
    <component name="p" type="messageprobe"/>
  </archetype>
</archetypes>)";

constexpr u32 kTriggerPlayer = 23, kTriggerAi = 24, kPlayer = 18;

class PersonEventBoxTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kBoxXml);
  }
  // Defaults describe a player box over the placed bounds, without a name filter. The four
  // messages are all different, so a test can tell switching the box from what the box sends.
  static PersonEventBoxParams Params(u32 once, u32 isAi = 0, u32 aiName = 0, u32 shape = 0) {
    PersonEventBoxParams p;
    p.isActive = 1;
    p.useCollisionShape = shape;
    p.createMessage = RigId("on");
    p.destroyMessage = RigId("off");
    p.once = once;
    p.isAi = isAi;
    p.aiName = aiName;
    p.hitMessage = RigId("hit");
    p.leftMessage = RigId("left");
    return p;
  }
  static PersonEventBoxComponent* BoxOf(ComponentContainer* c) {
    return static_cast<PersonEventBoxComponent*>(c->GetComponentByType(int(PersonEventBoxComponent::TYPE_ID)));
  }
  // The hit and left messages received since the last call.
  static std::string Sent() {
    // Keeps the order of arrival and drops other messages, such as the on and off sent by a test.
    // The whole log is cleared, so each call covers only what came after the one before.
    std::string s;
    for (const RigMessage& m : ComponentRig_Messages())
      s += m.msg == RigId("hit") ? "hit " : m.msg == RigId("left") ? "left " : "";
    ComponentRig_Messages().clear();
    return s;
  }
  static std::vector<u8> Record(ComponentContainer* c) {
    std::vector<u8> bytes(BoxOf(c)->PersistenceSize());
    BoxOf(c)->PersistenceSave(bytes.data());
    return bytes;
  }
  // The low x face of the box. It needs a phantom, so callers check first that there is one.
  static float MinX(ComponentContainer* c) { return BoxOf(c)->GetPhantom()->getAabb().m_min(0); }
};

TEST_F(PersonEventBoxTest, AnEntryAndAnExitInOneFrameCancelAndOnceHoldsUntilAReset) {
  Block("box", PersonEventBoxComponent::TYPE_ID, Params(1));
  Place({1, "box", {-2, -2, -2}, {2, 2, 2}});
  StartStreams();
  ComponentContainer* c = FromInstance(1, At(0, 0, 0));
  ASSERT_NE(c, nullptr);
  hkpRigidBody* a = Character({0, 0, 0}, kTriggerPlayer);
  hkpRigidBody* b = Character({50, 0, 0}, kTriggerPlayer);
  Tick();
  EXPECT_EQ(Sent(), "hit ");
  // The record is two words of four bytes, high byte first.
  EXPECT_EQ(Record(c), (std::vector<u8>{0, 0, 0, 4, 0, 0, 0, 1})) << "enabled as stored, hit sent";

  MoveTo(a, {50, 0, 0});
  MoveTo(b, {0, 0, 0});
  // One body leaves as another enters, so the number inside is 1 before and after, and neither
  // message is sent.
  Tick();
  EXPECT_EQ(Sent(), "");

  const V_t out = {50, 0, 0}, in = {0, 0, 0};
  // Step 0 sends the first exit; the entry and exit after it are silent, as both messages are
  // spent. The reset before step 3 lets a hit through again, but the exit in step 4 still sends
  // nothing.
  const char* expected[] = {"left ", "", "", "hit ", ""};
  for (int i = 0; i < 5; ++i) {
    if (i == 3) ComponentRig_Reset(c);
    MoveTo(b, i % 2 ? in : out);
    Tick();
    EXPECT_EQ(Sent(), expected[i]) << "step " << i;
  }
  c->Release();
}

TEST_F(PersonEventBoxTest, AnAiBoxCountsEveryAiBodyOrOnlyTheNamedOne) {
  const struct {
    u32 isAi, aiName, layer;
    int names[2];
    int counted;
  } cases[] = {
      {1, 0, kTriggerAi, {5, 6}, 2},
      {1, 5, kTriggerAi, {6, 5}, 1},
      {0, 5, kTriggerPlayer, {6, 7}, 2},  // a player box ignores the name
      {1, 0, kTriggerPlayer, {5, 6}, 0},  // players never reach an AI box
  };
  for (u32 i = 0; i < std::size(cases); ++i) Place({i + 1, "box", {-2, -2, -2}, {2, 2, 2}});
  StartStreams();
  for (u32 i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // All instances share the archetype "box", so its parameters are replaced before each instance
    // is made.
    Block("box", PersonEventBoxComponent::TYPE_ID, Params(0, cases[i].isAi, cases[i].aiName));
    // The boxes stand 100 apart, so characters left over from earlier cases cannot reach the
    // current one.
    const float x = 100.0f * float(i + 1);
    ComponentContainer* c = FromInstance(i + 1, At(x, 0, 0));
    ASSERT_NE(c, nullptr);
    Tick();
    for (int name : cases[i].names) {
      hkpRigidBody* body = Character({x, 0, 0}, cases[i].layer, name);
      Tick();
      // Each body is taken out before the next comes in; with two inside at once, the messages
      // would no longer count single bodies.
      MoveTo(body, {x, 50, 0});
      Tick();
    }
    std::string expected;
    for (int k = 0; k < cases[i].counted; ++k) expected += "hit left ";
    EXPECT_EQ(Sent(), expected);
    c->Release();
  }
}

TEST_F(PersonEventBoxTest, SwitchingTheBoxRebuildsItWhereTheEntityIsAndOnlyAMovableOneFollows) {
  Block("box", PersonEventBoxComponent::TYPE_ID, Params(0));
  Place({1, "box", {-2, -2, -2}, {2, 2, 2}});
  StartStreams();
  ComponentContainer* c = FromInstance(1, At(0, 0, 0));
  ASSERT_NE(c, nullptr);
  Tick();
  ASSERT_NE(BoxOf(c)->GetPhantom(), nullptr);
  c->local.m[12] = 50.0f;
  Tick();
  EXPECT_FLOAT_EQ(MinX(c), -2.0f) << "a fixed entity's box stays";

  c->SendMsg(int(RigId("off")), 0);
  EXPECT_NE(BoxOf(c)->GetPhantom(), nullptr) << "gone at the next update";
  Tick();
  EXPECT_EQ(BoxOf(c)->GetPhantom(), nullptr);
  // Switched off, both words of the record are zero.
  EXPECT_EQ(Record(c), (std::vector<u8>(8, 0)));
  c->SendMsg(int(RigId("on")), 0);
  Tick();
  ASSERT_NE(BoxOf(c)->GetPhantom(), nullptr);
  // The rebuilt box is centred on the entity's present x of 50, less the half width of 2. The
  // earlier move, ignored while the box stood, counts now.
  EXPECT_FLOAT_EQ(MinX(c), 48.0f);

  c->EnableMovable();
  c->local.m[12] = 80.0f;
  Tick();
  // Once movable, the entity takes its standing box along: 80 - 2, without switching it off and
  // on.
  EXPECT_FLOAT_EQ(MinX(c), 78.0f);
  c->Release();
}

TEST_F(PersonEventBoxTest, AShapeBoxWaitsForItsShapeThenReportsAndHitsNothing) {
  Block("box", PersonEventBoxComponent::TYPE_ID, Params(0, 0, 0, 1));
  Shape(0x5A, 2.0f);
  Place({1, "box", {-2, -2, -2}, {2, 2, 2}, 0.0f, 0x5A});
  StartStreams();
  ComponentContainer* c = FromInstance(1, At(0, 0, 0));
  ASSERT_NE(c, nullptr);
  hkpRigidBody* player = Character({0, 0, 0}, kPlayer);
  // Ticks alone do not bring the shape in; the Frame calls below do. Until then the box must stay
  // without a body, even with the player standing in it.
  for (int frame = 0; frame < 3; ++frame) {
    Tick();
    EXPECT_EQ(BoxOf(c)->GetBody(), nullptr) << "the shape has not arrived: frame " << frame;
  }
  for (int i = 0; i < 3; ++i) Frame();
  Tick();
  ASSERT_NE(BoxOf(c)->GetBody(), nullptr);
  EXPECT_EQ(Sent(), "");
  Tick();
  EXPECT_EQ(Sent(), "hit ") << "the volume reports from the step after it was made";
  EXPECT_EQ(BoxOf(c)->GetBody()->getMotionType(), hkpMotion::MOTION_FIXED);

  // The volume pushes nobody and stops no ray.
  const V_t from = {1.5f, 10, 0}, to = {1.5f, -10, 0};
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 0, nullptr, nullptr, nullptr), 0);
  MoveTo(player, {0, 10, 0});
  Tick();
  EXPECT_EQ(Sent(), "left ");
  c->Release();
}

}  // namespace

}  // namespace person_event_box_test

// The collision listener: a body's contacts through the kit, the one message
// per frame with the last impulse, the speed and name filters, the once rule
// across saves, characters matched by layer, a body that comes late, and the
// switch of the own body to simulated.
#include <gtest/gtest.h>

#include "components/CollisionListenerComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/StrayBall.h"

namespace collision_listener_component_test {

namespace {

// Held by its container (keyframed) until something makes it dynamic.
#define CRATE                                                                          \
  R"(<component name="d" type="physicaldynamic"><bool name="isactive" value="true"/>)" \
  R"(<int name=")" PHYS_SHAPE_NAME R"(" value="45253"/><float name="mass" value="2"/></component>)"
#define LISTENER(items, once, dynamic)                                                              \
  R"(<component name="l" type="collisionlistener"><list name="objectlist">)" items R"(</list>)"     \
  R"(<float name="minspeed" value="1"/><crc32 name="message" value="bump"/>)"                       \
  R"(<bool name="once" value=")" once R"("/><bool name="physicaldynamic" value=")" dynamic R"("/>)" \
  R"(</component><component name="p" type="messageprobe"/>)"
#define LAYERS R"(<item value="layer_dynamic"/><item value="layer_player"/>)"

const char* kListenerXml = "<archetypes name=\"listeners\">"
    "<archetype name=\"watcher\">" CRATE LISTENER(LAYERS, "false", "false") "</archetype>"
    "<archetype name=\"once\">" CRATE LISTENER(LAYERS, "true", "false") "</archetype>"
    "<archetype name=\"turner\">" CRATE LISTENER(LAYERS, "false", "true") "</archetype>"
    "<archetype name=\"deaf\">" CRATE LISTENER("", "false", "false") "</archetype>"
    "<archetype name=\"bodiless\">" LISTENER(R"(<item value="bob"/>)", "false", "false") "</archetype>"
    "<archetype name=\"byname\">" CRATE LISTENER(R"(<item value="bob"/>)", "false", "false") "</archetype>"
    R"(<archetype name="ball"><component name="b" type="physicaldynamicshape">)"
    R"(<bool name="isactive" value="true"/><bool name=")" PHYS_START_DYNAMIC R"(" value="true"/>)"
    R"(<crc32 name="collisionlayer" value="layer_dynamic"/><float name="radius" value="0.5"/>)"
    R"(<float name="mass" value="1"/><float name="gravityfactor" value="1"/></component></archetype>)"
    "</archetypes>";

constexpr float kStep = 1.0f / 60;
constexpr int kLayerDynamic = 5, kLayerPlayer = 18, kLayerStatic = 1;

class CollisionListenerTest : public PhysicalRig {
 protected:
  void SetUp() override {
    PhysicalRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kListenerXml);
  }
  // A container of the archetype with its body and its listener in place.
  static ComponentContainer* Listening(const char* archetype, int id = 0) {
    ComponentContainer* c = Made(archetype, id);
    World(kStep);
    return c;
  }
  static CollisionListenerComponent* Listener(ComponentContainer* c) {
    return ComponentOfType<CollisionListenerComponent>(c);
  }
  // A ball on the layer, out of the way, named when name is non-zero.
  static hkpRigidBody* Other(u32 layer, int name = 0) { return StrayBall_Add(layer, name); }
  // A new contact point of the listened body with other, as the kit reports
  // it during a step: the lower identifier is A, the normal points from B to
  // A, the speed is negative while they approach.
  static void Contact(CollisionListenerComponent* l, hkpRigidBody* other, float speed, V_t normal) {
    hkpRigidBody* own = l->GetBody();
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(own->getCollisionListeners().size(), 1u);
    const bool ownIsA = own->getUid() < other->getUid();
    hkpContactPointAddedEvent e = {
        {(ownIsA ? own : other)->getCollidable()}, {(ownIsA ? other : own)->getCollidable()}, {}, {}, 0.0f, speed, 1};
    e.m_normal.set(normal.x, normal.y, normal.z);
    own->getCollisionListeners()[0]->contactPointAddedCallback(e);
  }
  static int Bumps() { return RigMessages_Count(RigId("bump")); }
};

}  // namespace

TEST_F(CollisionListenerTest, ABallFallingOnTheBodyIsHeardThroughTheKit) {
  ComponentContainer* c = Listening("watcher");
  ComponentContainer* ball = Made("ball");
  MoveTo(ball, 0, 3, 0);
  World(kStep, 10);
  EXPECT_EQ(Bumps(), 0);
  World(kStep, 50);
  EXPECT_GE(Bumps(), 1);
  // The crate is A (made first): the normal from the ball down, times a
  // closing speed, points up.
  EXPECT_GT(Listener(c)->GetImpulse().y, 3.0f);
  c->Release();
  ball->Release();
}

TEST_F(CollisionListenerTest, CountedContactsOfOneStepGiveOneMessageWithTheLastImpulse) {
  ComponentContainer* c = Listening("watcher");
  CollisionListenerComponent* l = Listener(c);
  hkpRigidBody* mover = Other(kLayerDynamic);
  hkpRigidBody* wall = Other(kLayerStatic);
  Contact(l, mover, -2.0f, {0, 1, 0});
  Contact(l, mover, 1.0f, {1, 0, 0});  // exactly the minimum speed counts
  EXPECT_EQ(Bumps(), 0) << "marked only";
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 1);
  // The listened body is A here, so the impulse is the normal times the speed.
  EXPECT_V_NEAR(l->GetImpulse(), 1.0f, 0.0f, 0.0f, 0.0f);
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 1) << "nothing new";

  Contact(l, mover, 0.99f, {0, 1, 0});
  Contact(l, wall, -5.0f, {0, 1, 0});  // its layer is not listed
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 1);
  c->Release();

  ComponentContainer* deaf = Listening("deaf");
  Contact(Listener(deaf), Other(kLayerDynamic), -5.0f, {0, 1, 0});
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 1) << "an empty list hears nothing";
  deaf->Release();
}

TEST_F(CollisionListenerTest, TheImpulseTurnsRoundWhenTheListenedBodyIsB) {
  hkpRigidBody* early = Other(kLayerDynamic);  // a lower identifier than the crate's
  ComponentContainer* c = Listening("watcher");
  CollisionListenerComponent* l = Listener(c);
  ASSERT_LT(early->getUid(), l->GetBody()->getUid());
  Contact(l, early, -3.0f, {0, 0, 1});
  ComponentRig_Step(kStep);
  EXPECT_V_NEAR(l->GetImpulse(), 0.0f, 0.0f, 3.0f, 0.0f);
  c->Release();
}

TEST_F(CollisionListenerTest, OnceHoldsAcrossALoadedRecordAndAResetClearsIt) {
  ComponentContainer* c = Listening("once", 0x61);
  CollisionListenerComponent* l = Listener(c);
  hkpRigidBody* mover = Other(kLayerDynamic);
  Contact(l, mover, -2.0f, {0, 1, 0});
  ComponentRig_Step(kStep);
  ASSERT_EQ(Bumps(), 1);
  const std::vector<u8> saved = ComponentRig_Save(c);
  ComponentRig_Reset(c);
  EXPECT_FALSE(l->IsSent());
  ComponentRig_Load(c, saved);
  EXPECT_TRUE(l->IsSent());
  Contact(l, mover, -4.0f, {0, 1, 0});
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 1) << "sent already";
  EXPECT_FALSE(l->IsPending()) << "the contact is used up";
  EXPECT_V_NEAR(l->GetImpulse(), 0.0f, -2.0f, 0.0f, 0.0f);  // and its impulse is not kept
  l->HitByPerson(5.0f, nullptr, kLayerPlayer);
  EXPECT_EQ(Bumps(), 1) << "characters too";
  ComponentRig_Reset(c);
  Contact(l, mover, -2.0f, {0, 1, 0});
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 2);
  c->Release();
}

TEST_F(CollisionListenerTest, ACharacterMatchesByItsLayerOnlyAndIsHeardAtOnce) {
  ComponentContainer* byName = Listening("bodiless");
  CollisionListenerComponent* named = Listener(byName);
  EXPECT_EQ(named->GetBody(), nullptr);
  const V_t push = {1, 2, 3};
  named->HitByPerson(5.0f, &push, kLayerPlayer);  // its name, "bob", is never compared
  EXPECT_EQ(Bumps(), 0);
  byName->Release();

  ComponentContainer* c = Listening("watcher");
  CollisionListenerComponent* l = Listener(c);
  l->HitByPerson(0.5f, &push, kLayerPlayer);
  EXPECT_EQ(Bumps(), 0) << "too slow";
  l->HitByPerson(-1.0f, &push, kLayerPlayer);
  EXPECT_EQ(Bumps(), 1) << "the size of the speed counts";
  EXPECT_V_NEAR(l->GetImpulse(), 1, 2, 3, 0.0f);
  l->HitByPerson(2.0f, nullptr, kLayerPlayer);
  EXPECT_EQ(Bumps(), 2) << "not limited to one a frame";
  EXPECT_V_NEAR(l->GetImpulse(), 1, 2, 3, 0.0f);  // no impulse: the last one stays
  l->HitByPerson(2.0f, &push, 19);                // "layer_ai" is not listed
  EXPECT_EQ(Bumps(), 2);
  c->Release();

  // A body's name does count for body contacts.
  ComponentContainer* b = Listening("byname");
  Contact(Listener(b), Other(kLayerStatic, int(RigId("bob"))), -2.0f, {0, 1, 0});
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 3);
  b->Release();
}

TEST_F(CollisionListenerTest, ABodyMadeFramesLaterIsListenedTo) {
  ComponentContainer* c = ComponentRig_Make("watcher", 0);
  CollisionListenerComponent* l = Listener(c);
  World(kStep, 3);
  EXPECT_EQ(l->GetBody(), nullptr) << "the shape has not arrived";
  ServeShapes();
  World(kStep);
  hkpRigidBody* body = ComponentOfType<PhysicalDynamicComponent>(c)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  World(kStep);
  EXPECT_EQ(l->GetBody(), body);
  EXPECT_EQ(body->getCollisionListeners().size(), 1u);
  Contact(l, Other(kLayerDynamic), -2.0f, {0, 1, 0});
  ComponentRig_Step(kStep);
  EXPECT_EQ(Bumps(), 1);
  c->Release();
}

TEST_F(CollisionListenerTest, ACountedContactMakesTheOwnBodySimulated) {
  ComponentContainer* c = Listening("turner");
  CollisionListenerComponent* l = Listener(c);
  EXPECT_EQ(l->GetBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  Contact(l, Other(kLayerDynamic), -0.5f, {0, 1, 0});
  EXPECT_EQ(l->GetBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED) << "too slow to count";
  Contact(l, Other(kLayerDynamic), -2.0f, {0, 1, 0});
  EXPECT_EQ(l->GetBody()->getMotionType(), hkpMotion::MOTION_DYNAMIC);
  c->Release();
}

}  // namespace collision_listener_component_test

#undef CRATE
#undef LISTENER
#undef LAYERS

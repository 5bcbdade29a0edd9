// The shape bodies' simulated type and the impulse that launches bodies:
// shapes, gravity share, sleep, the action slot; the push's frame, scale,
// angular part, repeats and the script's force.
#include <gtest/gtest.h>

#include <cstring>

#include "components/ImpulseComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "script/ScriptMgr.h"
#include "script/VM.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace impulse_component_test {

namespace {

// The direction's quaternion is the identity, so the push runs along z of whichever frame applies.
// The PHYS names are pasted between raw literals and must be string literals themselves. The angle
// ax is in degrees.
#define IMPULSE(local, force, ax)                                                                 \
  R"(<component name="i" type="impulse"><crc32 name=")" PHYS_TRIGGER_MSG R"(" value="fire"/>)"    \
  R"(<bool name="islocalspace" value=")" local R"("/><float name="force" value=")" force R"("/>)" \
  R"(<float name=")" PHYS_ANGULAR_X R"(" value=")" ax R"("/>)"                                    \
  R"(<markmtx name="direction" pos="0 0 0" quat="0 0 0 1"/></component>)"
// The mass of 2 sets the speeds expected below: a force of 10 gives 10 / 2 = 5.
#define CRATE(extra)                                                                   \
  R"(<component name="d" type="physicaldynamic"><bool name="isactive" value="true"/>)" \
  R"(<int name=")" PHYS_SHAPE_NAME R"(" value="45253"/><float name="mass" value="2"/>)" extra R"(</component>)"
// The bits argument takes extra properties for a single archetype. A length of 0 gives a sphere
// and a greater one a capsule. The messages on and off bring the body into the world and take it
// out.
#define BALL(bits, length, gravity)                                                                       \
  R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)"               \
  R"(<bool name=")" PHYS_START_DYNAMIC R"(" value="true"/>)" bits R"(<float name="radius" value="0.5"/>)" \
  R"(<float name="length" value=")" length R"("/><float name="mass" value="2"/>)"                         \
  R"(<float name="gravityfactor" value=")" gravity R"("/><crc32 name="createmessage" value="on"/>)"       \
  R"(<crc32 name="destroymessage" value="off"/></component>)"

// The archetype both carries a crate and a ball, ballshot only the ball and unarmed no body: the
// three things an impulse can find in its container.
const char* kImpulseXml = "<archetypes name=\"impulse\">"
    "<archetype name=\"shot\">" CRATE("") IMPULSE("false", "10", "0") "</archetype>"
    "<archetype name=\"aimed\">" CRATE("") IMPULSE("true", "10", "0") "</archetype>"
    "<archetype name=\"spun\">" CRATE("") IMPULSE("false", "0", "90") "</archetype>"
    "<archetype name=\"both\">" CRATE("") BALL("", "0", "0") IMPULSE("false", "10", "0") "</archetype>"
    "<archetype name=\"ballshot\">" BALL("", "0", "0") IMPULSE("false", "10", "0") "</archetype>"
    "<archetype name=\"unarmed\">" IMPULSE("false", "10", "0") "</archetype>"
    "<archetype name=\"floater\">" BALL("", "0", "0") "</archetype>"
    "<archetype name=\"faller\">" BALL("", "0", "1") "</archetype>"
    "<archetype name=\"capsule\">" BALL("", "2", "0") "</archetype>"
    "<archetype name=\"awake\">" BALL("<bool name=\"" PHYS_NEVER_SLEEP "\" value=\"true\"/>", "0", "0") "</archetype>"
    "</archetypes>";

constexpr float kStep = 1.0f / 30;

// Counts how often the world runs it. Actions are reference counted, so one is made with new and
// given up with removeReference, not with delete.
class Counted : public hkpAction {
 public:
  void applyAction(const hkStepInfo&) override { ++steps; }
  hkpAction* clone() const override { return nullptr; }
  int steps = 0;
};

class ImpulseTest : public PhysicalRig {
 protected:
  void SetUp() override {
    PhysicalRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kImpulseXml);
  }
  // The class table goes with the script store the rig takes down.
  void TearDown() override {
    ImpulseComponent::DestroyTarnikClass();
    PhysicalRig::TearDown();
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    // The cast relies on the id alone: TYPE_ID must be T's own, or the pointer would have the
    // wrong type.
    return static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID)));
  }
  static V_t Spin(const hkpRigidBody* body) {
    const hkVector4 w = body->getAngularVelocity();
    return {w(0), w(1), w(2)};
  }
};

}  // namespace

TEST_F(ImpulseTest, ThePushFollowsTheFrameOfItsParametersOrOfTheContainer) {
  struct Case {
    const char* what;
    const char* archetype;
    Mtx_t placement;
    V_t speed;
  };
  // Turned a quarter about y: the container's z axis is world x.
  const Mtx_t turned = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
  // All three axes are doubled, so the aimed push becomes 2 x 10 / 2 = 10: the container's scale
  // counts as well as its turn.
  const Mtx_t scaled = {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
  const Case cases[] = {
      {"world frame, whatever the container's turn", "shot", turned, {0, 0, 5}},
      {"the container's frame", "aimed", turned, {5, 0, 0}},
      {"the container's scale", "aimed", scaled, {0, 0, 10}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Made(k.archetype);
    // Placed before the world steps, so that the body starts from this placement; the test looks
    // for the body only after that step.
    c->local = k.placement;
    World(kStep);
    hkpRigidBody* body = Of<PhysicalDynamicComponent>(c)->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_KEYFRAMED) << "held until fired";
    c->SendMsg(int(RigId("fire")), 0);
    EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_DYNAMIC);
    EXPECT_V_NEAR(Speed(body), k.speed.x, k.speed.y, k.speed.z, 1e-4f);
    c->Release();
    // A step after the release lets this case's body go before the next case is set up.
    World(kStep);
  }
}

TEST_F(ImpulseTest, TwoTriggersPushTwiceAndTheAngularPartTurnsAboutTheThirdAxis) {
  ComponentContainer* c = Made("shot");
  World(kStep);
  hkpRigidBody* body = Of<PhysicalDynamicComponent>(c)->GetRigidBody();
  c->SendMsg(int(RigId("fire")), 0);
  // No step runs between the two messages or before the check, so each push acts at once and they
  // add up: 5 + 5 = 10.
  c->SendMsg(int(RigId("fire")), 0);
  EXPECT_NEAR(Speed(body).z, 10.0f, 1e-4f);
  c->Release();

  // Here the force is 0, so the angular part acts alone: 90 degrees are 1.5708 radians.
  ComponentContainer* s = Made("spun");
  World(kStep);
  body = Of<PhysicalDynamicComponent>(s)->GetRigidBody();
  s->SendMsg(int(RigId("fire")), 0);
  // 1.5708 about z over the body's inertia there (1.0 per unit mass, mass 2).
  EXPECT_V_NEAR(Spin(body), 0, 0, 1.5707963f / 2.0f, 1e-4f);
  s->Release();
}

TEST_F(ImpulseTest, OnlyTheFirstDynamicTypeIsPushedAndNothingWithoutABody) {
  ComponentContainer* both = Made("both");
  World(kStep);
  both->SendMsg(int(RigId("fire")), 0);
  // The crate takes the whole push. The ball, though dynamic as well, keeps a speed of exactly 0.
  EXPECT_NEAR(Speed(Of<PhysicalDynamicComponent>(both)->GetRigidBody()).z, 5.0f, 1e-4f);
  EXPECT_V_NEAR(Speed(Of<PhysicalDynamicShapeComponent>(both)->GetRigidBody()), 0, 0, 0, 0.0f);
  both->Release();

  // With no PhysicalDynamicComponent in the container, the shape body is the one pushed, and gets
  // the same 10 / 2 = 5.
  ComponentContainer* ball = Made("ballshot");
  World(kStep);
  ball->SendMsg(int(RigId("fire")), 0);
  EXPECT_NEAR(Speed(Of<PhysicalDynamicShapeComponent>(ball)->GetRigidBody()).z, 5.0f, 1e-4f);
  ball->Release();

  ComponentContainer* unarmed = Made("unarmed");
  unarmed->SendMsg(int(RigId("fire")), 0);  // no body component: nothing
  unarmed->Release();

  // Fired before the shape arrives: active and dynamic, but no push.
  ComponentContainer* early = ComponentRig_Make("shot", 0);
  PhysicalDynamicComponent* d = Of<PhysicalDynamicComponent>(early);
  early->SendMsg(int(RigId("fire")), 0);
  EXPECT_EQ(d->GetFlags() & (DYNAMIC_ACTIVE | DYNAMIC_DYNAMIC), u32(DYNAMIC_ACTIVE | DYNAMIC_DYNAMIC));
  // The body arrives only now, after the message. The flags the message set have lasted, but the
  // push was not kept for later, so the body has no speed.
  ServeShapes();
  World(kStep);
  ASSERT_NE(d->GetRigidBody(), nullptr);
  EXPECT_NEAR(Speed(d->GetRigidBody()).z, 0.0f, 1e-6f);
  early->Release();
}

TEST_F(ImpulseTest, SetforceChangesTheNextPushAndRefusesWhatIsNoNumber) {
  const char* source = "function setvia(obj, f) obj:setforce(f) return 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "impulse.ds"), 1);
  ComponentContainer* c = Made("shot", 0x71);
  World(kStep);
  ImpulseComponent* i = Of<ImpulseComponent>(c);
  EXPECT_TRUE(i->IsTarnikType(0x414A80DF));
  EXPECT_TRUE(i->IsTarnikType(0x49FEA157));
  // Puts the object in stack slot 0 and the value in slot 1, then calls setvia with those two
  // arguments.
  auto call = [&](VM::VarType f) {
    VM::SetTable(&VM::maFullStack[0], i->GetTarnikTable());
    VM::maFullStack[1] = f;
    DScriptMgr::Call(RigId("setvia"), 2, 100);
  };
  VM::VarType n;
  VM::SetNumber(&n, 20.0f);
  call(n);
  EXPECT_EQ(i->GetForce(), 20.0f);
  VM::VarType b;
  VM::SetBool(&b, 1);
  {
    // The capture covers this one call, whose output must name the argument and both types.
    OutputCapture out;
    call(b);
    EXPECT_NE(out.Take().find("is handed a value of type 'Boolean' as argument 1 where it takes 'Number'"),
              std::string::npos);
  }
  EXPECT_EQ(i->GetForce(), 20.0f) << "kept";
  // The refused Boolean left the 20 in place, so the speed is 20 / 2 = 10, twice what the block's
  // own force gives.
  c->SendMsg(int(RigId("fire")), 0);
  EXPECT_NEAR(Speed(Of<PhysicalDynamicComponent>(c)->GetRigidBody()).z, 10.0f, 1e-4f);
  EXPECT_EQ(ComponentRig_Save(c).size(), 32u) << "the force is not saved: only the body's record";
  c->Release();
}

TEST_F(ImpulseTest, ShapeBodiesAreSpheresOrCapsulesAlongZ) {
  ComponentContainer* ball = Made("floater");
  ComponentContainer* capsule = ComponentRig_Make("capsule", 0);
  // Out of the way of the rays below, which run along z at x = 0 and are meant to meet only the
  // capsule.
  MoveTo(ball, 10, 0, 0);
  World(kStep);
  hkpRigidBody* sphereBody = Of<PhysicalDynamicShapeComponent>(ball)->GetRigidBody();
  hkpRigidBody* capsuleBody = Of<PhysicalDynamicShapeComponent>(capsule)->GetRigidBody();
  ASSERT_TRUE(sphereBody && capsuleBody);
  EXPECT_EQ(sphereBody->getCollidable()->getShape()->getType(), HK_SHAPE_SPHERE);
  EXPECT_EQ(capsuleBody->getCollidable()->getShape()->getType(), HK_SHAPE_CAPSULE);
  EXPECT_EQ(capsuleBody->getMotionType(), hkpMotion::MOTION_SPHERE_INERTIA);
  EXPECT_EQ(capsuleBody->getQualityType(), HK_COLLIDABLE_QUALITY_BULLET);
  // Rays along z meet the capsule's ends at -1.5 and +1.5.
  const V_t below = {0, 0, -5}, above = {0, 0, 5};
  float fraction = 0;
  // The rays are 10 long. Half the length of 2 plus the radius of 0.5 puts an end at 1.5, so the
  // ray from -5 hits after 3.5, at a fraction of 0.35.
  ASSERT_EQ(HavokPhysics::DoRayCast(&below, &above, 0, &fraction, nullptr, nullptr), 1);
  EXPECT_NEAR(-5.0f + 10.0f * fraction, -1.5f, 0.02f);
  ASSERT_EQ(HavokPhysics::DoRayCast(&above, &below, 0, &fraction, nullptr, nullptr), 1);
  EXPECT_NEAR(5.0f - 10.0f * fraction, 1.5f, 0.02f);
  // Its mass properties are the sphere's of its radius.
  const float sphere = 0.4f * 2.0f * 0.25f;
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(capsuleBody->getInertiaDiagonalLocal()(axis), sphere, 1e-6f);
    EXPECT_NEAR(sphereBody->getInertiaDiagonalLocal()(axis), sphere, 1e-6f);
  }
  ball->Release();
  capsule->Release();
}

TEST_F(ImpulseTest, TheGravityShareAndTheNeverSleepingBit) {
  ComponentContainer* floater = ComponentRig_Make("floater", 0);
  ComponentContainer* faller = ComponentRig_Make("faller", 0);
  ComponentContainer* awake = ComponentRig_Make("awake", 0);
  // The bodies are set 20 apart, so that no contact can move one or keep it awake.
  MoveTo(faller, 20, 0, 0);
  MoveTo(awake, -20, 0, 0);
  World(kStep);
  hkpRigidBody* f = Of<PhysicalDynamicShapeComponent>(floater)->GetRigidBody();
  hkpRigidBody* g = Of<PhysicalDynamicShapeComponent>(faller)->GetRigidBody();
  hkpRigidBody* a = Of<PhysicalDynamicShapeComponent>(awake)->GetRigidBody();
  EXPECT_EQ(f->getGravityFactor(), 0.0f) << "a block that leaves it at 0 floats";
  EXPECT_EQ(g->getGravityFactor(), 1.0f);
  // 30 steps of a thirtieth make one second, so the faller gains 9.8 x 1 while the floater gains
  // nothing.
  World(kStep, 30);
  EXPECT_NEAR(Speed(f).y, 0.0f, 1e-6f);
  EXPECT_NEAR(Speed(g).y, -9.8f, 0.05f) << "a second of the world's gravity";
  // Ten seconds more. The floater and the awake body are both weightless and at rest and differ
  // only in the never-sleep bit, so that bit decides which one sleeps.
  World(kStep, 300);
  EXPECT_FALSE(f->isActive()) << "at rest, the kit puts it to sleep";
  EXPECT_TRUE(a->isActive()) << "never";
  EXPECT_TRUE(a->isDeactivationDisabled());
  floater->Release();
  faller->Release();
  awake->Release();
}

TEST_F(ImpulseTest, AShapeBodysActionActsFromItsNextEntry) {
  ComponentContainer* c = ComponentRig_Make("floater", 0);
  World(kStep);
  PhysicalDynamicShapeComponent* d = Of<PhysicalDynamicShapeComponent>(c);
  // The new action starts with one reference, which stays the test's; AddAction takes the second.
  auto* action = new Counted;
  d->AddAction(action);
  EXPECT_EQ(action->getReferenceCount(), 2) << "a reference of the component's own";
  World(kStep, 3);
  EXPECT_EQ(action->steps, 0) << "the body was already in the world";
  // The step between off and on lets the body leave the world, so that on is a real re-entry and
  // takes the action in too. Of the three steps after it, two count for the action, at two calls
  // each: 4.
  c->SendMsg(int(RigId("off")), 0);
  World(kStep);
  c->SendMsg(int(RigId("on")), 0);
  World(kStep, 3);
  // The world steps a thirtieth of a second as two sixtieths, and the action
  // acts in each.
  EXPECT_EQ(action->steps, 2 * 2) << "in with the body, after it";
  c->Release();
  World(kStep);
  EXPECT_EQ(action->getReferenceCount(), 1) << "the component's reference went with it";
  // Gives up the test's own reference, the last one, which frees the action.
  action->removeReference();
}

}  // namespace impulse_component_test

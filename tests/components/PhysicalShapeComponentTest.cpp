// The shape body type: its body mode, and its phantom, which follows a
// movable container, comes back after a deactivation and waits in the
// pending list until it has been active.
#include <gtest/gtest.h>

#include "components/PhysicalShapeComponent.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

using Lists = ThreeListFactoryOf<PhysicalShapeComponent>;
// ListOf results are compared with these values, so their order has to match the order of the
// factory's three lists.
enum { PENDING, MOVING, STATIC };

// The literal is cut around PHYS_PHANTOM so that the macro's text is pasted in as the parameter
// name. "sensor" and "idle" set that parameter and get a phantom. "post" leaves it out and gets a
// rigid body, and its length besides the radius makes the shape a capsule.
const char* kShapeXml = R"(<archetypes name="shapes">
  <archetype name="sensor">
    <component name="s" type="physicalshape">
      <bool name="isactive" value="true"/><float name="radius" value="0.5"/>
      <int name=")" PHYS_PHANTOM R"(" value="1"/>
      <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/>
    </component>
  </archetype>
  <archetype name="idle">
    <component name="s" type="physicalshape">
      <bool name="isactive" value="false"/><float name="radius" value="0.5"/><int name=")" PHYS_PHANTOM R"(" value="1"/>
    </component>
  </archetype>
  <archetype name="post">
    <component name="s" type="physicalshape">
      <bool name="isactive" value="true"/><float name="radius" value="0.5"/><float name="length" value="2"/>
    </component>
  </archetype>
</archetypes>)";

constexpr float kStep = 1.0f / 30;

class ShapeTest : public PhysicalRig {
 protected:
  // The rig has to be up before the archetypes are parsed; the capture spans only the parsing.
  void SetUp() override {
    PhysicalRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kShapeXml);
  }
  static PhysicalShapeComponent* Shape(ComponentContainer* c) {
    return static_cast<PhysicalShapeComponent*>(c->GetComponentByType(int(PhysicalShapeComponent::TYPE_ID)));
  }
  static V_t PhantomAt(const PhysicalShapeComponent* s) {
    const hkVector4 p = s->GetPhantom()->getPosition();
    return {p(0), p(1), p(2)};
  }
};

}  // namespace

TEST_F(ShapeTest, APhantomFollowsAMovableContainerAndStaysWithAFixedOne) {
  ComponentContainer* moving = ComponentRig_Make("sensor", 0);
  ComponentContainer* fixed = ComponentRig_Make("sensor", 0);
  // Set before the first frame, since the list checked below is the one the component is in after
  // that frame.
  moving->flags |= CONTAINER_MOVABLE;
  World(kStep);
  PhysicalShapeComponent* m = Shape(moving);
  PhysicalShapeComponent* f = Shape(fixed);
  ASSERT_NE(m->GetPhantom(), nullptr);
  ASSERT_NE(f->GetPhantom(), nullptr);
  EXPECT_EQ(m->GetRigidBody(), nullptr);
  EXPECT_EQ(m->GetPhantom()->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(Lists::ListOf(m), MOVING);
  EXPECT_EQ(Lists::ListOf(f), STATIC);
  MoveTo(moving, 3, 0, 0);
  MoveTo(fixed, 3, 0, 0);
  World(kStep);
  // Both containers moved to x = 3, but only the phantom in the moving list was carried along; the
  // other stays where it was made.
  EXPECT_V_NEAR(PhantomAt(m), 3, 0, 0, 1e-6f);
  EXPECT_V_NEAR(PhantomAt(f), 0, 0, 0, 1e-6f);

  // Name and component only.
  EXPECT_EQ(HavokPhysics::GetObjectComponent(m->GetPhantom()), m);
  EXPECT_EQ(HavokPhysics::GetObjectName(m->GetPhantom()), int(moving->GetName()));
  EXPECT_EQ(HavokPhysics::GetObjectProperty(m->GetPhantom(), HAVOK_PROPERTY_OWNER), nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(m->GetPhantom(), HAVOK_PROPERTY_SURFACE), nullptr);
  moving->Release();
  fixed->Release();
}

TEST_F(ShapeTest, ADestroyedPhantomIsMadeAgainAtTheContainerByTheNextUpdate) {
  ComponentContainer* c = ComponentRig_Make("sensor", 0);
  World(kStep);
  PhysicalShapeComponent* s = Shape(c);
  // "off" is the archetype's destroymessage. No frame runs before the checks, so the phantom has
  // to leave the world while the message is handled.
  c->SendMsg(int(RigId("off")), 0);
  EXPECT_EQ(s->GetPhantom(), nullptr);
  EXPECT_TRUE(HavokPhysics::GetWorld()->getPhantoms().empty());
  EXPECT_EQ(Lists::ListOf(s), PENDING);
  // Moved while no phantom exists. The container is not movable, so a phantom at y = 4 can only
  // have been made there, not have followed.
  MoveTo(c, 0, 4, 0);
  World(kStep);
  ASSERT_NE(s->GetPhantom(), nullptr);
  EXPECT_V_NEAR(PhantomAt(s), 0, 4, 0, 1e-6f);
  c->Release();
}

TEST_F(ShapeTest, APhantomNeverActiveWaitsInThePendingListAndDoesNotFollow) {
  ComponentContainer* c = ComponentRig_Make("idle", 0);
  c->flags |= CONTAINER_MOVABLE;
  // The second frame shows that the component stays pending and is not just one update late.
  World(kStep, 2);
  PhysicalShapeComponent* s = Shape(c);
  ASSERT_NE(s->GetPhantom(), nullptr);
  EXPECT_EQ(s->GetPhantom()->getWorld(), HavokPhysics::GetWorld()) << "in the world whatever the active state";
  EXPECT_EQ(Lists::ListOf(s), PENDING);
  // The container is movable, so it is the pending list alone that leaves the phantom at the
  // origin.
  MoveTo(c, 2, 0, 0);
  World(kStep);
  EXPECT_V_NEAR(PhantomAt(s), 0, 0, 0, 1e-6f);
  c->Release();
}

TEST_F(ShapeTest, ABodyModeCapsuleIsFixedOnAFixedContainer) {
  ComponentContainer* c = ComponentRig_Make("post", 0);
  World(kStep);
  PhysicalShapeComponent* s = Shape(c);
  hkpRigidBody* body = s->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(s->GetPhantom(), nullptr);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_FIXED);
  EXPECT_EQ(body->getCollidable()->getShape()->getType(), HK_SHAPE_CAPSULE);
  EXPECT_EQ(Lists::ListOf(s), STATIC);
  // The ray runs 10 units down Z through the capsule's axis. The upper end lies at half the length
  // plus the radius, 2 / 2 + 0.5 = 1.5, so the hit fraction is near 0.35: 5 - 10 * 0.35 = 1.5.
  const V_t above = {0, 0, 5}, below = {0, 0, -5};
  float fraction = 0;
  ASSERT_EQ(HavokPhysics::DoRayCast(&above, &below, 0, &fraction, nullptr, nullptr), 1);
  EXPECT_NEAR(5.0f - 10.0f * fraction, 1.5f, 0.02f);
  c->Release();
}

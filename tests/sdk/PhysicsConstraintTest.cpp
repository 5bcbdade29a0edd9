// The kit's constraints as the world keeps them: what it refuses, and
// constraints leaving with a body that leaves.
#include <gtest/gtest.h>

#include "sdk/physics/hkpConstraint.h"
#include "sdk/physics/hkpWorld.h"

namespace {

// Gives each test its own world and one sphere shape for its balls. Bodies start outside the
// world, and the test must release every body and joint it creates.
class PhysicsConstraint : public testing::Test {
 protected:
  void SetUp() override {
    world = new hkpWorld(hkpWorldCinfo());
    sphere = new hkpSphereShape(0.25f);
  }
  void TearDown() override {
    sphere->removeReference();
    world->removeReference();
  }
  // A simulated sphere at height y, the caller's reference held.
  hkpRigidBody* Ball(float y) {
    hkpRigidBodyCinfo ci;
    ci.m_shape = sphere;
    ci.m_position.set(0.0f, y, 0.0f);
    ci.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
    return new hkpRigidBody(ci);
  }
  // Pins two bodies together at the world origin, midway between balls at heights 1 and -1. Their
  // current transforms place the pivot, so position them first. The caller owns the returned
  // reference.
  hkpConstraintInstance* Joint(hkpRigidBody* a, hkpRigidBody* b) {
    auto* data = new hkpBallAndSocketConstraintData;
    hkVector4 pivot;
    pivot.set(0.0f, 0.0f, 0.0f);
    data->setInWorldSpace(hkpConstraint_BodyTransform(a), hkpConstraint_BodyTransform(b), pivot);
    auto* joint = new hkpConstraintInstance(a, b, data);
    data->removeReference();
    return joint;
  }
  hkpWorld* world = nullptr;
  hkpSphereShape* sphere = nullptr;
};

TEST_F(PhysicsConstraint, TheWorldRefusesJointsToBodiesElsewhereAndDropsThoseOfABodyThatLeaves) {
  hkpRigidBody* a = Ball(1.0f);
  hkpRigidBody* b = Ball(-1.0f);
  hkpConstraintInstance* joint = Joint(a, b);
  EXPECT_EQ(world->addConstraint(joint), nullptr) << "neither body is in the world";
  world->addEntity(a);
  EXPECT_EQ(world->addConstraint(joint), nullptr) << "one body is not";
  world->addEntity(b);
  ASSERT_EQ(world->addConstraint(joint), joint);
  EXPECT_EQ(world->addConstraint(joint), nullptr) << "already in";
  EXPECT_EQ(joint->getOwner(), world);
  // One reference is the creator's and one the world's; the refused attempts added none.
  EXPECT_EQ(joint->getReferenceCount(), 2);

  world->stepDeltaTime(1.0f / 60.0f);
  world->removeEntity(b);
  EXPECT_TRUE(world->getConstraints().empty());
  EXPECT_EQ(joint->getOwner(), nullptr);
  EXPECT_EQ(joint->getReferenceCount(), 1) << "the creator's stays";
  world->stepDeltaTime(1.0f / 60.0f);
  // Removing the body already took the joint out, so this fails and the creator's reference stays
  // for the release below.
  EXPECT_EQ(world->removeConstraint(joint), HK_FAILURE);

  joint->removeReference();
  a->removeReference();
  b->removeReference();
}

TEST_F(PhysicsConstraint, AMalleableSpringOfStrengthZeroHoldsNothing) {
  // Strength 1 is the control: it shows that the same setup does hold the ball when the spring
  // works.
  for (float strength : {1.0f, 0.0f}) {
    hkpRigidBody* top = Ball(0.0f);
    top->setMotionType(hkpMotion::MOTION_FIXED);
    hkpRigidBody* hung = Ball(-1.0f);
    world->addEntity(top);
    world->addEntity(hung);
    auto* spring = new hkpStiffSpringConstraintData;
    hkVector4 origin;
    origin.set(0.0f, 0.0f, 0.0f);
    // Both pivots are the body centres, and the length of 1 equals the starting distance, so the
    // spring begins neither stretched nor squeezed.
    spring->setInBodySpace(origin, origin, 1.0f);
    auto* malleable = new hkpMalleableConstraintData(spring);
    spring->removeReference();
    malleable->setStrength(strength);
    auto* joint = new hkpConstraintInstance(hung, top, malleable);
    malleable->removeReference();
    ASSERT_EQ(world->addConstraint(joint), joint);
    // Sixty steps make one second; an unheld ball must drop more than 4 from its start at -1 to
    // pass the lower bound.
    for (int i = 0; i < 60; ++i) world->stepDeltaTime(1.0f / 60.0f);
    const float y = hung->getPosition()(1);
    if (strength > 0.0f)
      EXPECT_NEAR(y, -1.0f, 0.1f);
    else
      EXPECT_LT(y, -5.0f);
    // The joint leaves with this body, so it needs no removeConstraint call before its last
    // reference goes.
    world->removeEntity(hung);
    world->removeEntity(top);
    joint->removeReference();
    hung->removeReference();
    top->removeReference();
  }
}

}  // namespace

// Rolling balls: the component rig over a physics world with a fixed floor
// whose top is at y = 0 and which ends at x = +-20. Frames step the physics,
// then the components, as the world update does.
#pragma once
#include <gtest/gtest.h>

#include <cmath>

#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpShape.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/Stage.h"

// A dynamic ball of radius 0.5 and mass 2, made out of the world (it enters on
// "on"), then the archetype's other components.
#define BALL_COMPONENT                                                                                         \
  R"(<component name="b" type="physicaldynamicshape"><bool name="shapeokqlblx" value="true"/>)"                \
  R"(<float name="radius" value="0.5"/><float name="mass" value="2"/><float name="gravityfactor" value="1"/>)" \
  R"(<crc32 name="createmessage" value="on"/></component>)"

inline bool BallRig_Up() {
  if (!ComponentRig_Up() || !Stage_Up(STAGE_PHYSICS, {.worldSize = 5000.0f})) return false;
  hkpWorld* world = HavokPhysics::GetWorld();
  if (!world) return false;
  hkpBoxShape* shape = new hkpBoxShape(hkVector4{{20.0f, 0.5f, 20.0f, 0.0f}}, 0.0f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = shape;
  ci.m_position.set(0.0f, -0.5f, 0.0f);
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  auto* floor = new hkpRigidBody(ci);
  world->addEntity(floor);
  floor->removeReference();
  shape->removeReference();
  return true;
}

// The ladder takes the components down before the world: they hold bodies.
inline void BallRig_Down() { ComponentRig_Down(); }

inline void BallRig_World(float dt, int frames = 1) {
  for (int i = 0; i < frames; ++i) {
    HavokPhysics::Update(dt);
    ComponentRig_Step(dt);
  }
}

inline void BallRig_Place(ComponentContainer* c, float x, float y, float z) {
  c->local.m[12] = x;
  c->local.m[13] = y;
  c->local.m[14] = z;
}

inline void BallRig_SetSpeed(hkpRigidBody* body, float x, float y, float z) {
  hkVector4 v;
  v.set(x, y, z);
  body->setLinearVelocity(v);
}

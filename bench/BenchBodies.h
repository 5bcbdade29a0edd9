// What the physics benchmarks build their scenes from: the kit's vectors and
// rigid bodies handed to a world, which keeps the only reference.
#pragma once
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/fixtures/KitVector.h"

inline void Bench_AddBody(hkpWorld* world, const hkpShape* shape, hkVector4 at, hkpMotion::MotionType motion,
                          u32 layer) {
  hkpRigidBodyCinfo ci;
  ci.m_shape = shape;
  ci.m_position = at;
  ci.m_motionType = motion;
  ci.m_collisionFilterInfo = layer;
  ci.m_inertiaTensor.setDiagonal(0.4f, 0.4f, 0.4f);
  auto* body = new hkpRigidBody(ci);
  world->addEntity(body);
  body->removeReference();
}

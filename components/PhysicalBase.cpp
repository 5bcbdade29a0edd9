/*
 * Ties a rigid body to a container's transform: poses are read from the container's matrix without
 * its scale, given to the body, and written back with the scale restored. The functions keep no
 * state of their own; the settling flag and timer that PhysicalBase_Follow needs between updates
 * belong to its caller. Creating a body, tagging it and adding it to the world are separate steps,
 * and removing it from the world does not drop the caller's reference.
 */
#include "components/PhysicalBase.h"

#include <cmath>

#include "components/SurfaceComponents.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "data/RomInstance.h"
#include "data/StreamEntries.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpUtilities.h"

namespace {

constexpr f32 kMoveTolerance = 0.01f;
constexpr f32 kSettleTime = 1.0f;
// Compared with a squared distance, so the limit is 10 units; exactly 10 is still swept.
constexpr f32 kJumpDistanceSq = 100.0f;
constexpr f32 kMinKeyframeDt = 0.02f;

f32 RowLength(const Mtx_t* m, int row) {
  const f32* r = &m->m[4 * row];
  return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

}  // namespace

// Each axis row is divided by its length first, since scale would spoil the quaternion: a row (0,
// 2, 0) becomes (0, 1, 0). A row of zero length is left as it is to avoid dividing by zero.
void PhysicalBase_MtxRotation(Q_t* out, const Mtx_t* m) {
  Mtx_t axes = *m;
  for (int row = 0; row < 3; ++row) {
    const f32 length = RowLength(m, row);
    if (!(length > 0.0f)) continue;
    for (int col = 0; col < 3; ++col) axes.m[4 * row + col] /= length;
  }
  Q_Mtx(out, &axes);
}

PhysicalPose PhysicalBase_ContainerPose(const ComponentContainer* c) {
  PhysicalPose pose;
  const Mtx_t* m = c->GetCompMtx();
  pose.position.set(m->m[12], m->m[13], m->m[14], 0.0f);
  Q_t q;
  PhysicalBase_MtxRotation(&q, m);
  HavokQ_Q(pose.rotation, &q);
  return pose;
}

hkpRigidBody* PhysicalBase_CreateBody(const ComponentContainer* c, hkpShape* shape, u32 layer,
                                      hkpMotion::MotionType motion, float mass, float friction, float restitution,
                                      float linearDamping, float angularDamping, const V_t* inertia,
                                      const V_t* centreOfMass) {
  PhysicalPose pose;
  pose.position.set(0.0f, 0.0f, 0.0f);
  if (c) pose = PhysicalBase_ContainerPose(c);
  const V_t at = {pose.position(0), pose.position(1), pose.position(2)};
  // The wrapper hands the rotation to the kit as it stands: it is the kit's.
  const Q_t kit = {pose.rotation(0), pose.rotation(1), pose.rotation(2), pose.rotation(3)};
  return HavokPhysics::CreateRigidBody(shape, &at, &kit, layer, motion, mass, friction, restitution, linearDamping,
                                       angularDamping, inertia, centreOfMass);
}

void PhysicalBase_PlaceAtContainer(hkpRigidBody* body, const ComponentContainer* c) {
  const PhysicalPose pose = PhysicalBase_ContainerPose(c);
  body->setPositionAndRotation(pose.position, pose.rotation);
}

bool PhysicalBase_HasMoved(const hkpRigidBody* body, const ComponentContainer* c) {
  V_t at;
  V_HavokV(&at, body->getPosition());
  if (!V_CmpT(&at, c->GetCompPos(), kMoveTolerance)) return true;
  Q_t r, q;
  Q_HavokQ(&r, body->getRotation());
  PhysicalBase_MtxRotation(&q, c->GetCompMtx());
  // A quaternion and its negative are the same rotation, so the signs are matched before
  // comparing. For r = (0, 0, 0, 1) and q = (0, 0, 0, -1) the dot product is -1, s is -1, and all
  // four differences are 0.
  const f32 s = r.x * q.x + r.y * q.y + r.z * q.z + r.w * q.w < 0.0f ? -1.0f : 1.0f;
  return !(std::fabs(r.x - s * q.x) < kMoveTolerance && std::fabs(r.y - s * q.y) < kMoveTolerance &&
           std::fabs(r.z - s * q.z) < kMoveTolerance && std::fabs(r.w - s * q.w) < kMoveTolerance);
}

void PhysicalBase_BodyMtx(const hkpRigidBody* body, Mtx_t* out) {
  V_t at;
  Q_t q;
  V_HavokV(&at, body->getPosition());
  Q_HavokQ(&q, body->getRotation());
  Mtx_QV(out, &q, &at);
}

void PhysicalBase_Stop(hkpRigidBody* body) {
  hkVector4 zero;
  zero.set(0.0f, 0.0f, 0.0f);
  body->setLinearVelocity(zero);
  body->setAngularVelocity(zero);
}

void PhysicalBase_Tag(hkpRigidBody* body, const PhysicalBaseComponent* component, ComponentContainer* owner) {
  // This is the name an event box with an aiName filter compares against; a body without an owner
  // gets zero.
  HavokPhysics::SetObjectName(body, owner ? int(owner->GetName()) : 0);
  HavokPhysics::SetObjectComponent(body, component);
  HavokPhysics::SetObjectProperty(body, HAVOK_PROPERTY_OWNER, owner);
  HavokPhysics::SetObjectSurfaceComponent(body, SurfacePropertiesComponent::FromComponentContainer(owner));
}

IcsStr* PhysicalBase_RequestShape(u32 name, ComponentContainer* owner) {
  // A zero name stands for the shape of the owner's placed instance; without an instance it stays
  // zero.
  if (!name && owner) {
    RomInstance* rom = owner->GetRomInstance();
    name = rom ? RomInstance_IcsName(rom) : 0;
  }
  IcsStr* shape = IcsStr::Create(name, 0, 0);
  // Without it the object has no body, and nothing would tell.
  if (!shape) ComponentContainer_SayUnheld(owner, "PhysicalBase", STREAM_TYPE_ICS, name);
  return shape;
}

u32 PhysicalBase_Layer(u32 layerName) {
  return HavokPhysics::GivenCollisionLayer(layerName, "a body's \"collisionlayer\"");
}

bool PhysicalBase_Add(hkpRigidBody* body, hkpEntityActivation activation) {
  hkpWorld* world = HavokPhysics::GetWorld();
  return world && world->addEntity(body, activation);
}

void PhysicalBase_Remove(hkpRigidBody* body) {
  if (hkpWorld* world = body->getWorld()) world->removeEntity(body);
}

void PhysicalBase_Follow(hkpRigidBody* body, ComponentContainer* c, float dt, u32* flags, f32* settle) {
  if (PhysicalBase_HasMoved(body, c)) {
    *flags |= PHYSICAL_SETTLING;
    *settle = kSettleTime;
  } else if (*flags & PHYSICAL_SETTLING) {
    *settle -= dt;
    // The timer restarts at each move and runs down only while the container is still. With dt
    // 0.25 it reaches 0 on the fourth still update and ends on the fifth, at -0.25. The body must
    // then be stopped, or the velocity left by the last keyframe would carry it on.
    if (*settle < 0.0f) {
      PhysicalBase_Stop(body);
      *flags &= ~u32(PHYSICAL_SETTLING);
    }
  }
  if (*flags & PHYSICAL_SETTLING) {
    const PhysicalPose target = PhysicalBase_ContainerPose(c);
    const hkVector4 p = body->getPosition();
    const f32 dx = p(0) - target.position(0), dy = p(1) - target.position(1), dz = p(2) - target.position(2);
    if (dx * dx + dy * dy + dz * dz > kJumpDistanceSq) {
      // Far moves are teleports, never a sweep through what lies between.
      body->setPosition(target.position);
      body->setRotation(target.rotation);
    } else {
      // The keyframe sets the velocity that covers the remaining way in one step. The floor on dt
      // keeps the rate at 50 or less, even for a dt of zero: at dt 0.01, a gap of 1 unit gives a
      // speed of 50, not 100.
      hkpKeyFrameUtility::applyHardKeyFrame(target.position, target.rotation, 1.0f / std::fmax(dt, kMinKeyframeDt),
                                            body);
    }
  }
  // What is drawn is where the body is, at the container's scale.
  const Mtx_t* world = c->GetCompMtx();
  Mtx_t m;
  PhysicalBase_BodyMtx(body, &m);
  // The body's matrix has unit rows, so each takes the length of the container's matching row. The
  // translation row is not scaled.
  for (int row = 0; row < 3; ++row) {
    const f32 scale = RowLength(world, row);
    for (int col = 0; col < 3; ++col) m.m[4 * row + col] *= scale;
  }
  c->SetCompMtx(&m);
}

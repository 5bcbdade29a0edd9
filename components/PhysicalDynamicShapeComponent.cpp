/*
 * Supplies the base with a body built from parameters alone, a sphere or a capsule, so no streamed
 * entry is awaited and the first Update can make it. NewBody fills one construction record with
 * pose, material values, inertia and deactivation settings, and gives up its shape reference once
 * the body holds its own. AddAction only fills the slot; the base's PutInWorld brings the action
 * into the world.
 */
#include "components/PhysicalDynamicShapeComponent.h"

#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpUtilities.h"

// clang-format off
ComponentStructDescEntry aPhysicalDynamicShapeComponentStructDesc[17] = {
    {0x8DDAF3EE, COMPTYPE_FLAG,   52, DYNAMIC_SHAPE_ACTIVE,           nullptr, 0},  // "isactive"
    {0xE2D160E8, COMPTYPE_FLAG,   52, DYNAMIC_SHAPE_START_DYNAMIC,    nullptr, 0},  // start dynamic
    {0xD400088D, COMPTYPE_FLAG,   52, DYNAMIC_SHAPE_START_ASLEEP,     nullptr, 0},  // start asleep
    {0x61F25763, COMPTYPE_FLAG,   52, DYNAMIC_SHAPE_NEVER_DEACTIVATE, nullptr, 0},  // never deactivate
    {0x750F694A, COMPTYPE_WORD,   0,  0, nullptr, 0, false, NameKind::Message},  // "createmessage"
    {0xA3911CA7, COMPTYPE_WORD,   4,  0, nullptr, 0, false, NameKind::Message},  // "destroymessage"
    {0x88FE0911, COMPTYPE_WORD,   8,  0, nullptr, 0, false, NameKind::Message},  // dynamic message
    {0xBA8D99D8, COMPTYPE_WORD,   12, 0, nullptr, 0, false, NameKind::Message},  // non-dynamic message
    {0x39931633, COMPTYPE_WORD,   16, 0, nullptr, 0, false, NameKind::CollisionLayer},  // "collisionlayer"
    {0x3B7C6E5A, COMPTYPE_FLOAT1, 20, 0, nullptr, 0},  // "radius"
    {0x017D9EB2, COMPTYPE_FLOAT1, 24, 0, nullptr, 0},  // "length"
    {0x6C035B66, COMPTYPE_FLOAT1, 28, 0, nullptr, 0},  // "mass"
    {0x120C180B, COMPTYPE_FLOAT1, 32, 0, nullptr, 0},  // "friction"
    {0x4FA8209D, COMPTYPE_FLOAT1, 36, 0, nullptr, 0},  // "restitution"
    {0x67A5E7AA, COMPTYPE_FLOAT1, 40, 0, nullptr, 0},  // "lineardamping"
    {0x5017B8A0, COMPTYPE_FLOAT1, 44, 0, nullptr, 0},  // "angulardamping"
    {0x23584906, COMPTYPE_FLOAT1, 48, 0, nullptr, 0},  // "gravityfactor"
};
// clang-format on

COMPONENT_FACTORY(PhysicalDynamicShapeComponent)

hkpShape* PhysicalShape_Create(float radius, float length) {
  // Only a length of exactly 0 gives a sphere.
  if (length == 0.0f) return new hkpSphereShape(radius);
  hkVector4 top, bottom;
  // The length runs between the centres of the two end caps, along z: length 2 with radius 0.5
  // puts them at z 1 and -1, and the capsule measures 3 from tip to tip.
  top.set(0.0f, 0.0f, 0.5f * length);
  bottom.set(0.0f, 0.0f, -0.5f * length);
  return new hkpCapsuleShape(top, bottom, radius);
}

PhysicalDynamicSettings PhysicalDynamicShapeComponent::Settings() const {
  const u32 bits = mParams.bits.get();
  return {(bits & DYNAMIC_SHAPE_ACTIVE) != 0,
          (bits & DYNAMIC_SHAPE_START_DYNAMIC) != 0,
          (bits & DYNAMIC_SHAPE_START_ASLEEP) != 0,
          mParams.createMessage.get(),
          mParams.destroyMessage.get(),
          mParams.dynamicMessage.get(),
          mParams.nonDynamicMessage.get()};
}

hkpRigidBody* PhysicalDynamicShapeComponent::NewBody() {
  hkpShape* shape = PhysicalShape_Create(mParams.radius.get(), mParams.length.get());
  hkpRigidBodyCinfo info;
  info.m_collisionFilterInfo = PhysicalBase_Layer(mParams.collisionLayer.get());
  info.m_shape = shape;
  // Without a container the record's default pose stands.
  if (container_) {
    const PhysicalPose pose = PhysicalBase_ContainerPose(container_);
    info.m_position = pose.position;
    info.m_rotation = pose.rotation;
  }
  info.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
  // Bullet quality gives the body continuous collision, so that a small, fast one does not pass
  // through thin geometry between steps.
  info.m_qualityType = HK_COLLIDABLE_QUALITY_BULLET;
  info.m_mass = mParams.mass.get();
  info.m_friction = mParams.friction.get();
  info.m_restitution = mParams.restitution.get();
  info.m_linearDamping = mParams.linearDamping.get();
  info.m_angularDamping = mParams.angularDamping.get();
  // A capsule moves as the sphere of its radius.
  hkpMassProperties mass;
  // A solid sphere has 0.4 * mass * radius squared about each axis: mass 10 and radius 0.5 give 1,
  // whatever the length. On failure the record's default inertia stays.
  if (hkpInertiaTensorComputer::computeSphereVolumeMassProperties(mParams.radius.get(), mParams.mass.get(), mass) ==
      HK_SUCCESS) {
    info.m_centerOfMass = mass.m_centerOfMass;
    info.m_inertiaTensor = mass.m_inertiaTensor;
  }
  const f32 gravity = mParams.gravityFactor.get();
  if (gravity != 1.0f) info.m_gravityFactor = gravity;
  if (mParams.bits.get() & DYNAMIC_SHAPE_NEVER_DEACTIVATE) {
    // Both settings are needed: the first keeps the body from being put to sleep, the second keeps
    // the solver from damping it out when it is slow.
    info.m_deactivatorType = hkpRigidBodyDeactivator::DEACTIVATOR_NEVER;
    info.m_solverDeactivation = hkpRigidBodyCinfo::SOLVER_DEACTIVATION_OFF;
  }
  auto* body = new hkpRigidBody(info);
  // The body took its own reference when it was built; without this release the shape would
  // outlive it.
  shape->removeReference();
  return body;
}

// Unlike PhysicalDynamicComponent's, this adds a reference, so the caller keeps its own and must
// still release it. The action enters the world at the body's next entry, not here, and a filled
// slot ignores the call.
void PhysicalDynamicShapeComponent::AddAction(hkpAction* action) {
  if (action_ || !action) return;
  action->addReference();
  action_ = action;
}

/*
 * Converts pivots and axes given in world space into the space of each body, so that a joint can
 * be described once and stays fixed to the bodies as they move. The descriptions store only these
 * local vectors, and the instances pair a description with the bodies it joins. Instances and the
 * malleable wrapper take a reference to the description on construction and give it back on
 * destruction, while body pointers are stored without one.
 */
#include "sdk/physics/hkpConstraint.h"

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpRigidBody.h"

namespace {

btTransform Bt(const hkTransform& t) { return btTransform(hkpBullet_Q(t.m_rotation), hkpBullet_V(t.m_translation)); }

// Only the inverse rotation applies, since a direction has no place. A zero vector is returned
// unscaled because normalizing it would divide by zero; on an unrotated body (0, 0, 2) gives (0,
// 0, 1).
hkVector4 DirectionToBodySpace(const hkTransform& t, const hkVector4& world) {
  btVector3 d = quatRotate(hkpBullet_Q(t.m_rotation).inverse(), hkpBullet_V(world));
  if (d.length2() > SIMD_EPSILON) d.normalize();
  return hkpBullet_Hk(d);
}

}  // namespace

hkVector4 hkpConstraint_ToBodySpace(const hkTransform& t, const hkVector4& world) {
  // The inverse transform takes off the origin before undoing the rotation: for an unrotated body
  // at (1, 0, 0), the world point (3, 0, 0) becomes (2, 0, 0).
  return hkpBullet_Hk(Bt(t).invXform(hkpBullet_V(world)));
}

hkTransform hkpConstraint_BodyTransform(const hkpRigidBody* body) {
  hkTransform t;
  t.m_translation = body->getPosition();
  t.m_rotation = body->getRotation();
  return t;
}

void hkpBallAndSocketConstraintData::setInWorldSpace(const hkTransform& bodyA, const hkTransform& bodyB,
                                                     const hkVector4& pivot) {
  m_pivotA = hkpConstraint_ToBodySpace(bodyA, pivot);
  m_pivotB = hkpConstraint_ToBodySpace(bodyB, pivot);
}

void hkpBallAndSocketConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB) {
  m_pivotA = pivotA;
  m_pivotB = pivotB;
}

void hkpHingeConstraintData::setInWorldSpace(const hkTransform& bodyA, const hkTransform& bodyB, const hkVector4& pivot,
                                             const hkVector4& axis) {
  m_pivotA = hkpConstraint_ToBodySpace(bodyA, pivot);
  m_pivotB = hkpConstraint_ToBodySpace(bodyB, pivot);
  m_axisA = DirectionToBodySpace(bodyA, axis);
  m_axisB = DirectionToBodySpace(bodyB, axis);
}

void hkpStiffSpringConstraintData::setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal restLength) {
  m_pivotA = pivotA;
  m_pivotB = pivotB;
  m_restLength = restLength;
}

hkpMalleableConstraintData::hkpMalleableConstraintData(hkpConstraintData* wrapped) : m_wrapped(wrapped) {
  // Null is accepted here and in the destructor, so the two calls stay paired.
  if (m_wrapped) m_wrapped->addReference();
}

hkpMalleableConstraintData::~hkpMalleableConstraintData() {
  if (m_wrapped) m_wrapped->removeReference();
}

void hkpBallSocketChainData::addConstraintInfoInBodySpace(const hkVector4& pivotInA, const hkVector4& pivotInB) {
  m_infos.push_back({pivotInA, pivotInB});
}

hkpConstraintInstance::hkpConstraintInstance(hkpRigidBody* a, hkpRigidBody* b, hkpConstraintData* data,
                                             ConstraintPriority priority)
    : m_entityA(a), m_entityB(b), m_data(data), m_priority(priority) {
  if (m_data) m_data->addReference();
}

hkpConstraintInstance::~hkpConstraintInstance() {
  if (m_data) m_data->removeReference();
}

hkpConstraintChainInstance::hkpConstraintChainInstance(hkpBallSocketChainData* data)
    : hkpConstraintInstance(nullptr, nullptr, data) {}

void hkpConstraintChainInstance::addEntity(hkpRigidBody* body) {
  m_chained.push_back(body);
  // The base class began with both bodies null; the first two added fill them, and later ones live
  // only in the chain.
  if (m_chained.size() == 1) m_entityA = body;
  if (m_chained.size() == 2) m_entityB = body;
}

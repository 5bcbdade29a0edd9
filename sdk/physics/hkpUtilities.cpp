/*
 * Works out the velocities that carry a body to a target pose within one step, and the mass
 * properties of a solid sphere.
 */
#include "sdk/physics/hkpUtilities.h"

#include "sdk/physics/hkpBullet.h"

void hkpKeyFrameUtility::applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation,
                                           hkReal invDeltaTime, hkpRigidBody* body) {
  if (!body) return;
  btQuaternion to = hkpBullet_Q(nextOrientation);
  // A quaternion of almost no length cannot be normalized, so it counts as no rotation.
  to = to.length2() < SIMD_EPSILON ? btQuaternion::getIdentity() : to.normalized();
  const btQuaternion from = hkpBullet_Q(body->getRotation());
  // The centre of mass must arrive where the target pose puts it.
  const btVector3 com = hkpBullet_V(body->getCenterOfMassLocal());
  const btVector3 target = hkpBullet_V(nextPosition) + quatRotate(to, com);
  const btVector3 now = hkpBullet_V(body->getCenterOfMassInWorld());
  body->setLinearVelocity(hkpBullet_Hk((target - now) * invDeltaTime));
  btQuaternion turn = to * from.inverse();
  // A quaternion and its negative are the same rotation, but a negative w reads as more than half
  // a circle: 270 degrees one way for 90 the other.
  if (turn.w() < 0) turn = -turn;  // the short way round
  const btScalar angle = turn.getAngle();
  btVector3 w(0, 0, 0);
  if (angle > SIMD_EPSILON) w = turn.getAxis() * angle * invDeltaTime;
  body->setAngularVelocity(hkpBullet_Hk(w));
}

hkResult hkpInertiaTensorComputer::computeSphereVolumeMassProperties(hkReal radius, hkReal mass,
                                                                     hkpMassProperties& out) {
  if (radius <= 0.0f || mass <= 0.0f) return HK_FAILURE;
  out.m_volume = 4.0f / 3.0f * SIMD_PI * radius * radius * radius;
  out.m_mass = mass;
  out.m_centerOfMass.set(0.0f, 0.0f, 0.0f);
  // Two fifths of m r squared: mass 10 and radius 0.5 give 1.
  const hkReal i = 0.4f * mass * radius * radius;
  out.m_inertiaTensor.setDiagonal(i, i, i);
  return HK_SUCCESS;
}

// Small kit utilities: driving a keyframed body to a pose, and the mass
// properties of simple solids.
#pragma once
#include "sdk/physics/hkpRigidBody.h"

struct hkpMassProperties {
  hkReal m_volume = 0.0f;
  hkReal m_mass = 0.0f;
  hkVector4 m_centerOfMass{};
  hkMatrix3 m_inertiaTensor{};
};

class hkpKeyFrameUtility {
 public:
  // Sets the body's velocities so that one step of 1 / invDeltaTime takes it
  // from where it is to the pose (position of its origin, rotation).
  static void applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation, hkReal invDeltaTime,
                                hkpRigidBody* body);
};

class hkpInertiaTensorComputer {
 public:
  // A solid sphere of the radius and mass, centred on the origin.
  static hkResult computeSphereVolumeMassProperties(hkReal radius, hkReal mass, hkpMassProperties& out);
};

// Rigid bodies. A body's position is its origin; its centre of mass is an
// offset from it in the body's space (Bullet moves bodies by their centre of
// mass, so the kit converts both ways). Keyframed bodies move by their
// velocities each step; fixed bodies never move.
#pragma once
#include <vector>

#include "sdk/physics/hkpCollisionListener.h"
#include "sdk/physics/hkpWorldObject.h"

class btRigidBody;

class hkpMotion {
 public:
  enum MotionType {
    MOTION_INVALID = 0,
    MOTION_DYNAMIC = 1,
    MOTION_SPHERE_INERTIA = 2,
    MOTION_STABILIZED_SPHERE_INERTIA = 3,
    MOTION_BOX_INERTIA = 4,
    MOTION_STABILIZED_BOX_INERTIA = 5,
    MOTION_KEYFRAMED = 6,
    MOTION_FIXED = 7,
    MOTION_THIN_BOX_INERTIA = 8,
    MOTION_CHARACTER = 9,
  };
};

enum hkpEntityActivation { HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE = 0, HK_ENTITY_ACTIVATION_DO_ACTIVATE = 1 };
enum hkpUpdateCollisionFilterOnEntityMode {
  HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK = 0,
  HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1,
};

// How carefully a body's motion is swept; bullet sweeps every step
// (continuous collision), so a fast body cannot pass through a thin one.
enum hkpCollidableQualityType {
  HK_COLLIDABLE_QUALITY_INVALID = -1,
  HK_COLLIDABLE_QUALITY_FIXED = 0,
  HK_COLLIDABLE_QUALITY_KEYFRAMED,
  HK_COLLIDABLE_QUALITY_DEBRIS,
  HK_COLLIDABLE_QUALITY_DEBRIS_SIMPLE_TOI,
  HK_COLLIDABLE_QUALITY_MOVING,
  HK_COLLIDABLE_QUALITY_CRITICAL,
  HK_COLLIDABLE_QUALITY_BULLET,
  HK_COLLIDABLE_QUALITY_USER,
  HK_COLLIDABLE_QUALITY_CHARACTER,
  HK_COLLIDABLE_QUALITY_KEYFRAMED_REPORTING,
};

class hkpRigidBodyDeactivator {
 public:
  enum DeactivatorType { DEACTIVATOR_INVALID = 0, DEACTIVATOR_NEVER = 1, DEACTIVATOR_SPATIAL = 2 };
};

// Diagonal inertia is what the kit keeps (rows of a 3 by 3, w unused).
struct hkMatrix3 {
  hkVector4 m_col[3];
  void setDiagonal(hkReal x, hkReal y, hkReal z);
  void setIdentity() { setDiagonal(1.0f, 1.0f, 1.0f); }
};

struct hkpRigidBodyCinfo {
  hkpRigidBodyCinfo();
  u32 m_collisionFilterInfo;
  const hkpShape* m_shape;
  hkVector4 m_position;
  hkQuaternion m_rotation;
  hkVector4 m_linearVelocity;
  hkVector4 m_angularVelocity;
  hkMatrix3 m_inertiaTensor;
  hkVector4 m_centerOfMass;
  hkReal m_mass;
  hkReal m_linearDamping;
  hkReal m_angularDamping;
  hkReal m_friction;
  hkReal m_restitution;
  hkReal m_maxLinearVelocity;
  hkReal m_maxAngularVelocity;
  hkpMotion::MotionType m_motionType;
  // The share of the world's gravity the body feels.
  hkReal m_gravityFactor;
  hkpCollidableQualityType m_qualityType;  // invalid: the kit's choice from the motion type
  hkpRigidBodyDeactivator::DeactivatorType m_deactivatorType;
  enum SolverDeactivation { SOLVER_DEACTIVATION_INVALID = 0, SOLVER_DEACTIVATION_OFF = 1, SOLVER_DEACTIVATION_LOW = 2 };
  SolverDeactivation m_solverDeactivation;
};

class hkpRigidBody : public hkpWorldObject {
 public:
  explicit hkpRigidBody(const hkpRigidBodyCinfo& info);
  ~hkpRigidBody() override;

  hkpMotion::MotionType getMotionType() const { return m_motionType; }
  void setMotionType(hkpMotion::MotionType type, hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                     hkpUpdateCollisionFilterOnEntityMode mode = HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
  bool isFixedOrKeyframed() const;

  hkVector4 getPosition() const;
  hkQuaternion getRotation() const;
  void setPosition(const hkVector4& position);
  void setRotation(const hkQuaternion& rotation);
  void setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);
  // The centre of mass in world space, and in the body's own space.
  hkVector4 getCenterOfMassInWorld() const;
  const hkVector4& getCenterOfMassLocal() const { return m_centerOfMass; }

  hkVector4 getLinearVelocity() const;
  hkVector4 getAngularVelocity() const;
  void setLinearVelocity(const hkVector4& v);
  void setAngularVelocity(const hkVector4& w);

  hkReal getMass() const { return m_mass; }
  void setMass(hkReal mass);
  hkReal getFriction() const;
  hkReal getRestitution() const;
  hkReal getLinearDamping() const;
  hkReal getAngularDamping() const;
  void setLinearDamping(hkReal d);
  void setAngularDamping(hkReal d);
  // Diagonal of the inertia tensor in the body's space.
  hkVector4 getInertiaDiagonalLocal() const;

  // A force at the centre of mass acting over deltaTime: its impulse lands at once.
  void applyForce(hkReal deltaTime, const hkVector4& force);
  void applyLinearImpulse(const hkVector4& impulse);
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);
  // Changes the angular velocity by the inverse inertia times the impulse,
  // in the world or out of it.
  void applyAngularImpulse(const hkVector4& impulse);

  hkReal getGravityFactor() const { return m_gravityFactor; }
  hkpCollidableQualityType getQualityType() const { return m_qualityType; }
  // A body that never sleeps: the kit keeps it active at rest.
  bool isDeactivationDisabled() const { return m_neverDeactivate; }

  void activate();
  bool isActive() const;

  // The body keeps the listener until it is removed; a listener is added once.
  void addCollisionListener(hkpCollisionListener* listener);
  void removeCollisionListener(hkpCollisionListener* listener);
  const std::vector<hkpCollisionListener*>& getCollisionListeners() const { return m_listeners; }
  // 0 reports the body's points to its listeners after every step; any
  // other value (the default, 0xFFFF) reports none.
  void setProcessContactCallbackDelay(u16 delay) { m_processContactCallbackDelay = delay; }
  u16 getProcessContactCallbackDelay() const { return m_processContactCallbackDelay; }

  // For the world: the Bullet body and its transform at the centre of mass.
  btRigidBody* getBackingBody() const;

 private:
  friend class hkpWorld;
  void applyMassAndMotion();
  hkpMotion::MotionType m_motionType;
  hkReal m_mass;
  hkReal m_gravityFactor = 1.0f;
  hkpCollidableQualityType m_qualityType = HK_COLLIDABLE_QUALITY_INVALID;
  bool m_neverDeactivate = false;
  hkVector4 m_inertia;                        // diagonal given by the description
  hkVector4 m_centerOfMass;                   // in the body's space
  btCollisionShape* m_offsetShape = nullptr;  // the shape moved by -centre of mass, when there is one
  std::vector<hkpCollisionListener*> m_listeners;
  u16 m_processContactCallbackDelay = 0xFFFF;
  // The velocities a step starts from, gravity included: the speeds of its
  // new contacts are judged on them, as they were before the solver acted.
  hkVector4 m_stepLinearVelocity{};
  hkVector4 m_stepAngularVelocity{};
};

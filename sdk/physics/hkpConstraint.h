// Constraints between two rigid bodies, and chains of point-to-point links
// through several. A description (hkpConstraintData) says where the pivots
// sit in each body's own space; an instance joins two bodies with one and is
// what the world holds. Pivots are relative to a body's origin, not its
// centre of mass.
//
// The world solves the Bullet counterparts of its constraints in each step;
// the stiff spring is the kit's own (Bullet has none), an impulse along the
// spring each step scaled by the strength of the malleable wrapper around it.
#pragma once
#include <vector>

#include "sdk/physics/hkBase.h"

class hkpRigidBody;
class hkpWorld;

// Where a body is: its origin and its rotation (the kit's convention).
struct hkTransform {
  hkVector4 m_translation;
  hkQuaternion m_rotation;
};
hkTransform hkpConstraint_BodyTransform(const hkpRigidBody* body);
// A world point in the space of a body at t.
hkVector4 hkpConstraint_ToBodySpace(const hkTransform& t, const hkVector4& world);

class hkpConstraintData : public hkReferencedObject {
 public:
  enum ConstraintType {
    CONSTRAINT_TYPE_BALLANDSOCKET = 0,
    CONSTRAINT_TYPE_HINGE = 1,
    CONSTRAINT_TYPE_LIMITEDHINGE = 2,
    CONSTRAINT_TYPE_STIFFSPRING = 5,
    CONSTRAINT_TYPE_MALLEABLE = 12,
    CONSTRAINT_TYPE_BALL_SOCKET_CHAIN = 101,
  };
  virtual ConstraintType getType() const = 0;
};

class hkpBallAndSocketConstraintData : public hkpConstraintData {
 public:
  ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
  void setInWorldSpace(const hkTransform& bodyA, const hkTransform& bodyB, const hkVector4& pivot);
  void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB);
  hkVector4 m_pivotA, m_pivotB;
};

class hkpHingeConstraintData : public hkpConstraintData {
 public:
  ConstraintType getType() const override { return CONSTRAINT_TYPE_HINGE; }
  // The axis is a world direction; it is kept unit length in each body's space.
  void setInWorldSpace(const hkTransform& bodyA, const hkTransform& bodyB, const hkVector4& pivot,
                       const hkVector4& axis);
  hkVector4 m_pivotA, m_pivotB, m_axisA, m_axisB;
};

// A hinge whose angle, in radians, stays between the two limits. The angle is
// body B's turn about the axis relative to A, 0 as the hinge was made.
class hkpLimitedHingeConstraintData : public hkpHingeConstraintData {
 public:
  ConstraintType getType() const override { return CONSTRAINT_TYPE_LIMITEDHINGE; }
  void setMinAngularLimit(hkReal rad) { m_minAngle = rad; }
  void setMaxAngularLimit(hkReal rad) { m_maxAngle = rad; }
  hkReal getMinAngularLimit() const { return m_minAngle; }
  hkReal getMaxAngularLimit() const { return m_maxAngle; }
  hkReal m_minAngle = -3.14159265f, m_maxAngle = 3.14159265f;
};

class hkpStiffSpringConstraintData : public hkpConstraintData {
 public:
  ConstraintType getType() const override { return CONSTRAINT_TYPE_STIFFSPRING; }
  void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal restLength);
  hkReal getSpringLength() const { return m_restLength; }
  hkVector4 m_pivotA, m_pivotB;
  hkReal m_restLength = 0.0f;
};

// Another description at a share of its strength: 1 whole, 0 no effect.
// Holds a reference to what it wraps. Only a stiff spring is solved wrapped.
class hkpMalleableConstraintData : public hkpConstraintData {
 public:
  explicit hkpMalleableConstraintData(hkpConstraintData* wrapped);
  ~hkpMalleableConstraintData() override;
  ConstraintType getType() const override { return CONSTRAINT_TYPE_MALLEABLE; }
  void setStrength(hkReal s) { m_strength = s; }
  hkReal getStrength() const { return m_strength; }
  hkpConstraintData* getWrappedConstraintData() const { return m_wrapped; }

 private:
  hkpConstraintData* m_wrapped;
  hkReal m_strength = 1.0f;
};

// Link i joins chained body i to body i + 1 by a pivot in each one's space.
class hkpBallSocketChainData : public hkpConstraintData {
 public:
  struct ConstraintInfo {
    hkVector4 m_pivotInA, m_pivotInB;
  };
  ConstraintType getType() const override { return CONSTRAINT_TYPE_BALL_SOCKET_CHAIN; }
  void addConstraintInfoInBodySpace(const hkVector4& pivotInA, const hkVector4& pivotInB);
  std::vector<ConstraintInfo> m_infos;
  hkReal m_tau = 0.6f;  // how much of a link's error one step corrects
};

class hkpConstraintInstance : public hkReferencedObject {
 public:
  enum ConstraintPriority { PRIORITY_INVALID = 0, PRIORITY_PSI = 1, PRIORITY_TOI = 2 };
  // Holds references to the data; the bodies are the world's to keep.
  hkpConstraintInstance(hkpRigidBody* a, hkpRigidBody* b, hkpConstraintData* data,
                        ConstraintPriority priority = PRIORITY_PSI);
  ~hkpConstraintInstance() override;

  hkpRigidBody* getEntityA() const { return m_entityA; }
  hkpRigidBody* getEntityB() const { return m_entityB; }
  hkpConstraintData* getData() const { return m_data; }
  ConstraintPriority getPriority() const { return m_priority; }
  hkpWorld* getOwner() const { return m_owner; }
  // Every body the constraint joins.
  virtual std::vector<hkpRigidBody*> getEntities() const { return {m_entityA, m_entityB}; }

 protected:
  friend class hkpWorld;
  hkpRigidBody* m_entityA;
  hkpRigidBody* m_entityB;
  hkpConstraintData* m_data;
  ConstraintPriority m_priority;
  hkpWorld* m_owner = nullptr;
};

// A ball-and-socket chain over the bodies added in order; entities A and B
// are the first two.
class hkpConstraintChainInstance : public hkpConstraintInstance {
 public:
  explicit hkpConstraintChainInstance(hkpBallSocketChainData* data);
  void addEntity(hkpRigidBody* body);
  const std::vector<hkpRigidBody*>& getChainedEntities() const { return m_chained; }
  std::vector<hkpRigidBody*> getEntities() const override { return m_chained; }

 private:
  std::vector<hkpRigidBody*> m_chained;
};

// Contact listeners on rigid bodies. After each step the world compares the
// contact points of the bodies that have listeners with those of the step
// before and reports the new ones (added, then confirmed) and the lost ones,
// then, to the listeners of a body whose process-callback delay is 0, every
// point that body touches after the step (new ones included); every report
// ordered by the two bodies' identifiers and then the point's, never by
// address. A body's listeners hear of its points in the order they
// were added; the body does not own them.
#pragma once
#include "sdk/physics/hkpCollisionFilter.h"

class hkpRigidBody;

struct hkpContactPointAddedEvent {
  hkpCdBody m_bodyA;
  hkpCdBody m_bodyB;
  hkVector4 m_position;
  hkVector4 m_normal;  // from B towards A
  hkReal m_distance;
  // The speed at which A and B close along the normal at the point (negative
  // while they approach).
  hkReal m_projectedVelocity;
  u32 m_contactPointId;
};

struct hkpContactPointConfirmedEvent {
  const hkpCollidable* m_collidableA;
  const hkpCollidable* m_collidableB;
  hkVector4 m_position;
  hkVector4 m_normal;
  hkReal m_projectedVelocity;
  u32 m_contactPointId;
};

struct hkpContactPointRemovedEvent {
  hkpRigidBody* m_entityA;
  hkpRigidBody* m_entityB;
  u32 m_contactPointId;
};

struct hkpContactProcessEvent {
  const hkpCollidable* m_collidableA;
  const hkpCollidable* m_collidableB;
  hkVector4 m_position;
  hkVector4 m_normal;  // from B towards A
  u32 m_contactPointId;
};

class hkpCollisionListener {
 public:
  virtual ~hkpCollisionListener() = default;
  virtual void contactPointAddedCallback(hkpContactPointAddedEvent& event) = 0;
  virtual void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) = 0;
  virtual void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) = 0;
  // Most listeners want only the changes.
  virtual void contactProcessCallback(hkpContactProcessEvent&) {}
};

// Phantoms: world objects that collide with nothing but are seen by queries.
// An AABB phantom keeps the bodies whose boxes overlap its box (filtered by
// the world's filter, ordered by identifier, brought up to date when it is
// added, when its box is set and after every step); it has no shape, so rays
// pass it. A shape phantom has a shape and a transform, and rays hit it like
// any object, so ray users tell phantoms from bodies by the collidable's type.
// Phantoms never pair with each other.
#pragma once
#include <vector>

#include "sdk/physics/hkpCdPointCollector.h"
#include "sdk/physics/hkpPhantomOverlapListener.h"
#include "sdk/physics/hkpWorldObject.h"

class hkpPhantom : public hkpWorldObject {
 public:
  const std::vector<const hkpCollidable*>& getOverlappingCollidables() const { return m_overlapping; }
  // The phantom does not own its listeners; a listener is added once.
  void addPhantomOverlapListener(hkpPhantomOverlapListener* listener);
  void removePhantomOverlapListener(hkpPhantomOverlapListener* listener);
  const std::vector<hkpPhantomOverlapListener*>& getPhantomOverlapListeners() const { return m_listeners; }
  // For the world: what overlaps now, by identifier. The listeners hear of
  // the difference; a listener that changes the world meanwhile brings the
  // list up to date itself, and what this call had left to say is dropped.
  void setOverlapping(std::vector<const hkpCollidable*> overlapping);
  virtual bool isRayCastable() const = 0;

 protected:
  hkpPhantom(const hkpShape* shape, u32 filterInfo);
  ~hkpPhantom() override;
  std::vector<const hkpCollidable*> m_overlapping;
  btCollisionShape* m_ownShape = nullptr;  // a backing shape of the phantom's own, when it has no kit shape

 private:
  struct Seen {
    const hkpCollidable* collidable;
    bool added;  // accepted by every listener
  };
  void reportRemoved(const Seen& seen);
  void reportAdded(const hkpCollidable* collidable, u32 generation);
  void listAccepted();
  std::vector<hkpPhantomOverlapListener*> m_listeners;
  std::vector<Seen> m_seen;  // every object reported as added and not yet removed, by identifier
  u32 m_generation = 0;      // one more at each update of the list
};

class hkpAabbPhantom : public hkpPhantom {
 public:
  explicit hkpAabbPhantom(const hkAabb& aabb, u32 filterInfo = 0);
  const hkAabb& getAabb() const { return m_aabb; }
  void setAabb(const hkAabb& aabb);
  bool isRayCastable() const override { return false; }

 private:
  hkAabb m_aabb;
};

class hkpSimpleShapePhantom : public hkpPhantom {
 public:
  // transform: position and rotation of the shape.
  hkpSimpleShapePhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation,
                        u32 filterInfo = 0);
  void setTransform(const hkVector4& position, const hkQuaternion& rotation);
  hkVector4 getPosition() const;
  bool isRayCastable() const override { return true; }
  // In a world: the closest point to each body and shape phantom the filter
  // lets the phantom touch, within the input's tolerance (the world's when
  // null). Out of a world: nothing.
  void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr) const;
};

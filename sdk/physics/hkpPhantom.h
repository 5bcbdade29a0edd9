// Phantoms: world objects that collide with nothing but are seen by queries.
// An AABB phantom keeps the bodies whose boxes overlap its box (filtered by
// the world's filter, ordered by identifier, brought up to date when it is
// added, when its box is set and after every step); it has no shape, so rays
// pass it. A shape phantom has a shape and a transform, and rays hit it like
// any object, so ray users tell phantoms from bodies by the collidable's type.
// Phantoms never pair with each other.
#pragma once
#include <vector>

#include "sdk/physics/hkpCdBodyPairCollector.h"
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
  // How far beyond its own box the phantom's overlap list reaches (0 unless
  // set; a margin below zero is taken as zero).
  hkReal getOverlapMargin() const { return m_overlapMargin; }
  void setOverlapMargin(hkReal margin);

 protected:
  hkpPhantom(const hkpShape* shape, u32 filterInfo);
  ~hkpPhantom() override;
  std::vector<const hkpCollidable*> m_overlapping;
  btCollisionShape* m_ownShape = nullptr;  // a backing shape of the phantom's own, when it has no kit shape
  hkReal m_overlapMargin = 0.0f;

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

// A phantom with a shape and a transform.
class hkpShapePhantom : public hkpPhantom {
 public:
  void setTransform(const hkVector4& position, const hkQuaternion& rotation);
  void setPosition(const hkVector4& position) { setTransform(position, getRotation()); }
  hkVector4 getPosition() const;
  hkQuaternion getRotation() const;
  bool isRayCastable() const override { return true; }
  // The phantom takes a reference to the new shape and drops the old one's;
  // in a world, its pairs and overlaps are found again for the new shape.
  // A null shape is refused.
  void setShape(const hkpShape* shape);
  // In a world: the closest point to each object the filter lets the phantom
  // touch, within the input's tolerance (the world's when null). Out of a
  // world: nothing.
  virtual void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr) const = 0;
  // In a world: every object the phantom's shape penetrates (the bounding
  // volume of a bounding-volume shape), by identifier, the phantom's body
  // first in each pair. Out of a world: nothing.
  void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = nullptr) const;
  // Moves the phantom to position (keeping its rotation) and sweeps it from
  // there towards input.m_to without moving it further. startCollector (may
  // be null) hears of every object within the start tolerance, with signed
  // distances; castCollector of each object the sweep reaches, in identifier
  // order, with the fraction of the sweep where it is reached in the
  // distance slot and the touching point and normal there. alsoSee: objects
  // the world's queries pass over (other phantoms) that the sweep meets too.
  void setPositionAndLinearCast(const hkVector4& position, const hkpLinearCastInput& input,
                                hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector,
                                const std::vector<const hkpWorldObject*>* alsoSee = nullptr);

 protected:
  hkpShapePhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation, u32 filterInfo);
};

class hkpSimpleShapePhantom : public hkpShapePhantom {
 public:
  // transform: position and rotation of the shape.
  hkpSimpleShapePhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation,
                        u32 filterInfo = 0);
  void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr) const override;
};

// A shape phantom whose overlap list reaches a margin beyond its box and
// answers its closest-point queries (one point per child of a touched shape
// list): objects outside the list are not seen.
// The list is kept up to date as the phantom moves and the world steps.
class hkpCachingShapePhantom : public hkpShapePhantom {
 public:
  // The overlap margin a caching phantom starts with.
  static constexpr hkReal kDefaultCacheMargin = 0.1f;
  hkpCachingShapePhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation,
                         u32 filterInfo = 0);
  void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr) const override;
};

// A bounding-volume shape over a phantom callback shape: a body made with it
// touches nothing and no ray hits it; instead, after every step the world
// compares the entities whose shapes intersect the bounding volume with those
// of the step before and calls the child's leave events, then its enter
// events, each in the order of the other entity's identifier. Fixed bodies are never reported; a body or the
// volume's own body leaving the world reports a leave for each overlap.
#pragma once
#include "sdk/physics/hkpCollisionFilter.h"
#include "sdk/physics/hkpShape.h"

// Its own collidable comes first, the other object's second.
class hkpPhantomCallbackShape : public hkpShape {
 public:
  hkpPhantomCallbackShape() : hkpShape(HK_SHAPE_PHANTOM_CALLBACK) {}
  virtual void phantomEnterEvent(const hkpCollidable* own, const hkpCollidable* other,
                                 const hkpCollisionInput& input) = 0;
  virtual void phantomLeaveEvent(const hkpCollidable* own, const hkpCollidable* other) = 0;
};

// Keeps a reference to both shapes; the body collides as the bounding volume.
class hkpBvShape : public hkpShape {
 public:
  hkpBvShape(const hkpShape* boundingVolume, const hkpShape* child);
  ~hkpBvShape() override;
  const hkpShape* getBoundingVolumeShape() const { return m_boundingVolume; }
  const hkpShape* getChildShape() const { return m_child; }
  // The phantom callback child, or null when the child is another shape.
  hkpPhantomCallbackShape* getPhantomCallbackShape() const;

 private:
  const hkpShape* m_boundingVolume;
  const hkpShape* m_child;
};

// True for an object made with a bounding-volume shape.
bool hkpBvShape_IsVolume(const hkpWorldObject* object);

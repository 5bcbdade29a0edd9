// Overlap listeners on phantoms. Whenever the world brings a phantom's list of
// overlapping objects up to date (it is added, its box is set, a step ends,
// an object leaves the world) it tells the phantom's listeners which objects
// left the list and then which came in, each by the object's identifier. A
// phantom leaving the world reports every object it still held as removed.
#pragma once
#include "sdk/physics/hkpWorldObject.h"

class hkpPhantom;

enum hkpCollidableAccept { HK_COLLIDABLE_ACCEPT = 0, HK_COLLIDABLE_REJECT = 1 };

struct hkpCollidableAddedEvent {
  const hkpPhantom* m_phantom;
  const hkpCollidable* m_collidable;
  // A listener that rejects the object keeps it out of the phantom's list;
  // its removal is still reported, as not added.
  mutable hkpCollidableAccept m_collidableAccept;
};

struct hkpCollidableRemovedEvent {
  const hkpPhantom* m_phantom;
  const hkpCollidable* m_collidable;
  bool m_collidableWasAdded;
};

class hkpPhantomOverlapListener {
 public:
  virtual ~hkpPhantomOverlapListener() = default;
  virtual void collidableAddedCallback(const hkpCollidableAddedEvent& event) = 0;
  virtual void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) = 0;
};

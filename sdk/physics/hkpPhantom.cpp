#include "sdk/physics/hkpPhantom.h"

#include <algorithm>

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpWorld.h"

namespace {

btCollisionObject* PhantomObject(hkpWorldObject* owner, btCollisionShape* shape) {
  auto* o = new btCollisionObject;
  o->setCollisionShape(shape);
  o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  o->setUserPointer(owner);
  return o;
}

bool ByUid(const hkpCollidable* a, const hkpCollidable* b) { return a->getOwner()->getUid() < b->getOwner()->getUid(); }

}  // namespace

hkpPhantom::hkpPhantom(const hkpShape* shape, u32 filterInfo)
    : hkpWorldObject(shape, filterInfo, HK_COLLIDABLE_PHANTOM) {
  if (!shape) m_ownShape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  m_backing = PhantomObject(this, shape ? shape->getBackingShape() : m_ownShape);
}

hkpPhantom::~hkpPhantom() {
  delete m_backing;
  m_backing = nullptr;
  delete m_ownShape;
}

void hkpPhantom::addPhantomOverlapListener(hkpPhantomOverlapListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void hkpPhantom::removePhantomOverlapListener(hkpPhantomOverlapListener* listener) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void hkpPhantom::listAccepted() {
  m_overlapping.clear();
  for (const Seen& s : m_seen)
    if (s.added) m_overlapping.push_back(s.collidable);
}

void hkpPhantom::reportRemoved(const Seen& seen) {
  const hkpCollidableRemovedEvent event = {this, seen.collidable, seen.added};
  // Copies: a listener may remove itself while it is called.
  const std::vector<hkpPhantomOverlapListener*> listeners = m_listeners;
  for (hkpPhantomOverlapListener* l : listeners) l->collidableRemovedCallback(event);
}

void hkpPhantom::reportAdded(const hkpCollidable* collidable, u32 generation) {
  const hkpCollidableAddedEvent event = {this, collidable, HK_COLLIDABLE_ACCEPT};
  const std::vector<hkpPhantomOverlapListener*> listeners = m_listeners;
  for (hkpPhantomOverlapListener* l : listeners) {
    l->collidableAddedCallback(event);
    if (m_generation != generation) return;
  }
  if (event.m_collidableAccept == HK_COLLIDABLE_ACCEPT) return;
  for (Seen& s : m_seen)
    if (s.collidable == collidable) s.added = false;
  listAccepted();
}

void hkpPhantom::setOverlapping(std::vector<const hkpCollidable*> now) {
  const u32 generation = ++m_generation;
  auto inNow = [&](const hkpCollidable* c) { return std::binary_search(now.begin(), now.end(), c, ByUid); };
  auto seen = [&](const hkpCollidable* c) {
    return std::any_of(m_seen.begin(), m_seen.end(), [c](const Seen& s) { return s.collidable == c; });
  };
  std::vector<Seen> gone;
  for (const Seen& s : m_seen)
    if (!inNow(s.collidable)) gone.push_back(s);
  std::vector<const hkpCollidable*> added;
  for (const hkpCollidable* c : now)
    if (!seen(c)) added.push_back(c);
  // The phantom outlives its own report, even when a listener lets it go.
  addReference();
  // Each object's entry changes before its listeners are called, so that a
  // nested update starts from what has been reported.
  for (const Seen& s : gone) {
    if (m_generation != generation) break;
    m_seen.erase(
        std::find_if(m_seen.begin(), m_seen.end(), [&](const Seen& e) { return e.collidable == s.collidable; }));
    listAccepted();
    reportRemoved(s);
  }
  for (const hkpCollidable* c : added) {
    if (m_generation != generation) break;
    m_seen.insert(std::upper_bound(m_seen.begin(), m_seen.end(), c,
                                   [](const hkpCollidable* x, const Seen& e) { return ByUid(x, e.collidable); }),
                  {c, true});
    listAccepted();
    reportAdded(c, generation);
  }
  removeReference();
}

hkpAabbPhantom::hkpAabbPhantom(const hkAabb& aabb, u32 filterInfo) : hkpPhantom(nullptr, filterInfo) { setAabb(aabb); }

void hkpAabbPhantom::setAabb(const hkAabb& aabb) {
  m_aabb = aabb;
  const btVector3 lo = hkpBullet_V(aabb.m_min), hi = hkpBullet_V(aabb.m_max);
  // A unit box scaled to the extents: the box shape itself stays shared.
  const btVector3 size = (hi - lo).absolute();
  m_ownShape->setLocalScaling(
      btVector3(size.x() > 0 ? size.x() : 1e-4f, size.y() > 0 ? size.y() : 1e-4f, size.z() > 0 ? size.z() : 1e-4f));
  m_backing->setWorldTransform(btTransform(btQuaternion::getIdentity(), (lo + hi) * btScalar(0.5)));
  if (getWorld()) getWorld()->updatePhantom(this);
}

hkpSimpleShapePhantom::hkpSimpleShapePhantom(const hkpShape* shape, const hkVector4& position,
                                             const hkQuaternion& rotation, u32 filterInfo)
    : hkpPhantom(shape, filterInfo) {
  setTransform(position, rotation);
}

void hkpSimpleShapePhantom::setTransform(const hkVector4& position, const hkQuaternion& rotation) {
  btQuaternion q = hkpBullet_Q(rotation);
  q = q.length2() < SIMD_EPSILON ? btQuaternion::getIdentity() : q.normalized();
  m_backing->setWorldTransform(btTransform(q, hkpBullet_V(position)));
  if (getWorld()) getWorld()->updatePhantom(this);
}

hkVector4 hkpSimpleShapePhantom::getPosition() const {
  return hkpBullet_Hk(m_backing->getWorldTransform().getOrigin());
}

void hkpSimpleShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input) const {
  hkpWorld* world = getWorld();
  if (!world) return;
  world->getClosestPoints(this, input ? *input : *world->getCollisionInput(), collector);
}

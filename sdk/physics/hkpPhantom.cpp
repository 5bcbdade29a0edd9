/*
 * Backs each phantom with a Bullet collision object that reports overlaps but pushes nothing, and
 * keeps the list of what it overlaps. Moving, resizing or reshaping a phantom in a world asks that
 * world to update it; setOverlapping then compares the new list with what was seen before and
 * tells the listeners of the differences. Shape phantoms can also be swept along a line, by
 * repeated closest-point queries, or asked for their penetrations and closest points. Lists and
 * reports are ordered by object identifier, which the binary searches here depend on.
 */
#include "sdk/physics/hkpPhantom.h"

#include <algorithm>

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpWorld.h"

namespace {

btCollisionObject* PhantomObject(hkpWorldObject* owner, btCollisionShape* shape) {
  auto* o = new btCollisionObject;
  o->setCollisionShape(shape);
  // Without contact response the solver does not push other bodies away from the phantom.
  o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  o->setUserPointer(owner);
  return o;
}

// The one order shared by the seen list, the accepted list and the incoming list; sorting any of
// them otherwise would break the searches.
bool ByUid(const hkpCollidable* a, const hkpCollidable* b) { return a->getOwner()->getUid() < b->getOwner()->getUid(); }

}  // namespace

hkpPhantom::hkpPhantom(const hkpShape* shape, u32 filterInfo)
    : hkpWorldObject(shape, filterInfo, HK_COLLIDABLE_PHANTOM) {
  // Half extents of 0.5 make a cube of side 1, so a local scaling equals the full extents.
  if (!shape) m_ownShape = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  m_backing = PhantomObject(this, shape ? shape->getBackingShape() : m_ownShape);
}

hkpPhantom::~hkpPhantom() {
  // The collision object points at the shape, so it goes first.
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

void hkpPhantom::setOverlapMargin(hkReal margin) {
  m_overlapMargin = margin > 0.0f ? margin : 0.0f;
  if (getWorld()) getWorld()->updatePhantom(this);
}

// Rebuilds the public list from the seen one, leaving out refused objects and keeping the
// identifier order.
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

// The listeners share one event, so a refusal by one stands unless a later one changes it back.
// The generation is that of the update which is reporting.
void hkpPhantom::reportAdded(const hkpCollidable* collidable, u32 generation) {
  const hkpCollidableAddedEvent event = {this, collidable, HK_COLLIDABLE_ACCEPT};
  const std::vector<hkpPhantomOverlapListener*> listeners = m_listeners;
  for (hkpPhantomOverlapListener* l : listeners) {
    l->collidableAddedCallback(event);
    // A callback may have set off a newer update, whose lists must not be altered by this older
    // one.
    if (m_generation != generation) return;
  }
  if (event.m_collidableAccept == HK_COLLIDABLE_ACCEPT) return;
  // A refused object stays in the seen list, so it is not offered again while it goes on
  // overlapping, and its removal is still reported as one not accepted.
  for (Seen& s : m_seen)
    if (s.collidable == collidable) s.added = false;
  listAccepted();
}

// The incoming list must be sorted by identifier. If 1 and 2 were seen and 2 and 3 come in, 1 is
// reported removed, then 3 added, and 2 causes no call.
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
    // A nested update has already brought the list up to date, so the rest of this one is stale.
    if (m_generation != generation) break;
    // The entry is sure to be found: only an update changes which entries there are, and a newer
    // one would have ended the loop.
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
  // This may be the last reference, so no member may be touched after it.
  removeReference();
}

hkpAabbPhantom::hkpAabbPhantom(const hkAabb& aabb, u32 filterInfo) : hkpPhantom(nullptr, filterInfo) { setAabb(aabb); }

void hkpAabbPhantom::setAabb(const hkAabb& aabb) {
  m_aabb = aabb;
  const btVector3 lo = hkpBullet_V(aabb.m_min), hi = hkpBullet_V(aabb.m_max);
  // A unit box scaled to the extents: the box shape itself stays shared.
  const btVector3 size = (hi - lo).absolute();
  // A flat side gets a thickness of 1e-4, so the box never scales to nothing. Corners (0, 0, 0)
  // and (2, 4, 6) give the scale (2, 4, 6) around the centre (1, 2, 3).
  m_ownShape->setLocalScaling(
      btVector3(size.x() > 0 ? size.x() : 1e-4f, size.y() > 0 ? size.y() : 1e-4f, size.z() > 0 ? size.z() : 1e-4f));
  m_backing->setWorldTransform(btTransform(btQuaternion::getIdentity(), (lo + hi) * btScalar(0.5)));
  if (getWorld()) getWorld()->updatePhantom(this);
}

hkpShapePhantom::hkpShapePhantom(const hkpShape* shape, const hkVector4& position, const hkQuaternion& rotation,
                                 u32 filterInfo)
    : hkpPhantom(shape, filterInfo) {
  setTransform(position, rotation);
}

void hkpShapePhantom::setTransform(const hkVector4& position, const hkQuaternion& rotation) {
  btQuaternion q = hkpBullet_Q(rotation);
  // A zero quaternion cannot be normalized and counts as no rotation.
  q = q.length2() < SIMD_EPSILON ? btQuaternion::getIdentity() : q.normalized();
  m_backing->setWorldTransform(btTransform(q, hkpBullet_V(position)));
  if (getWorld()) getWorld()->updatePhantom(this);
}

hkVector4 hkpShapePhantom::getPosition() const { return hkpBullet_Hk(m_backing->getWorldTransform().getOrigin()); }

hkQuaternion hkpShapePhantom::getRotation() const {
  return hkpBullet_HkQ(m_backing->getWorldTransform().getRotation());
}

void hkpShapePhantom::setShape(const hkpShape* shape) {
  if (!shape || shape == m_collidable.getShape()) return;
  // Bullet keeps pair data made for the old shape: the pairs are made anew
  // while that shape still lives.
  const hkpShape* old = m_collidable.getShape();
  if (old) const_cast<hkpShape*>(old)->addReference();
  setShapeReference(shape);
  m_backing->setCollisionShape(shape->getBackingShape());
  if (getWorld())
    getWorld()->updateCollisionFilterOnPhantom(this, HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
  if (old) const_cast<hkpShape*>(old)->removeReference();
}

namespace {

// What one sweep found of one object (or child of a shape list).
struct CastHit {
  const hkpCollidable* collidable;
  u32 key;
  hkReal target;  // the distance at which the object counts as reached
  bool reached;
  hkReal fraction;
  hkContactPoint contact;
};

// The children of a shape list are tracked apart, so one child being reached does not hide
// another.
bool SameTouch(const CastHit& h, const hkpRootCdPoint& p) {
  return h.collidable == p.m_rootCollidableB && h.key == p.m_shapeKeyB;
}

}  // namespace

// Leaves the phantom at the given position, not at the hit: the sweep only reports, and the caller
// decides how far to move. Out of a world the position is still set, but nothing is collected.
void hkpShapePhantom::setPositionAndLinearCast(const hkVector4& position, const hkpLinearCastInput& input,
                                               hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector,
                                               const std::vector<const hkpWorldObject*>* alsoSee) {
  setPosition(position);
  hkpWorld* world = getWorld();
  if (!world) return;
  const hkReal startTolerance = input.m_startPointTolerance > 0.0f ? input.m_startPointTolerance : 0.0f;
  const hkReal extra = input.m_maxExtraPenetration > 0.0f ? input.m_maxExtraPenetration : 0.0f;
  // Asked before the length test, so a cast of no length still gives its start points.
  if (startCollector) world->getClosestPoints(this, hkpCollisionInput{startTolerance}, *startCollector, true);
  const btVector3 from = hkpBullet_V(position);
  const btVector3 path = hkpBullet_V(input.m_to) - from;
  const btScalar length = path.length();
  if (length < 1e-6f) return;
  // Conservative advancement: each object's closest point bounds how far the
  // shape may move along the path before it can touch that object; the sweep
  // steps by the least bound until every object is reached or passed by.
  const btTransform start = m_backing->getWorldTransform();
  const hkReal kReached = 1e-3f;
  const int kMaxSteps = 64;
  std::vector<CastHit> seen;
  hkReal t = 0.0f;
  for (int step = 0; step < kMaxSteps && t < 1.0f; ++step) {
    m_backing->setWorldTransform(btTransform(start.getRotation(), from + path * t));
    hkpAllCdPointCollector near;
    // Covers the rest of the path, so whatever could still be touched is seen. With a length of 10
    // and t at 0.4 that is 6 plus the tolerances.
    const hkpCollisionInput reach = {length * (1.0f - t) + startTolerance + kReached};
    world->getClosestPoints(this, reach, near, true);
    if (alsoSee)
      for (const hkpWorldObject* other : *alsoSee) world->getClosestPointsBetween(this, other, reach, near);
    // With nothing ahead the sweep jumps to the end of the path.
    hkReal advance = 1.0f - t;
    for (const hkpRootCdPoint& p : near.getHits()) {
      auto it = std::find_if(seen.begin(), seen.end(), [&](const CastHit& h) { return SameTouch(h, p); });
      const hkReal d = p.m_contact.getDistance();
      // The target is fixed when an object is first seen. Overlapping by 0.02 at the start with
      // 0.01 extra allowed gives -0.03, so the sweep must sink 0.01 more; with no extra, closing
      // in counts as reached at once.
      if (it == seen.end()) {
        // What already overlaps at the start is reached only by going deeper.
        const hkReal target = step == 0 && d < 0.0f ? d - extra : 0.0f;
        seen.push_back({p.m_rootCollidableB, p.m_shapeKeyB, target, false, 0.0f, p.m_contact});
        it = seen.end() - 1;
      }
      // A reached object no longer limits the step, so the sweep passes on to find those behind
      // it.
      if (it->reached) continue;
      // Only an object the sweep closes in on can be reached; one it leaves
      // or passes along is not.
      const btScalar closing = -hkpBullet_V(p.m_contact.getNormal()).dot(path);
      if (closing <= 1e-6f) continue;
      if (d <= it->target + kReached) {
        it->reached = true;
        it->fraction = t;
        it->contact = p.m_contact;
        continue;
      }
      advance = std::min(advance, (d - it->target) / closing);
    }
    t += advance;
  }
  // The queries moved the backing object directly, without a world update, so putting it back
  // needs none either.
  m_backing->setWorldTransform(start);
  std::vector<CastHit> reached;
  for (const CastHit& h : seen)
    if (h.reached) reached.push_back(h);
  std::sort(reached.begin(), reached.end(), [](const CastHit& a, const CastHit& b) {
    const u32 ua = a.collidable->getOwner()->getUid(), ub = b.collidable->getOwner()->getUid();
    return ua != ub ? ua < ub : a.key < b.key;
  });
  const hkpCdBody self = {getCollidable()};
  for (const CastHit& h : reached) {
    // Hits come by identifier, not by distance, and the collector may lower its limit between
    // them; a later hit can still be nearer, so this skips rather than stops.
    if (h.fraction > castCollector.m_earlyOutDistance) continue;
    const hkpCdBody touched = {h.collidable, h.key};
    hkpCdPoint point = {h.contact, self, touched};
    // The fourth component carries the fraction of the path here, in place of the distance.
    point.m_contact.m_separatingNormal(3) = h.fraction;
    castCollector.addCdPoint(point);
  }
}

hkpSimpleShapePhantom::hkpSimpleShapePhantom(const hkpShape* shape, const hkVector4& position,
                                             const hkQuaternion& rotation, u32 filterInfo)
    : hkpShapePhantom(shape, position, rotation, filterInfo) {}

void hkpShapePhantom::getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input) const {
  hkpWorld* world = getWorld();
  if (!world) return;
  world->getPenetrations(this, input ? *input : hkpCollisionInput{}, collector);
}

void hkpSimpleShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input) const {
  hkpWorld* world = getWorld();
  if (!world) return;
  // Without an input of its own the query uses the world's, whereas getPenetrations falls back to
  // a zero tolerance.
  world->getClosestPoints(this, input ? *input : *world->getCollisionInput(), collector);
}

namespace {

// Hands on the points of the objects in a phantom's overlap list (ordered by
// identifier), keeping the receiver's early-out distance.
struct InOverlapList : hkpCdPointCollector {
  const std::vector<const hkpCollidable*>* list;
  hkpCdPointCollector* out;
  void addCdPoint(const hkpCdPoint& point) override {
    const hkpCollidable* c = point.m_cdBodyB.getRootCollidable();
    const bool listed = std::binary_search(list->begin(), list->end(), c, ByUid);
    if (listed) out->addCdPoint(point);
    // Copied back after each point, so that a limit lowered by the receiver also holds for the
    // query feeding this one.
    m_earlyOutDistance = out->m_earlyOutDistance;
  }
};

}  // namespace

hkpCachingShapePhantom::hkpCachingShapePhantom(const hkpShape* shape, const hkVector4& position,
                                               const hkQuaternion& rotation, u32 filterInfo)
    : hkpShapePhantom(shape, position, rotation, filterInfo) {
  m_overlapMargin = kDefaultCacheMargin;
}

// Answers only with objects in the accepted list, so one that a listener refused gives no points,
// however close it is.
void hkpCachingShapePhantom::getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input) const {
  hkpWorld* world = getWorld();
  if (!world) return;
  InOverlapList inList;
  inList.list = &m_overlapping;
  inList.out = &collector;
  // The receiver may already have a lower limit, which must hold from the first point.
  inList.m_earlyOutDistance = collector.m_earlyOutDistance;
  world->getClosestPoints(this, input ? *input : *world->getCollisionInput(), inList, true);
}

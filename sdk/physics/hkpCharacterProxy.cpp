/*
 * Moves a character by solving its velocity against planes built from nearby contacts, rather than
 * simulating it as a rigid body. integrate refreshes the manifold, turns it into planes, lets
 * listeners edit them, solves, then sweeps the phantom along the result, repeating while time
 * remains. Afterwards it pushes the dynamic bodies it touches. checkSupport runs the same planes
 * through the solver to tell whether a direction is blocked. The manifold is shared by all of
 * these, and gProxies lets proxies find each other. Listeners run in the middle of the work, so
 * references are held and lists are settled before they are called.
 */
#include "sdk/physics/hkpCharacterProxy.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpWorld.h"

namespace {

// Below this the proxy has no time or way left to move.
const hkReal kMinTime = 1e-6f;
const btScalar kMinMove = 1e-7f;
// A support solve whose velocity moved less than this was left alone.
const btScalar kSupportEpsilon = 1e-3f;

// Matches a contact across two updates by touched collidable, shape key and normal direction.
// Position and distance are left out, so a contact that merely slides along a flat surface stays
// the same one. The last argument is a cosine: at 10 degrees it is about 0.985, and a smaller dot
// product means a different contact.
bool SameContact(const hkpRootCdPoint& a, const hkpRootCdPoint& b, btScalar cosSensitivity) {
  return a.m_rootCollidableB == b.m_rootCollidableB && a.m_shapeKeyB == b.m_shapeKeyB &&
         hkpBullet_V(a.m_contact.getNormal()).dot(hkpBullet_V(b.m_contact.getNormal())) >= cosSensitivity;
}

// Null for a missing collidable and for one that is not an entity, such as another proxy's
// phantom; callers treat that as having no body.
hkpRigidBody* BodyOf(const hkpCollidable* c) {
  if (!c || c->getType() != HK_COLLIDABLE_ENTITY) return nullptr;
  return static_cast<hkpRigidBody*>(c->getOwner());
}

// Velocity of the body's material at the contact point: linear velocity plus angular velocity
// crossed with the arm from the centre of mass. Spinning at (0, 2, 0) with an arm of (1, 0, 0)
// adds (0, 0, -2). Keyframed bodies count, so a moving platform carries its speed into the planes.
btVector3 SurfaceVelocity(const hkpRootCdPoint& p) {
  const hkpRigidBody* body = BodyOf(p.m_rootCollidableB);
  if (!body || body->getMotionType() == hkpMotion::MOTION_FIXED) return btVector3(0, 0, 0);
  const btVector3 r = hkpBullet_V(p.m_contact.getPosition()) - hkpBullet_V(body->getCenterOfMassInWorld());
  return hkpBullet_V(body->getLinearVelocity()) + hkpBullet_V(body->getAngularVelocity()).cross(r);
}

// Gives the manifold an order that does not depend on which query found a point. Points with equal
// identifier and key keep their collected order, because the caller uses a stable sort.
bool ByIdentifier(const hkpRootCdPoint& a, const hkpRootCdPoint& b) {
  const u32 ua = a.m_rootCollidableB->getOwner()->getUid(), ub = b.m_rootCollidableB->getOwner()->getUid();
  return ua != ub ? ua < ub : a.m_shapeKeyB < b.m_shapeKeyB;
}

// Every live proxy with a phantom: proxies see each other through their
// phantoms, which the world's own queries pass over.
std::vector<hkpCharacterProxy*> gProxies;

hkpCharacterProxy* ProxyOf(const hkpCollidable* c) {
  for (hkpCharacterProxy* p : gProxies)
    if (p->getShapePhantom()->getCollidable() == c) return p;
  return nullptr;
}

}  // namespace

hkpCharacterProxyCinfo::hkpCharacterProxyCinfo()
    : m_dynamicFriction(1.0f),
      m_staticFriction(0.0f),
      m_keepContactTolerance(0.1f),
      m_extraUpStaticFriction(0.0f),
      m_extraDownStaticFriction(0.0f),
      m_shapePhantom(nullptr),
      m_keepDistance(0.05f),
      m_contactAngleSensitivity(10.0f),
      m_userPlanes(4),
      m_maxCharacterSpeedForSolver(10.0f),
      m_characterStrength(FLT_MAX),
      m_characterMass(0.0f),
      m_maxSlope(hkReal(M_PI / 2)),
      m_penetrationRecoverySpeed(1.0f),
      m_maxCastIterations(10),
      m_refreshManifoldInCheckSupport(false) {
  m_position.set(0, 0, 0);
  m_velocity.set(0, 0, 0);
  m_up.set(0, 1, 0);
}

void hkpCharacterProxyListener::processConstraintsCallback(const std::vector<hkpRootCdPoint>&, hkpSimplexSolverInput&) {
}
void hkpCharacterProxyListener::contactPointAddedCallback(const hkpRootCdPoint&) {}
void hkpCharacterProxyListener::contactPointRemovedCallback(const hkpRootCdPoint&) {}
void hkpCharacterProxyListener::characterInteractionCallback(hkpCharacterProxy*, hkpCharacterProxy*,
                                                             const hkContactPoint&) {}
void hkpCharacterProxyListener::objectInteractionCallback(hkpCharacterProxy*, const hkpCharacterObjectInteractionEvent&,
                                                          hkpCharacterObjectInteractionResult&) {}

// Since this operator is noexcept, a null from the allocator makes the new expression yield null
// without running the constructor.
void* hkpCharacterProxy::operator new(size_t size) noexcept { return hkMemoryAllocate(int(size)); }
void hkpCharacterProxy::operator delete(void* p) { hkMemoryDeallocate(p); }

hkpCharacterProxy::hkpCharacterProxy(const hkpCharacterProxyCinfo& info)
    : m_dynamicFriction(info.m_dynamicFriction),
      m_staticFriction(info.m_staticFriction),
      m_keepContactTolerance(info.m_keepContactTolerance),
      m_up(info.m_up),
      m_extraUpStaticFriction(info.m_extraUpStaticFriction),
      m_extraDownStaticFriction(info.m_extraDownStaticFriction),
      m_keepDistance(info.m_keepDistance),
      m_contactAngleSensitivity(info.m_contactAngleSensitivity),
      m_userPlanes(info.m_userPlanes > 0 ? info.m_userPlanes : 0),
      m_maxCharacterSpeedForSolver(info.m_maxCharacterSpeedForSolver),
      m_characterStrength(info.m_characterStrength),
      m_characterMass(info.m_characterMass),
      m_maxSlope(info.m_maxSlope),
      m_penetrationRecoverySpeed(info.m_penetrationRecoverySpeed),
      m_maxCastIterations(info.m_maxCastIterations),
      m_refreshManifoldInCheckSupport(info.m_refreshManifoldInCheckSupport),
      m_shapePhantom(info.m_shapePhantom),
      m_velocity(info.m_velocity) {
  // Without a phantom the proxy is inert: it joins no list, has no position of its own, and the
  // destructor returns at the matching test.
  if (!m_shapePhantom) return;
  m_shapePhantom->addReference();
  // Every object of the manifold must be in the overlap list, so that one
  // leaving the world leaves the manifold before it can be freed.
  if (m_shapePhantom->getOverlapMargin() < m_keepContactTolerance)
    m_shapePhantom->setOverlapMargin(m_keepContactTolerance);
  m_shapePhantom->addPhantomOverlapListener(this);
  m_shapePhantom->setPosition(info.m_position);
  gProxies.push_back(this);
}

hkpCharacterProxy::~hkpCharacterProxy() {
  if (!m_shapePhantom) return;
  // Leaves the list first, so no search made by a listener below can still find this proxy.
  gProxies.erase(std::find(gProxies.begin(), gProxies.end(), this));
  // No other proxy may keep a point on a phantom that may be freed next.
  const std::vector<hkpCharacterProxy*> others = gProxies;
  // dropPointsOf calls listeners, which may create proxies and so grow gProxies; the loop
  // therefore walks a copy.
  for (hkpCharacterProxy* other : others) other->dropPointsOf(m_shapePhantom->getCollidable());
  m_shapePhantom->removePhantomOverlapListener(this);
  m_shapePhantom->removeReference();
}

hkVector4 hkpCharacterProxy::getPosition() const {
  if (m_shapePhantom) return m_shapePhantom->getPosition();
  hkVector4 zero;
  zero.set(0, 0, 0);
  return zero;
}

void hkpCharacterProxy::setPosition(const hkVector4& position) {
  if (m_shapePhantom) m_shapePhantom->setPosition(position);
}

// Null and already registered listeners are ignored, so each one is called once per event and a
// single removal is enough.
void hkpCharacterProxy::addCharacterProxyListener(hkpCharacterProxyListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
}

void hkpCharacterProxy::removeCharacterProxyListener(hkpCharacterProxyListener* listener) {
  m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void hkpCharacterProxy::collidableAddedCallback(const hkpCollidableAddedEvent&) {}

void hkpCharacterProxy::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
  dropPointsOf(event.m_collidable);
}

// Copies the matching points, erases them, and only then notifies, so a listener that looks at the
// manifold no longer sees the lost object. The callbacks get the copies, as the originals are gone
// by then.
void hkpCharacterProxy::dropPointsOf(const hkpCollidable* collidable) {
  std::vector<hkpRootCdPoint> gone;
  for (const hkpRootCdPoint& p : m_manifold)
    if (p.m_rootCollidableB == collidable) gone.push_back(p);
  if (gone.empty()) return;
  m_manifold.erase(std::remove_if(m_manifold.begin(), m_manifold.end(),
                                  [&](const hkpRootCdPoint& p) { return p.m_rootCollidableB == collidable; }),
                   m_manifold.end());
  for (const hkpRootCdPoint& p : gone)
    for (hkpCharacterProxyListener* l : listenersCopy()) l->contactPointRemovedCallback(p);
}

// Rebuilds the manifold from fresh closest-point queries and reports the difference. An old
// contact with no match among the new is removed, a new one with no match among the old is added,
// and matched contacts take their new position and distance silently. With a sensitivity of 10
// degrees, a lone contact whose normal turns by 15 is reported as one removal and one addition.
// Outside a world the old manifold is left as it is.
void hkpCharacterProxy::updateManifold() {
  if (!m_shapePhantom || !m_shapePhantom->getWorld()) return;
  hkpAllCdPointCollector collector;
  const hkpCollisionInput input = {m_keepContactTolerance};
  m_shapePhantom->getClosestPoints(collector, &input);
  hkpWorld* world = m_shapePhantom->getWorld();
  for (const hkpCharacterProxy* other : gProxies)
    if (other != this) world->getClosestPointsBetween(m_shapePhantom, other->m_shapePhantom, input, collector);
  std::vector<hkpRootCdPoint> found = collector.getHits();
  // planes() keeps this order, so it also fixes the order in which the solver receives the
  // contacts.
  std::stable_sort(found.begin(), found.end(), ByIdentifier);
  const btScalar cosSensitivity = btCos(btRadians(m_contactAngleSensitivity));
  std::vector<hkpRootCdPoint> removed, added;
  for (const hkpRootCdPoint& old : m_manifold)
    if (std::none_of(found.begin(), found.end(),
                     [&](const hkpRootCdPoint& p) { return SameContact(old, p, cosSensitivity); }))
      removed.push_back(old);
  for (const hkpRootCdPoint& p : found)
    if (std::none_of(m_manifold.begin(), m_manifold.end(),
                     [&](const hkpRootCdPoint& old) { return SameContact(old, p, cosSensitivity); }))
      added.push_back(p);
  // The manifold changes before any listener hears of it.
  m_manifold = std::move(found);
  for (const hkpRootCdPoint& p : removed)
    for (hkpCharacterProxyListener* l : listenersCopy()) l->contactPointRemovedCallback(p);
  for (const hkpRootCdPoint& p : added)
    for (hkpCharacterProxyListener* l : listenersCopy()) l->contactPointAddedCallback(p);
}

// Makes one solver plane per manifold point, in manifold order; checkSupport relies on that to get
// from a plane's index back to its contact. The dt given limits how much penetration may be
// undone: at recovery speed 1 and dt 0.016, a gap of -0.2 becomes -0.016, and with dt 0 it becomes
// zero.
std::vector<hkpSurfaceConstraintInfo> hkpCharacterProxy::planes(hkReal dt) const {
  std::vector<hkpSurfaceConstraintInfo> out;
  out.reserve(m_manifold.size() + size_t(m_userPlanes));
  const btVector3 up = hkpBullet_V(m_up).length2() > 0 ? hkpBullet_V(m_up).normalized() : btVector3(0, 1, 0);
  const btScalar cosMaxSlope = btCos(m_maxSlope);
  for (const hkpRootCdPoint& p : m_manifold) {
    btVector3 n = hkpBullet_V(p.m_contact.getNormal());
    // The gap is measured from the keep distance, not the surface: a contact 0.08 away with a keep
    // distance of 0.05 leaves 0.03 to move.
    btScalar gap = p.m_contact.getDistance() - m_keepDistance;
    // Out of a penetration no faster than the recovery speed.
    if (gap < 0.0f) gap = std::max(gap, -m_penetrationRecoverySpeed * dt);
    const btScalar rise = n.dot(up);
    // Only upward-facing planes are tested, so ceilings and true walls pass unchanged. The default
    // limit of 90 degrees has a cosine of about zero, which turns no plane into a wall.
    if (rise > 0.0f && rise < cosMaxSlope) {
      // Too steep to stand on: a wall, its gap kept along the new normal.
      const btVector3 flat = n - up * rise;
      const btScalar length = flat.length();
      // A nearly vertical normal has no usable horizontal part, so it is kept rather than divided
      // by almost nothing.
      if (length > 1e-6f) {
        n = flat / length;
        // The gap was measured along the slanted normal and has to become a horizontal one. For a
        // normal of (0.8, 0.6, 0) with up along y, the flat part is 0.8 long, so a gap of 0.04
        // becomes 0.05 along (1, 0, 0).
        gap /= length;
      }
    }
    hkpSurfaceConstraintInfo c;
    c.m_plane = hkpBullet_Hk(n);
    c.m_plane(3) = gap;
    c.m_velocity = hkpBullet_Hk(SurfaceVelocity(p));
    c.m_staticFriction = m_staticFriction;
    c.m_extraUpStaticFriction = m_extraUpStaticFriction;
    c.m_extraDownStaticFriction = m_extraDownStaticFriction;
    c.m_dynamicFriction = m_dynamicFriction;
    out.push_back(c);
  }
  return out;
}

// Points the solver input at the caller's vector and lets listeners change, add or drop planes
// through it. The vector is first grown by m_userPlanes spare slots, and must not be resized while
// the input is in use, as the input holds a raw pointer into it.
void hkpCharacterProxy::shapePlanes(std::vector<hkpSurfaceConstraintInfo>& constraints, hkpSimplexSolverInput& input) {
  const int count = int(constraints.size());
  constraints.resize(size_t(count + m_userPlanes));
  input.m_constraints = constraints.data();
  input.m_numConstraints = count;
  input.m_maxNumConstraints = int(constraints.size());
  const hkReal cap = m_maxCharacterSpeedForSolver;
  input.m_maxSurfaceVelocity.set(cap, cap, cap);
  input.m_upVector = m_up;
  for (hkpCharacterProxyListener* l : listenersCopy()) l->processConstraintsCallback(m_manifold, input);
  // The count comes back from listeners and is brought into range before the solver reads it. With
  // 6 contacts and 4 spare slots, a count of 12 is reported and cut to 10.
  if (input.m_numConstraints > int(constraints.size())) {
    hkBaseSystem::report("A character proxy listener added more planes than it has room for");
    input.m_numConstraints = int(constraints.size());
  }
  if (input.m_numConstraints < 0) input.m_numConstraints = 0;
}

// Moves the proxy through one step. Each pass solves for the remaining time, sweeps towards the
// solved position, and stops short of anything the sweep meets; the time not used goes to the next
// pass. The loop ends when time runs out, the move is negligible, the cast limit is reached, or
// the phantom is no longer in a world.
void hkpCharacterProxy::integrate(const hkStepInfo& stepInfo, const hkVector4& gravity) {
  const hkReal dt = stepInfo.m_deltaTime;
  // Written as a negated comparison so that a NaN time step is refused along with zero and
  // negative ones.
  if (!(dt > 0.0f) || !m_shapePhantom || !m_shapePhantom->getWorld()) return;
  // The proxy outlives its own integration, whatever the listeners do.
  addReference();
  // Kept because the solver overwrites m_velocity with one that no longer runs into obstacles; the
  // pushes at the end need the speed the proxy asked for.
  const hkVector4 wanted = m_velocity;
  btVector3 position = hkpBullet_V(m_shapePhantom->getPosition());
  hkReal remaining = dt;
  bool manifoldCurrent = false;
  for (int cast = 0; cast < m_maxCastIterations && remaining > kMinTime && m_shapePhantom->getWorld(); ++cast) {
    updateManifold();
    manifoldCurrent = true;
    std::vector<hkpSurfaceConstraintInfo> constraints = planes(remaining);
    hkpSimplexSolverInput input;
    input.m_position = hkpBullet_Hk(position);
    input.m_velocity = m_velocity;
    input.m_deltaTime = remaining;
    input.m_minDeltaTime = remaining;
    shapePlanes(constraints, input);
    hkpSimplexSolverOutput output;
    hkSimplexSolverSolve(input, output);
    // The way out of a penetration moves the proxy but is no velocity of
    // its own: the velocity is solved again with such planes just touching.
    std::vector<hkpSurfaceConstraintInfo> touching(constraints.begin(), constraints.begin() + input.m_numConstraints);
    // Raises negative gaps to zero and leaves the others alone, so a plane with gap -0.016 still
    // blocks motion into it but adds no outward speed. Position comes from the first solve,
    // velocity from this second one.
    for (hkpSurfaceConstraintInfo& c : touching) c.m_plane(3) = std::max(c.m_plane(3), 0.0f);
    hkpSimplexSolverInput velocityInput = input;
    velocityInput.m_constraints = touching.data();
    hkpSimplexSolverOutput velocity;
    hkSimplexSolverSolve(velocityInput, velocity);
    m_velocity = velocity.m_velocity;
    const btVector3 move = hkpBullet_V(output.m_position) - position;
    // Leaves with manifoldCurrent still true: the proxy has not moved since the manifold was
    // built, so it need not be built again.
    if (move.length() < kMinMove) break;
    // The sweep finds what the planes did not know of; the proxy stops the
    // keep distance short of it and solves again from there.
    hkpLinearCastInput sweep;
    sweep.m_to = output.m_position;
    sweep.m_startPointTolerance = 0.0f;
    hkpClosestCdPointCollector hit;
    // The other proxies' phantoms are handed to the sweep explicitly, because the world's own
    // queries skip them.
    std::vector<const hkpWorldObject*> proxies;
    for (const hkpCharacterProxy* other : gProxies)
      if (other != this) proxies.push_back(other->m_shapePhantom);
    m_shapePhantom->setPositionAndLinearCast(hkpBullet_Hk(position), sweep, hit, nullptr, &proxies);
    // Nothing in the way: the whole move is taken and all the time is spent. The manifold still
    // describes the old position, so it is marked stale.
    if (!hit.hasHit()) {
      position += move;
      remaining = 0.0f;
      manifoldCurrent = false;
      break;
    }
    // Back along the sweep until the keep distance from the plane touched,
    // but never all the way: along a curved surface the plane may be nearly
    // parallel to the sweep, and the proxy must still get somewhere.
    const btScalar reached = hit.getHitContact().getDistance();
    // How far the whole move closes in on the touched plane. Dividing the keep distance by it
    // turns that distance into a fraction of the move: for a move of 1 straight at a wall and a
    // keep distance of 0.05, back is 0.05. A hit at 0.6 then gives a fraction of 0.55 and leaves
    // 45 percent of the time. A hit at 0.06 would give 0.01, so half of 0.06, 0.03, is used
    // instead.
    const btScalar closing = -hkpBullet_V(hit.getHitContact().getNormal()).dot(move);
    const btScalar back = closing > 1e-6f ? m_keepDistance / closing : 0.0f;
    const btScalar fraction = std::max(reached - back, reached * 0.5f);
    position += move * fraction;
    remaining *= 1.0f - fraction;
    manifoldCurrent = fraction <= 0.0f;
    // The next pass queries contacts from the phantom's position, so the phantom has to be moved
    // before the loop comes round.
    m_shapePhantom->setPosition(hkpBullet_Hk(position));
  }
  m_shapePhantom->setPosition(hkpBullet_Hk(position));
  // interactWithObjects reads the manifold, which must describe the final position.
  if (!manifoldCurrent) updateManifold();
  interactWithObjects(stepInfo, gravity, wanted);
  // This may release the last reference, so no member may be touched after it.
  removeReference();
}

// Works in two phases: it first collects every meeting and push from the manifold, then calls
// listeners and applies impulses. Listeners may change the manifold, which would break a loop
// still walking it.
void hkpCharacterProxy::interactWithObjects(const hkStepInfo& stepInfo, const hkVector4& gravity,
                                            const hkVector4& wanted) {
  const hkReal dt = stepInfo.m_deltaTime;
  const btVector3 up = hkpBullet_V(m_up);
  struct Push {
    hkpRigidBody* body;
    hkpCharacterObjectInteractionEvent event;
    hkpCharacterObjectInteractionResult result;
  };
  std::vector<Push> pushes;
  struct Meeting {
    hkpCharacterProxy* other;
    hkContactPoint contact;
  };
  std::vector<Meeting> meetings;
  for (const hkpRootCdPoint& p : m_manifold) {
    // Another proxy is only reported to listeners; it has no rigid body to receive an impulse.
    if (hkpCharacterProxy* other = ProxyOf(p.m_rootCollidableB)) {
      meetings.push_back({other, p.m_contact});
      continue;
    }
    hkpRigidBody* body = BodyOf(p.m_rootCollidableB);
    if (!body || body->isFixedOrKeyframed()) continue;
    const btVector3 n = hkpBullet_V(p.m_contact.getNormal());
    const btVector3 at = hkpBullet_V(p.m_contact.getPosition());
    // Relative speed along the normal, which points from the body to the proxy: negative means the
    // proxy is moving into the body.
    const btScalar approach = (hkpBullet_V(wanted) - SurfaceVelocity(p)).dot(n);
    // The proxy's weight on what it stands on, and the push of its wanted
    // velocity into what is in its way.
    const btScalar weight =
        n.dot(up) > 0.0f ? m_characterMass * std::max(btScalar(0), -hkpBullet_V(gravity).dot(n)) : 0;
    // Bullet's inverse effective mass at this point along the normal. Dividing the approach speed
    // by it gives the impulse that cancels that speed: an approach of -2 with a denominator of 0.5
    // gives 4. The strength limit works per second, so a strength of 100 over a step of 0.02 caps
    // the impulse at 2.
    const btScalar denominator = body->getBackingBody()->computeImpulseDenominator(at, n);
    btScalar j = weight * dt;
    if (approach < 0.0f && denominator > SIMD_EPSILON) j += -approach / denominator;
    j = std::min(j, btScalar(m_characterStrength * dt));
    if (!(j > 0.0f)) continue;
    Push push;
    push.body = body;
    push.event = {p.m_contact.getPosition(),
                  p.m_contact.getNormal(),
                  j,
                  dt,
                  approach,
                  1.0f / std::max(body->getMass(), 1e-6f),
                  body};
    // The default answer is the impulse along -n, away from the proxy, at the contact point.
    // Listeners may rewrite both values before they are applied.
    push.result = {hkpBullet_Hk(-n * j), p.m_contact.getPosition()};
    pushes.push_back(push);
  }
  // Everything met stays alive while the listeners run, whatever they do.
  for (Meeting& m : meetings) m.other->addReference();
  for (Push& push : pushes) push.body->addReference();
  for (Meeting& m : meetings)
    for (hkpCharacterProxyListener* l : listenersCopy()) l->characterInteractionCallback(this, m.other, m.contact);
  for (Push& push : pushes) {
    for (hkpCharacterProxyListener* l : listenersCopy()) l->objectInteractionCallback(this, push.event, push.result);
    // A listener may have taken the body out of its world; the reference keeps the object alive,
    // but there is nothing left to push.
    if (!push.body->getWorld()) continue;
    push.body->activate();
    push.body->applyPointImpulse(push.result.m_objectImpulse, push.result.m_impulsePosition);
  }
  for (Push& push : pushes) push.body->removeReference();
  for (Meeting& m : meetings) m.other->removeReference();
}

// Asks the solver what is left of a unit velocity along the direction. If almost nothing remains,
// the proxy is supported; if it comes back changed but not stopped, the proxy is sliding; if it is
// unchanged, the state set by the reset stays. The surface details are then averaged from the
// planes that resist.
void hkpCharacterProxy::checkSupport(const hkVector4& direction, hkpSurfaceInfo& surfaceInfo) {
  surfaceInfo = hkpSurfaceInfo();
  if (!m_shapePhantom) return;
  addReference();
  // Without this refresh the answer is based on the manifold of the last update, even if the proxy
  // has been moved since.
  if (m_refreshManifoldInCheckSupport) updateManifold();
  btVector3 d = hkpBullet_V(direction);
  // A zero direction cannot be normalised and is taken as straight down the y axis.
  d = d.length2() > 0 ? d.normalized() : btVector3(0, -1, 0);
  std::vector<hkpSurfaceConstraintInfo> constraints = planes(0.0f);
  hkpSimplexSolverInput input;
  input.m_position = getPosition();
  input.m_velocity = hkpBullet_Hk(d);
  shapePlanes(constraints, input);
  // Every plane of the manifold touches, and the question is about the
  // proxy's own motion: gaps and surface velocities play no part.
  std::vector<hkVector4> velocities;
  for (int i = 0; i < input.m_numConstraints; ++i) {
    // Saved before being zeroed, since the real surface velocities are still needed for the
    // average reported below.
    velocities.push_back(constraints[size_t(i)].m_velocity);
    constraints[size_t(i)].m_velocity.set(0, 0, 0);
    constraints[size_t(i)].m_plane(3) = 0.0f;
  }
  input.m_deltaTime = 0.0f;
  hkpSimplexSolverOutput output;
  hkSimplexSolverSolve(input, output);
  const btVector3 v = hkpBullet_V(output.m_velocity);
  if (v.length() < kSupportEpsilon)
    surfaceInfo.m_supportedState = hkpSurfaceInfo::SUPPORTED;
  else if ((v - d).length() >= kSupportEpsilon)
    surfaceInfo.m_supportedState = hkpSurfaceInfo::SLIDING;
  if (surfaceInfo.m_supportedState != hkpSurfaceInfo::UNSUPPORTED) {
    // The planes that hold: against the direction and touched by the answer.
    btVector3 normal(0, 0, 0), velocity(0, 0, 0);
    int holding = 0;
    hkReal excess = FLT_MAX;
    for (int i = 0; i < input.m_numConstraints; ++i) {
      const btVector3 n = hkpBullet_V(constraints[size_t(i)].m_plane);
      // For a direction of (0, -1, 0), a floor with normal (0, 1, 0) gives -1 and counts when the
      // solved velocity is zero. A vertical wall gives 0 and is passed over, as is a steep slope
      // that planes() turned into a wall.
      if (n.dot(d) >= -kSupportEpsilon || n.dot(v) > kSupportEpsilon) continue;
      normal += n;
      velocity += hkpBullet_V(velocities[size_t(i)]);
      ++holding;
      // Indices past the manifold are slots filled by listeners. They count towards the normal and
      // velocity but have no contact to give a distance or a body.
      if (size_t(i) < m_manifold.size()) {
        const hkpRootCdPoint& p = m_manifold[size_t(i)];
        // Keeps the smallest excess over the keep distance: contacts at 0.07 and 0.06 with a keep
        // distance of 0.05 give 0.01.
        excess = std::min(excess, p.m_contact.getDistance() - m_keepDistance);
        const hkpRigidBody* body = BodyOf(p.m_rootCollidableB);
        if (body && !body->isFixedOrKeyframed()) surfaceInfo.m_surfaceIsDynamic = true;
      }
    }
    if (holding > 0) {
      // Opposing normals can cancel out; the zero sum is then stored as it is, because it cannot
      // be normalised.
      surfaceInfo.m_surfaceNormal = hkpBullet_Hk(normal.length2() > 0 ? normal.normalized() : normal);
      surfaceInfo.m_surfaceVelocity = hkpBullet_Hk(velocity / btScalar(holding));
      // FLT_MAX here means that only listener planes held, so no distance was measured and zero is
      // reported.
      surfaceInfo.m_surfaceDistanceExcess = excess == FLT_MAX ? 0.0f : excess;
    }
  }
  removeReference();
}

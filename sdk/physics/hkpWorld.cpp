/*
 * Runs the kit's physics world on top of a Bullet world: the kit keeps its own lists of bodies,
 * phantoms, actions and constraints, and a Bullet object leads back to its owner through its user
 * pointer. A step moves the keyframed bodies, runs the actions, notes velocities, applies springs
 * and lends Bullet the constraints for a single simulation call. After that call come the border
 * check, the phantoms, the volumes and the contact events, in that order. Listeners may change the
 * world while they run, so lists are copied and references held around many of the calls. Results
 * are put in order by uid, hit fraction or contact id rather than left in Bullet's order, so that
 * equal runs report alike.
 */
#include "sdk/physics/hkpWorld.h"

#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <algorithm>

#include "sdk/physics/hkpBullet.h"
#include "sdk/physics/hkpBvShape.h"

namespace {

// The user pointer is a void pointer, so the cast is right only if it was stored as a
// hkpWorldObject*. An object without one gives null, which the callers treat as not the kit's and
// skip.
const hkpWorldObject* OwnerOf(const btCollisionObject* o) {
  return o ? static_cast<const hkpWorldObject*>(o->getUserPointer()) : nullptr;
}

// Bullet asks before it keeps a pair: the kit's filter decides, not Bullet's
// 16-bit group and mask.
struct PairFilter : btOverlapFilterCallback {
  // Followed without a check for each pair, so the world's constructor sets it before the filter
  // is installed.
  const hkpWorld* world = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
    return world->pairEnabled(OwnerOf(static_cast<const btCollisionObject*>(a->m_clientObject)),
                              OwnerOf(static_cast<const btCollisionObject*>(b->m_clientObject)));
  }
};

// One hit, with its normal in world space. The fraction runs from 0 at the start of the path to 1
// at its end. The shape key is Bullet's triangle index for a ray, and 0 for a swept sphere.
struct RayHit {
  hkReal fraction;
  btVector3 normal;
  const hkpWorldObject* object;
  u32 shapeKey;
};

// Collects every hit the kit's filter allows of a ray, or of a sphere swept
// along it (Callback, Bullet's callback of either); the caller orders them.
template <class Callback>
struct Filtered : Callback {
  // Both pointers are set by CastAll or SweepAll before the query starts: needsCollision reads the
  // input whenever there is a filter. A null filter lets every object through that passes the
  // other tests.
  const hkpWorldRayCastInput* input = nullptr;
  const hkpCollisionFilter* filter = nullptr;
  std::vector<RayHit> hits;

  // The type is checked before the cast to hkpPhantom, which would be wrong for a body. Phantoms
  // that are not ray castable, bounding volumes and objects without an owner are passed over
  // before the filter is asked.
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    const hkpWorldObject* o = OwnerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    if (!o) return false;
    if (o->getCollidable()->getType() == HK_COLLIDABLE_PHANTOM && !static_cast<const hkpPhantom*>(o)->isRayCastable())
      return false;
    if (hkpBvShape_IsVolume(o)) return false;
    return !filter || filter->isCollisionEnabled(*input, *o->getCollidable());
  }
};

struct FilteredRay : Filtered<btCollisionWorld::RayResultCallback> {
  // Bullet may give the normal in the object's own space; it is then turned by the object's
  // rotation so that the stored normals are all in world space.
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
    btVector3 n = r.m_hitNormalLocal;
    if (!normalInWorldSpace) n = r.m_collisionObject->getWorldTransform().getBasis() * n;
    // Shape info can be null, and its index negative. Both give key 0, so 0 means either the first
    // part or no part at all.
    const u32 key =
        r.m_localShapeInfo && r.m_localShapeInfo->m_triangleIndex >= 0 ? u32(r.m_localShapeInfo->m_triangleIndex) : 0;
    hits.push_back({r.m_hitFraction, n, OwnerOf(r.m_collisionObject), key});
    // Every hit is wanted: the bound stays at the ray's end.
    return m_closestHitFraction;
  }
};

// Bullet's sweep stops once the sphere is within this of touching, and one
// that starts that close reports the touch where it starts.
constexpr btScalar kTouching = 0.001f;

struct FilteredSweep : Filtered<btCollisionWorld::ConvexResultCallback> {
  btVector3 from;
  btScalar radius = 0;
  // At fraction 0 the start gap decides: distance of the centre from the touched plane, less the
  // radius. With radius 0.5, a centre 0.3 away gives -0.2, so the sphere starts inside and the hit
  // is dropped. A centre 0.4995 away gives -0.0005, within kTouching, and the hit is kept at
  // fraction 0.
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
    btVector3 n = r.m_hitNormalLocal;
    if (!normalInWorldSpace) n = r.m_hitCollisionObject->getWorldTransform().getBasis() * n;
    // Bullet reports a touch where the sphere starts only as it moves in.
    // One it starts in it leaves, as a ray does; one it starts against it
    // meets there: a path swept in steps, each from where the last ended,
    // whose touch falls within Bullet's millimetre of a step's end, is found
    // by neither step otherwise, as the first sees it past its end.
    if (r.m_hitFraction <= 0.0f && (from - r.m_hitPointLocal).dot(n) - radius < -kTouching) return m_closestHitFraction;
    hits.push_back({std::max(r.m_hitFraction, btScalar(0)), n, OwnerOf(r.m_hitCollisionObject), 0});
    return m_closestHitFraction;
  }
};

// Hits at the same fraction go by uid, and the stable sort keeps Bullet's order among those of one
// object. The comparison follows the object pointer, so a hit without an owner must not get in;
// needsCollision sees to that.
void NearestFirst(std::vector<RayHit>& hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const RayHit& a, const RayHit& b) {
    return a.fraction != b.fraction ? a.fraction < b.fraction : a.object->getUid() < b.object->getUid();
  });
}

// Replaces whatever hits held with the allowed hits of the ray, nearest first.
void CastAll(btCollisionWorld* world, const hkpWorldRayCastInput& input, const hkpCollisionFilter* filter,
             std::vector<RayHit>& hits) {
  FilteredRay ray;
  ray.input = &input;
  ray.filter = filter;
  world->rayTest(hkpBullet_V(input.m_from), hkpBullet_V(input.m_to), ray);
  hits = std::move(ray.hits);
  NearestFirst(hits);
}

void SweepAll(btCollisionWorld* world, const hkpWorldRayCastInput& input, btScalar radius,
              const hkpCollisionFilter* filter, std::vector<RayHit>& hits) {
  const btVector3 from = hkpBullet_V(input.m_from), to = hkpBullet_V(input.m_to);
  // A path without length has no direction to sweep along. The hits stay as they were passed in,
  // which is empty from castSphere.
  if ((to - from).length2() < SIMD_EPSILON) return;
  btSphereShape sphere(radius);
  FilteredSweep sweep;
  sweep.input = &input;
  sweep.filter = filter;
  sweep.from = from;
  sweep.radius = radius;
  world->convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                         btTransform(btQuaternion::getIdentity(), to), sweep);
  hits = std::move(sweep.hits);
  NearestFirst(hits);
}

// A box that just reaches the border still counts as inside, as the comparisons include equality.
bool Inside(const btVector3& lo, const btVector3& hi, const hkAabb& box) {
  return lo.x() >= box.m_min(0) && lo.y() >= box.m_min(1) && lo.z() >= box.m_min(2) && hi.x() <= box.m_max(0) &&
         hi.y() <= box.m_max(1) && hi.z() <= box.m_max(2);
}

// Boxes that share just a face, edge or corner overlap: 0 to 1 and 1 to 2 on an axis do.
bool Overlap(const btVector3& alo, const btVector3& ahi, const btVector3& blo, const btVector3& bhi) {
  return alo.x() <= bhi.x() && blo.x() <= ahi.x() && alo.y() <= bhi.y() && blo.y() <= ahi.y() && alo.z() <= bhi.z() &&
         blo.z() <= ahi.z();
}

// Takes the box from the shape and its present transform. The box Bullet stores in the broadphase
// is padded and may be older, so it serves to find candidates, not to decide.
void ExactAabb(const btCollisionObject* o, btVector3& lo, btVector3& hi) {
  o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
}

// Gathers the objects whose stored boxes meet the tested one. The object a query is made for can
// be among them, so the callers skip it themselves.
struct Candidates : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*> found;
  bool process(const btBroadphaseProxy* proxy) override {
    found.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// Bullet's default pools hold 4,096 contact manifolds and as many collision
// algorithms, some megabytes that the configuration fills as it is made: a
// world made while the game loads held its frame up by tens of milliseconds
// for room no scene of the game comes near. Past these the dispatcher takes
// each one from the heap, the same objects in the same order.
btDefaultCollisionConstructionInfo PoolSizes() {
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 256;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
  return info;
}

// Bullet's world, sweeping a fast body the classic way: stopped where its
// swept sphere first touches, to meet what it touches in the next step's
// collision detection. Bullet's own way predicts the touch instead and has
// the solver slow the body to meet it within the step: the point then found
// judges the touch on the slowed velocity (a 30 m/s shot met a board at
// 5 m/s), and a body whose path only clips an edge is turned aside by the
// prediction without ever touching it.
struct SweepingWorld : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void createPredictiveContacts(btScalar) override {}
};

}  // namespace

// Members are made in this order and destroyed in reverse. The world is given the addresses of the
// four members above it, so they must exist before it and outlive it. The constraints come last
// and so are freed first.
struct hkpWorld::Backing {
  btDefaultCollisionConfiguration config{PoolSizes()};
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  SweepingWorld world{&dispatcher, &broadphase, &solver, &config};
  PairFilter filter;
  std::vector<std::unique_ptr<btTypedConstraint>> constraints;  // this step's
};

// The solver values match what setupSolverInfo sets for a type of value 5: index 4 picks 4
// iterations, tau 0.6 and damping 1.0.
hkpWorldCinfo::hkpWorldCinfo()
    : m_contactRestingVelocity(1.0f),
      m_broadPhaseBorderBehaviour(BROADPHASE_BORDER_ASSERT),
      m_collisionTolerance(0.1f),
      m_solverIterations(4),
      m_solverTau(0.6f),
      m_solverDamp(1.0f) {
  m_gravity.set(0.0f, -9.8f, 0.0f);
  setBroadPhaseWorldSize(1000.0f);
}

// The size is the full edge of a cube centred on the origin: 1000 gives -500 to 500 on each axis.
void hkpWorldCinfo::setBroadPhaseWorldSize(hkReal size) {
  const hkReal h = size * 0.5f;
  m_broadPhaseWorldAabb.m_min.set(-h, -h, -h);
  m_broadPhaseWorldAabb.m_max.set(h, h, h);
}

// Splits the type into two choices of three: the iterations come from the quotient, tau and
// damping from the remainder. Value 6 gives n = 5, so row 1 with 4 iterations and column 2 with
// tau 0.8 and damping 1.0. The tables cover values 1 to 9, and SOLVER_TYPE_INVALID leaves the
// settings alone.
void hkpWorldCinfo::setupSolverInfo(SolverType type) {
  if (type == SOLVER_TYPE_INVALID) return;
  const int n = int(type) - 1;
  static const int kIterations[] = {2, 4, 8};
  static const hkReal kTau[] = {0.3f, 0.6f, 0.8f};
  static const hkReal kDamp[] = {0.9f, 1.0f, 1.0f};
  m_solverIterations = kIterations[n / 3];
  m_solverTau = kTau[n % 3];
  m_solverDamp = kDamp[n % 3];
}

hkpWorld::hkpWorld(const hkpWorldCinfo& info, unsigned int)
    : m_info(info), m_bt(new Backing), m_broadPhase(new hkpBroadPhase) {
  m_collisionInput.m_tolerance = info.m_collisionTolerance;
  // The filter needs its world before Bullet can ask about a first pair.
  m_bt->filter.world = this;
  m_bt->world.getPairCache()->setOverlapFilterCallback(&m_bt->filter);
  m_bt->world.setGravity(hkpBullet_V(info.m_gravity));
  btContactSolverInfo& solver = m_bt->world.getSolverInfo();
  solver.m_numIterations = info.m_solverIterations;
  solver.m_tau = info.m_solverTau;
  solver.m_damping = info.m_solverDamp;
  // The kit's results must repeat run after run.
  solver.m_solverMode &= ~SOLVER_RANDMIZE_ORDER;
}

// Each call takes one entry off its list, so the loops end. Constraints go first, which leaves
// removeEntity none to search, and phantoms go before the bodies they overlap.
hkpWorld::~hkpWorld() {
  while (!m_constraints.empty()) removeConstraint(m_constraints.back());
  while (!m_actions.empty()) removeAction(m_actions.back());
  while (!m_phantoms.empty()) removePhantom(m_phantoms.back());
  while (!m_entities.empty()) removeEntity(m_entities.back());
  // Released after the removals, which still ask the filter when they look for overlaps again.
  if (m_filter) m_filter->removeReference();
  m_broadPhase->removeReference();
}

// The world takes its own reference and gives it up in removeEntity. A null body, or one already
// in a world, is refused with null and left as it was.
hkpRigidBody* hkpWorld::addEntity(hkpRigidBody* body, hkpEntityActivation activation) {
  if (!body || body->getWorld()) return nullptr;
  body->addReference();
  body->setWorld(this);
  m_entities.push_back(body);
  attachBacking(body);
  btRigidBody* b = body->getBackingBody();
  // A body that never sleeps keeps that, asked to sleep or not.
  if (!body->isFixedOrKeyframed() && b->getActivationState() != DISABLE_DEACTIVATION) {
    if (activation == HK_ENTITY_ACTIVATION_DO_ACTIVATE)
      b->forceActivationState(ACTIVE_TAG);
    else
      b->forceActivationState(ISLAND_SLEEPING);
    // Bullet puts a body to sleep once it has been quiet for a while; the count starts afresh
    // here, so time gathered earlier does not send it to sleep at once.
    b->setDeactivationTime(0.0f);
  }
  return body;
}

// The body leaves the list and Bullet first, then the records that name it are dealt with, and the
// world's reference goes last. Events sent on the way still name the body, and releasing it may
// free it.
hkResult hkpWorld::removeEntity(hkpRigidBody* body) {
  auto it = std::find(m_entities.begin(), m_entities.end(), body);
  if (it == m_entities.end()) return HK_FAILURE;
  m_entities.erase(it);
  // A constraint must not keep joining a body that may be freed next.
  for (size_t i = m_constraints.size(); i-- > 0;) {
    // A copy, since removeConstraint may free the constraint. The loop runs backwards because the
    // removal shortens the list behind the index.
    const std::vector<hkpRigidBody*> joined = m_constraints[i]->getEntities();
    if (std::find(joined.begin(), joined.end(), body) != joined.end()) removeConstraint(m_constraints[i]);
  }
  detachBacking(body);
  body->setWorld(nullptr);
  // A body out of the world reports no more contacts, lost ones included.
  forgetContacts(body);
  // Phantoms and volumes must not keep pointing at a body that may be freed
  // next: each reports the overlaps it loses.
  updateAllPhantoms();
  // Comes before updateVolumes: if the body is itself a volume, its record goes now, with a leave
  // event for each body still inside.
  forgetVolume(body);
  updateVolumes();
  body->removeReference();
  return HK_SUCCESS;
}

// Group and mask have all bits set because PairFilter decides in their place. Gravity is set after
// the body is added, as Bullet writes the world's whole gravity into a moving body on adding it: a
// factor of 0.5 would otherwise be lost.
void hkpWorld::attachBacking(hkpRigidBody* body) {
  btRigidBody* b = body->getBackingBody();
  m_bt->world.addRigidBody(b, -1, -1);
  b->setGravity(m_bt->world.getGravity() * body->getGravityFactor());
}

void hkpWorld::detachBacking(hkpRigidBody* body) { m_bt->world.removeRigidBody(body->getBackingBody()); }

// The first overlaps are worked out before this returns, so the phantom does not wait for a step
// to learn what it already touches. Null or a phantom already in a world gives null.
hkpPhantom* hkpWorld::addPhantom(hkpPhantom* phantom) {
  if (!phantom || phantom->getWorld()) return nullptr;
  phantom->addReference();
  phantom->setWorld(this);
  m_phantoms.push_back(phantom);
  m_bt->world.addCollisionObject(phantom->getBackingObject(), -1, -1);
  updatePhantomOverlaps(phantom);
  return phantom;
}

// Off the list first, so that the update of the other phantoms leaves it out. It is handed an
// empty set of overlaps while the world's reference still holds it, as the release at the end may
// free it.
void hkpWorld::removePhantom(hkpPhantom* phantom) {
  auto it = std::find(m_phantoms.begin(), m_phantoms.end(), phantom);
  if (it == m_phantoms.end()) return;
  m_phantoms.erase(it);
  m_bt->world.removeCollisionObject(phantom->getBackingObject());
  phantom->setWorld(nullptr);
  phantom->setOverlapping({});
  updateAllPhantoms();
  phantom->removeReference();
}

// Holds a reference until removeAction. An action added while a step runs its actions waits for
// the next step, as the step works from a copy of the list.
hkpAction* hkpWorld::addAction(hkpAction* action) {
  if (!action || action->getWorld()) return nullptr;
  action->addReference();
  action->setWorld(this);
  m_actions.push_back(action);
  return action;
}

void hkpWorld::removeAction(hkpAction* action) {
  auto it = std::find(m_actions.begin(), m_actions.end(), action);
  if (it == m_actions.end()) return;
  m_actions.erase(it);
  action->setWorld(nullptr);
  action->removeReference();
}

// The rule for pairs in Bullet's cache, phantom overlaps and getClosestPoints. Two phantoms never
// pair, nor does a bounding volume with anything, whatever the filter says. Without a filter the
// remaining pairs are allowed. Queries that must accept a volume as their own object ask the
// filter directly instead.
bool hkpWorld::pairEnabled(const hkpWorldObject* a, const hkpWorldObject* b) const {
  if (!a || !b) return false;
  if (a->getCollidable()->getType() == HK_COLLIDABLE_PHANTOM && b->getCollidable()->getType() == HK_COLLIDABLE_PHANTOM)
    return false;
  // A bounding volume only reports what enters it (updateVolumes).
  if (hkpBvShape_IsVolume(a) || hkpBvShape_IsVolume(b)) return false;
  return !m_filter || m_filter->isCollisionEnabled(*a->getCollidable(), *b->getCollidable());
}

void hkpWorld::setCollisionFilter(hkpCollisionFilter* filter, bool checkBroadPhase, hkpUpdateCollisionFilterOnWorldMode,
                                  hkpUpdateCollectionFilterMode) {
  // The new reference is taken before the old one is given up, so that setting the same filter
  // again cannot free it in between.
  if (filter) filter->addReference();
  if (m_filter) m_filter->removeReference();
  m_filter = filter;
  // Without this, pairs that Bullet already keeps stay as the former filter judged them; the new
  // one is asked just about pairs that form later.
  if (checkBroadPhase) refreshPairs();
}

// Refreshing a proxy drops its pairs and makes it anew, so Bullet asks the filter again for each.
// The contact points of the dropped pairs go too: a touch that lasts through this gets new contact
// ids at the next dispatch.
void hkpWorld::refreshPairs() {
  btCollisionObjectArray& objects = m_bt->world.getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) m_bt->world.refreshBroadphaseProxy(objects[i]);
  updateAllPhantoms();
}

// A body's new filtering can change what any phantom overlaps, so all of them are updated, not
// just the body's pairs.
void hkpWorld::updateCollisionFilterOnEntity(hkpRigidBody* body, hkpUpdateCollisionFilterOnEntityMode,
                                             hkpUpdateCollectionFilterMode) {
  if (!body || body->getWorld() != this) return;
  m_bt->world.refreshBroadphaseProxy(body->getBackingObject());
  updateAllPhantoms();
}

// Here one phantom is enough, since pairEnabled never lets phantoms overlap each other.
void hkpWorld::updateCollisionFilterOnPhantom(hkpPhantom* phantom, hkpUpdateCollectionFilterMode) {
  if (!phantom || phantom->getWorld() != this) return;
  m_bt->world.refreshBroadphaseProxy(phantom->getBackingObject());
  updatePhantomOverlaps(phantom);
}

void hkpWorld::updateBackingAabb(hkpWorldObject* object) { m_bt->world.updateSingleAabb(object->getBackingObject()); }

// The overlap search measures the phantom's box itself. The stored box is refreshed for the other
// queries, such as rays, that find the phantom through the broadphase.
void hkpWorld::updatePhantom(hkpPhantom* phantom) {
  updateBackingAabb(phantom);
  updatePhantomOverlaps(phantom);
}

void hkpWorld::updateAllPhantoms() {
  // Copies: a listener may change the world while it is called.
  std::vector<hkpPhantom*> phantoms = m_phantoms;
  // The references keep each copied phantom alive even if an earlier one's listener removes it.
  // The world check below then passes over those that have left.
  for (hkpPhantom* p : phantoms) p->addReference();
  for (hkpPhantom* p : phantoms)
    if (p->getWorld() == this) updatePhantomOverlaps(p);
  for (hkpPhantom* p : phantoms) p->removeReference();
}

// Overlap here is between boxes, not shapes. The phantom's box grows by its margin on every side:
// with a margin of 0.1, a box from 0 to 1 reaches from -0.1 to 1.1, and a body whose box starts at
// 1.05 counts. Bullet's stored boxes give the candidates, and exact ones decide.
void hkpWorld::updatePhantomOverlaps(hkpPhantom* phantom) {
  btVector3 lo, hi;
  ExactAabb(phantom->getBackingObject(), lo, hi);
  const btScalar grow = phantom->getOverlapMargin();
  lo -= btVector3(grow, grow, grow);
  hi += btVector3(grow, grow, grow);
  Candidates candidates;
  m_bt->broadphase.aabbTest(lo, hi, candidates);
  std::vector<const hkpCollidable*> overlapping;
  for (const btCollisionObject* o : candidates.found) {
    const hkpWorldObject* other = OwnerOf(o);
    if (!other || other == phantom || !pairEnabled(phantom, other)) continue;
    btVector3 olo, ohi;
    ExactAabb(o, olo, ohi);
    if (Overlap(lo, hi, olo, ohi)) overlapping.push_back(other->getCollidable());
  }
  // Sorted by uid, since the order in which the broadphase finds objects depends on its tree.
  std::sort(overlapping.begin(), overlapping.end(), [](const hkpCollidable* a, const hkpCollidable* b) {
    return a->getOwner()->getUid() < b->getOwner()->getUid();
  });
  phantom->setOverlapping(std::move(overlapping));
}

// Does one whole step of dt. The order matters: the velocities noted for contact reports must come
// after the actions and before Bullet resolves the impacts, and the events come once the world has
// settled.
hkResult hkpWorld::stepDeltaTime(hkReal dt) {
  // Written as a negation so that a NaN is turned away along with zero and negative times. Nothing
  // moves, no event is sent, and the call still succeeds.
  if (!(dt > 0.0f)) return HK_SUCCESS;
  // Bullet moves a kinematic body to where it is told and derives its
  // velocity from the move: the move is made from the body's own velocities.
  for (hkpRigidBody* body : m_entities) {
    if (body->getMotionType() != hkpMotion::MOTION_KEYFRAMED) continue;
    btRigidBody* b = body->getBackingBody();
    const btTransform from = b->getWorldTransform();
    // Exactly by the velocities: Bullet's own integration caps a step's turn
    // at an eighth of a circle, which a keyframed body must not feel.
    btTransform to(from.getRotation(), from.getOrigin() + b->getLinearVelocity() * dt);
    const btVector3 w = b->getAngularVelocity();
    const btScalar speed = w.length();
    // The turn is about the world axis w, so it multiplies from the left: 6 rad/s over a step of
    // 1/60 s turns the body by 0.1 rad. Below the threshold there is no axis to divide out, and
    // the rotation stays.
    if (speed > SIMD_EPSILON) to.setRotation((btQuaternion(w / speed, speed * dt) * from.getRotation()).normalized());
    // Bullet derives a kinematic body's velocity from the difference between these two transforms,
    // so the old pose goes into the first and the new one into the second.
    b->setInterpolationWorldTransform(from);
    b->setWorldTransform(to);
  }
  // The time moves on only after the simulation, so the actions see the start and end of the step
  // about to be made.
  const hkStepInfo step = {m_time, m_time + dt, dt, 1.0f / dt};
  // Copies: an action may remove itself or another while it runs.
  std::vector<hkpAction*> actions = m_actions;
  for (hkpAction* a : actions) a->addReference();
  for (hkpAction* a : actions) {
    // An action removed by an earlier one in this step is not run, though the copy still lists it.
    if (a->getWorld() == this) a->applyAction(step);
  }
  for (hkpAction* a : actions) a->removeReference();
  for (hkpRigidBody* body : m_entities) {
    btRigidBody* b = body->getBackingBody();
    btVector3 v = b->getLinearVelocity();
    // Bullet adds gravity inside its step, so it is added here in advance for awake bodies: one
    // falling at 3 m/s meets the ground at about 3.163 m/s with gravity 9.8 and a step of 1/60 s.
    // PointVelocity reads these values, since after the simulation the bodies' own velocities
    // already hold the bounce.
    if (!body->isFixedOrKeyframed() && b->isActive()) v += m_bt->world.getGravity() * body->getGravityFactor() * dt;
    body->m_stepLinearVelocity = hkpBullet_Hk(v);
    body->m_stepAngularVelocity = hkpBullet_Hk(b->getAngularVelocity());
  }
  applySprings(dt);
  addBackingConstraints();
  // With no substeps allowed, Bullet makes a single step of exactly dt instead of saving up time
  // for fixed steps.
  m_bt->world.stepSimulation(dt, 0, dt);
  removeBackingConstraints();
  m_time += dt;
  // Comes before the reports, so that a body removed at the border is out of the phantoms, volumes
  // and contacts by the time these are worked out.
  applyBorderBehaviour();
  updateAllPhantoms();
  updateVolumes();
  dispatchContactEvents();
  return HK_SUCCESS;
}

namespace {

// A contact point waiting to be reported. Body a has the smaller uid, the normal points from b to
// a, and a negative distance means the two overlap. The velocity is that of a against b along the
// normal, so it is negative while they approach.
struct NewPoint {
  u32 id;
  hkpRigidBody* a;
  hkpRigidBody* b;
  btVector3 position;
  btVector3 normal;
  hkReal distance;
  hkReal velocity;
};

// Compares the first body, then the second, then the id: bodies 2 and 7 with id 9 come before
// bodies 3 and 4 with id 1.
bool ByBodiesThenId(u32 aa, u32 ab, u32 aid, u32 ba, u32 bb, u32 bid) {
  if (aa != ba) return aa < ba;
  if (ab != bb) return ab < bb;
  return aid < bid;
}

// The listeners of a run before those of b, and one registered with both bodies is called twice.
// The copy of b's list is made after a's listeners have run, so it has their changes.
template <typename Fn>
void ForEachListener(hkpRigidBody* a, hkpRigidBody* b, Fn fn) {
  // Copies: a listener may remove itself while it is called.
  for (hkpRigidBody* body : {a, b}) {
    const std::vector<hkpCollisionListener*> listeners = body->getCollisionListeners();
    for (hkpCollisionListener* l : listeners) fn(l);
  }
}

}  // namespace

// The velocity of the body's point at a world position: the linear velocity plus the spin crossed
// with the arm from the centre of mass. It uses the velocities stepDeltaTime noted before the
// impact was solved.
btVector3 hkpWorld::PointVelocity(const hkpRigidBody* body, const btVector3& at) {
  const btVector3 centre = body->getBackingBody()->getCenterOfMassPosition();
  return hkpBullet_V(body->m_stepLinearVelocity) + hkpBullet_V(body->m_stepAngularVelocity).cross(at - centre);
}

// Compares the contact ids of the last dispatch with those found now: new ids are added points,
// missing ones are removed points. The lists are complete, and the record replaced, before a first
// listener is called.
void hkpWorld::dispatchContactEvents() {
  std::vector<u32> before;
  for (const Contact& c : m_contacts) before.push_back(c.id);  // kept sorted by id
  std::vector<Contact> now;
  std::vector<NewPoint> added;
  std::vector<NewPoint> touching;  // every point after the step, for the process reports
  btDispatcher* dispatcher = &m_bt->dispatcher;
  for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
    btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    auto* o0 = const_cast<hkpWorldObject*>(OwnerOf(m->getBody0()));
    auto* o1 = const_cast<hkpWorldObject*>(OwnerOf(m->getBody1()));
    if (!o0 || !o1 || o0->getCollidable()->getType() != HK_COLLIDABLE_ENTITY ||
        o1->getCollidable()->getType() != HK_COLLIDABLE_ENTITY)
      continue;
    auto* r0 = static_cast<hkpRigidBody*>(o0);
    auto* r1 = static_cast<hkpRigidBody*>(o1);
    // Pairs that nobody listens to get no ids and no record. If a listener joins later, a touch
    // that already lasts is then reported to it as added.
    if (r0->getCollisionListeners().empty() && r1->getCollisionListeners().empty()) continue;
    // Bullet may hold the two bodies either way round. Putting the smaller uid first gives each
    // pair one fixed order, and the normal is turned below to match.
    const bool swap = r0->getUid() > r1->getUid();
    hkpRigidBody* a = swap ? r1 : r0;
    hkpRigidBody* b = swap ? r0 : r1;
    for (int k = 0; k < m->getNumContacts(); ++k) {
      btManifoldPoint& p = m->getContactPoint(k);
      // Bullet keeps some points while the surfaces are a little apart. One that drifts past the
      // tolerance is reported as removed, and as added again under the same id if it comes back
      // while Bullet still has it.
      if (p.getDistance() > m_info.m_collisionTolerance) continue;
      // The id lives in the point's user data, which Bullet carries along while the point lasts. 0
      // marks a point not seen before, so 0 cannot serve as an id.
      u32 id = u32(reinterpret_cast<uintptr_t>(p.m_userPersistentData));
      if (!id) {
        id = m_nextContactId++;
        p.m_userPersistentData = reinterpret_cast<void*>(uintptr_t(id));
      }
      now.push_back({id, a, b});
      // Bullet's normal points from its second body to its first.
      const btVector3 n = swap ? -p.m_normalWorldOnB : p.m_normalWorldOnB;
      const btVector3 at = p.getPositionWorldOnB();
      if (a->getProcessContactCallbackDelay() == 0 || b->getProcessContactCallbackDelay() == 0)
        touching.push_back({id, a, b, at, n, p.getDistance(), 0.0f});
      if (std::binary_search(before.begin(), before.end(), id)) continue;
      const btVector3 va = PointVelocity(a, at), vb = PointVelocity(b, at);
      added.push_back({id, a, b, at, n, p.getDistance(), (va - vb).dot(n)});
    }
  }
  // Keeps the order by id that the binary searches rely on, here and in the next dispatch.
  std::sort(now.begin(), now.end(), [](const Contact& x, const Contact& y) { return x.id < y.id; });
  std::vector<Contact> removed;
  for (const Contact& c : m_contacts) {
    auto it = std::lower_bound(now.begin(), now.end(), c.id, [](const Contact& x, u32 id) { return x.id < id; });
    if (it == now.end() || it->id != c.id) removed.push_back(c);
  }
  // Replaced before any listener runs, so that a body removed by a listener is taken out of the
  // new record by forgetContacts.
  m_contacts = now;
  std::sort(added.begin(), added.end(), [](const NewPoint& x, const NewPoint& y) {
    return ByBodiesThenId(x.a->getUid(), x.b->getUid(), x.id, y.a->getUid(), y.b->getUid(), y.id);
  });
  std::sort(removed.begin(), removed.end(), [](const Contact& x, const Contact& y) {
    return ByBodiesThenId(x.a->getUid(), x.b->getUid(), x.id, y.a->getUid(), y.b->getUid(), y.id);
  });
  std::sort(touching.begin(), touching.end(), [](const NewPoint& x, const NewPoint& y) {
    return ByBodiesThenId(x.a->getUid(), x.b->getUid(), x.id, y.a->getUid(), y.b->getUid(), y.id);
  });
  // The bodies stay alive while their listeners run, whatever those do.
  std::vector<hkpRigidBody*> held;
  // A body in several points is listed several times. It gets as many references as it has
  // entries, and the last loop gives them all back.
  for (const NewPoint& p : added) held.insert(held.end(), {p.a, p.b});
  for (const Contact& c : removed) held.insert(held.end(), {c.a, c.b});
  for (const NewPoint& p : touching) held.insert(held.end(), {p.a, p.b});
  for (hkpRigidBody* body : held) body->addReference();
  // Each new point is reported as added and then at once as confirmed, before the next point's
  // turn.
  for (const NewPoint& p : added) {
    hkpContactPointAddedEvent event = {{p.a->getCollidable()},
                                       {p.b->getCollidable()},
                                       hkpBullet_Hk(p.position),
                                       hkpBullet_Hk(p.normal),
                                       p.distance,
                                       p.velocity,
                                       p.id};
    ForEachListener(p.a, p.b, [&](hkpCollisionListener* l) { l->contactPointAddedCallback(event); });
    hkpContactPointConfirmedEvent confirmed = {p.a->getCollidable(), p.b->getCollidable(), event.m_position,
                                               event.m_normal,       p.velocity,           p.id};
    ForEachListener(p.a, p.b, [&](hkpCollisionListener* l) { l->contactPointConfirmedCallback(confirmed); });
  }
  for (const Contact& c : removed) {
    hkpContactPointRemovedEvent event = {c.a, c.b, c.id};
    ForEachListener(c.a, c.b, [&](hkpCollisionListener* l) { l->contactPointRemovedCallback(event); });
  }
  // Process reports cover all points within the tolerance, the ones just added included. The delay
  // is asked for each body again, as a point gets here if either of its two bodies has a delay of
  // 0.
  for (const NewPoint& p : touching) {
    hkpContactProcessEvent event = {p.a->getCollidable(), p.b->getCollidable(), hkpBullet_Hk(p.position),
                                    hkpBullet_Hk(p.normal), p.id};
    for (hkpRigidBody* body : {p.a, p.b}) {
      if (body->getProcessContactCallbackDelay() != 0) continue;
      const std::vector<hkpCollisionListener*> listeners = body->getCollisionListeners();
      for (hkpCollisionListener* l : listeners) l->contactProcessCallback(event);
    }
  }
  for (hkpRigidBody* body : held) body->removeReference();
}

// Drops the records without sending events. What remains keeps its order by id, as
// dispatchContactEvents needs.
void hkpWorld::forgetContacts(const hkpRigidBody* body) {
  m_contacts.erase(std::remove_if(m_contacts.begin(), m_contacts.end(),
                                  [body](const Contact& c) { return c.a == body || c.b == body; }),
                   m_contacts.end());
}

void hkpWorld::applyBorderBehaviour() {
  if (m_info.m_broadPhaseBorderBehaviour != BROADPHASE_BORDER_FIX_ENTITY &&
      m_info.m_broadPhaseBorderBehaviour != BROADPHASE_BORDER_REMOVE_ENTITY)
    return;
  std::vector<hkpRigidBody*> leaving;
  for (hkpRigidBody* body : m_entities) {
    if (body->isFixedOrKeyframed()) continue;
    btVector3 lo, hi;
    ExactAabb(body->getBackingObject(), lo, hi);
    if (!Inside(lo, hi, m_info.m_broadPhaseWorldAabb)) leaving.push_back(body);
  }
  for (hkpRigidBody* body : leaving) {
    hkBaseSystem::report("A body left the world's broad phase");
    if (m_info.m_broadPhaseBorderBehaviour == BROADPHASE_BORDER_FIX_ENTITY)
      body->setMotionType(hkpMotion::MOTION_FIXED);
    else
      removeEntity(body);
  }
}

void hkpWorld::setGravity(const hkVector4& gravity) {
  m_info.m_gravity = gravity;
  m_bt->world.setGravity(hkpBullet_V(gravity));
  // Bullet gives every body the whole gravity: each feels its own share.
  for (hkpRigidBody* body : m_entities)
    body->getBackingBody()->setGravity(hkpBullet_V(gravity) * body->getGravityFactor());
}

namespace {

// Relies on the hits being sorted nearest first. Several casts can share one output: if it holds a
// hit at 0.4, a new one at 0.6 or at 0.4 changes nothing, and one at 0.3 replaces it.
void KeepNearest(const std::vector<RayHit>& hits, hkpWorldRayCastOutput& output) {
  if (hits.empty()) return;
  // The output keeps a closer hit it already holds.
  if (output.hasHit() && output.m_hitFraction <= hits[0].fraction) return;
  output.m_hitFraction = hits[0].fraction;
  output.m_normal = hkpBullet_Hk(hits[0].normal);
  output.m_rootCollidable = hits[0].object->getCollidable();
}

}  // namespace

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const {
  std::vector<RayHit> hits;
  CastAll(&m_bt->world, input, m_filter, hits);
  KeepNearest(hits, output);
}

// The fraction is that of the sphere's centre along the path. A radius that is not above zero
// makes this a plain ray.
void hkpWorld::castSphere(const hkpWorldRayCastInput& input, hkReal radius, hkpWorldRayCastOutput& output) const {
  std::vector<RayHit> hits;
  if (radius > 0.0f)
    SweepAll(&m_bt->world, input, radius, m_filter, hits);
  else
    CastAll(&m_bt->world, input, m_filter, hits);
  KeepNearest(hits, output);
}

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const {
  std::vector<RayHit> hits;
  CastAll(&m_bt->world, input, m_filter, hits);
  for (const RayHit& h : hits) {
    // The bound is read anew for each hit, so a collector can lower it as it goes. Hits come
    // nearest first, so the first one past the bound ends the walk, while one exactly at it is
    // still delivered.
    if (h.fraction > collector.m_earlyOutHitFraction) break;
    const hkpCdBody body = {h.object->getCollidable()};
    const hkpShapeRayCastCollectorOutput out = {h.fraction, hkpBullet_Hk(h.normal), h.shapeKey};
    collector.addRayHit(body, out);
  }
}

// ---- Closest points -----------------------------------------------------------------

namespace {

// The deepest (or nearest) of the points Bullet reports for one pair, turned
// so that A is the query's object; with perChild, one for each child of B's
// shape list.
struct ClosestOfPair : btCollisionWorld::ContactResultCallback {
  struct Point {
    u32 key;
    btScalar distance;
    btVector3 onB, normalOnB;
  };
  const btCollisionObject* self = nullptr;
  bool perChild = false;
  std::vector<Point> points;  // by key
  // Bullet may hand over the pair with the query's object on either side. The point is taken on
  // the other object's surface and the normal made to point from there to the query's object. For
  // each key the smallest distance wins: 0.02 followed by -0.01 leaves -0.01.
  btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* a, int, int indexA,
                           const btCollisionObjectWrapper*, int, int indexB) override {
    const bool selfIsA = a->getCollisionObject() == self;
    const int child = selfIsA ? indexB : indexA;
    // Without perChild all points share key 0, so one is kept for the pair. A negative index, for
    // a shape without children, gives 0 too.
    const u32 key = perChild && child > 0 ? u32(child) : 0;
    auto it = std::lower_bound(points.begin(), points.end(), key, [](const Point& x, u32 k) { return x.key < k; });
    if (it != points.end() && it->key == key && p.getDistance() >= it->distance) return 0;
    const Point point = {key, p.getDistance(), selfIsA ? p.getPositionWorldOnB() : p.getPositionWorldOnA(),
                         selfIsA ? p.m_normalWorldOnB : -p.m_normalWorldOnB};
    if (it != points.end() && it->key == key)
      *it = point;
    else
      points.insert(it, point);
    return 0;
  }
};

// The objects whose boxes come within tolerance of object's box.
template <class Broadphase>
Candidates BoxesNear(Broadphase& broadphase, const btCollisionObject* object, btScalar tolerance) {
  btVector3 lo, hi;
  ExactAabb(object, lo, hi);
  const btVector3 margin(tolerance, tolerance, tolerance);
  Candidates candidates;
  broadphase.aabbTest(lo - margin, hi + margin, candidates);
  return candidates;
}

}  // namespace

// Reports the nearest or deepest point against each object within the tolerance, or one for each
// child with perChild. Points are gathered and sorted before the collector sees any. An object
// outside this world gives no results, and a negative tolerance counts as 0.
void hkpWorld::getClosestPoints(const hkpWorldObject* object, const hkpCollisionInput& input,
                                hkpCdPointCollector& collector, bool perChild) const {
  if (!object || object->getWorld() != this) return;
  const btScalar tolerance = input.m_tolerance > 0.0f ? input.m_tolerance : 0.0f;
  const Candidates candidates = BoxesNear(m_bt->broadphase, object->getBackingObject(), tolerance);
  struct Found {
    const hkpWorldObject* other;
    ClosestOfPair::Point point;
  };
  std::vector<Found> found;
  for (const btCollisionObject* o : candidates.found) {
    const hkpWorldObject* other = OwnerOf(o);
    if (!other || other == object || !pairEnabled(object, other)) continue;
    ClosestOfPair pair;
    pair.self = object->getBackingObject();
    pair.perChild = perChild;
    // Lets Bullet report points of shapes that are still apart by up to the tolerance, not just of
    // touching ones.
    pair.m_closestDistanceThreshold = tolerance;
    m_bt->world.contactPairTest(object->getBackingObject(), const_cast<btCollisionObject*>(o), pair);
    for (const ClosestOfPair::Point& p : pair.points)
      if (p.distance <= tolerance) found.push_back({other, p});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.other->getUid() != b.other->getUid() ? a.other->getUid() < b.other->getUid() : a.point.key < b.point.key;
  });
  // The touched objects stay alive while the collector runs, whatever it does.
  for (const Found& f : found) const_cast<hkpWorldObject*>(f.other)->addReference();
  const hkpCdBody self = {object->getCollidable()};
  for (const Found& f : found) {
    // Skips instead of stopping: the points are in order of uid, so a later one may be nearer.
    if (f.point.distance > collector.m_earlyOutDistance) continue;
    const hkpCdBody touched = {f.other->getCollidable(), f.point.key};
    hkpCdPoint point = {{hkpBullet_Hk(f.point.onB), hkpBullet_Hk(f.point.normalOnB)}, self, touched};
    // The fourth component of the separating normal carries the distance, negative for an overlap.
    point.m_contact.m_separatingNormal(3) = f.point.distance;
    collector.addCdPoint(point);
  }
  for (const Found& f : found) const_cast<hkpWorldObject*>(f.other)->removeReference();
}

// Reports each object once, with no contact point. Within the tolerance counts as well as
// overlapping: at 0.1, a body 0.05 away is reported.
void hkpWorld::getPenetrations(const hkpWorldObject* object, const hkpCollisionInput& input,
                               hkpCdBodyPairCollector& collector) const {
  if (!object || object->getWorld() != this) return;
  const btScalar tolerance = input.m_tolerance > 0.0f ? input.m_tolerance : 0.0f;
  const Candidates candidates = BoxesNear(m_bt->broadphase, object->getBackingObject(), tolerance);
  const bool isPhantom = object->getCollidable()->getType() == HK_COLLIDABLE_PHANTOM;
  std::vector<const hkpWorldObject*> found;
  for (const btCollisionObject* o : candidates.found) {
    const hkpWorldObject* other = OwnerOf(o);
    if (!other || other == object || hkpBvShape_IsVolume(other)) continue;
    if (isPhantom && other->getCollidable()->getType() == HK_COLLIDABLE_PHANTOM) continue;
    // Asks the filter itself, as pairEnabled would refuse every pair if the query's object were a
    // bounding volume.
    if (m_filter && !m_filter->isCollisionEnabled(*object->getCollidable(), *other->getCollidable())) continue;
    ClosestOfPair pair;
    pair.self = object->getBackingObject();
    pair.m_closestDistanceThreshold = tolerance;
    m_bt->world.contactPairTest(object->getBackingObject(), const_cast<btCollisionObject*>(o), pair);
    if (std::any_of(pair.points.begin(), pair.points.end(),
                    [&](const ClosestOfPair::Point& p) { return p.distance <= tolerance; }))
      found.push_back(other);
  }
  std::sort(found.begin(), found.end(),
            [](const hkpWorldObject* a, const hkpWorldObject* b) { return a->getUid() < b->getUid(); });
  found.erase(std::unique(found.begin(), found.end()), found.end());
  // The touched objects stay alive while the collector runs, whatever it does.
  for (const hkpWorldObject* f : found) const_cast<hkpWorldObject*>(f)->addReference();
  const hkpCdBody self = {object->getCollidable()};
  for (const hkpWorldObject* f : found) {
    // Checked before each pair, so the collector can end the query from within a call.
    if (collector.getEarlyOut()) break;
    collector.addCdBodyPair(self, hkpCdBody{f->getCollidable()});
  }
  for (const hkpWorldObject* f : found) const_cast<hkpWorldObject*>(f)->removeReference();
}

// The same measure for two given objects. The filter is the only pair rule applied, so a phantom
// may be measured against a phantom and a volume may take part. At most one point is delivered.
void hkpWorld::getClosestPointsBetween(const hkpWorldObject* object, const hkpWorldObject* other,
                                       const hkpCollisionInput& input, hkpCdPointCollector& collector) const {
  if (!object || !other || object == other || object->getWorld() != this || other->getWorld() != this) return;
  if (m_filter && !m_filter->isCollisionEnabled(*object->getCollidable(), *other->getCollidable())) return;
  const btScalar tolerance = input.m_tolerance > 0.0f ? input.m_tolerance : 0.0f;
  btVector3 alo, ahi, blo, bhi;
  ExactAabb(object->getBackingObject(), alo, ahi);
  ExactAabb(other->getBackingObject(), blo, bhi);
  const btVector3 margin(tolerance, tolerance, tolerance);
  // Just one box grows by the tolerance, so boxes further apart than that on any axis are turned
  // away before the costlier shape test.
  if (!Overlap(alo - margin, ahi + margin, blo, bhi)) return;
  ClosestOfPair pair;
  pair.self = object->getBackingObject();
  pair.m_closestDistanceThreshold = tolerance;
  m_bt->world.contactPairTest(object->getBackingObject(), other->getBackingObject(), pair);
  if (pair.points.empty() || pair.points[0].distance > tolerance) return;
  const ClosestOfPair::Point& p = pair.points[0];
  if (p.distance > collector.m_earlyOutDistance) return;
  const hkpCdBody self = {object->getCollidable()};
  const hkpCdBody touched = {other->getCollidable()};
  hkpCdPoint point = {{hkpBullet_Hk(p.onB), hkpBullet_Hk(p.normalOnB)}, self, touched};
  point.m_contact.m_separatingNormal(3) = p.distance;
  collector.addCdPoint(point);
}

// ---- Bounding volumes ------------------------------------------------------------

namespace {

// Notes whether any point has a distance of zero or less, so shapes that are merely near do not
// count as touching.
struct Touch : btCollisionWorld::ContactResultCallback {
  bool touching = false;
  btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper*, int, int) override {
    if (p.getDistance() <= 0.0f) touching = true;
    return 0;
  }
};

}  // namespace

// Finds the bodies whose shapes touch the volume, in order of uid. Fixed bodies, phantoms and
// other volumes are left out, while keyframed bodies count. The filter is asked directly because
// pairEnabled refuses volumes.
std::vector<hkpRigidBody*> hkpWorld::volumeContents(const hkpRigidBody* volume) const {
  btVector3 lo, hi;
  ExactAabb(volume->getBackingObject(), lo, hi);
  Candidates candidates;
  m_bt->broadphase.aabbTest(lo, hi, candidates);
  std::vector<hkpRigidBody*> inside;
  for (const btCollisionObject* o : candidates.found) {
    auto* other = const_cast<hkpWorldObject*>(OwnerOf(o));
    if (!other || other == volume || other->getCollidable()->getType() != HK_COLLIDABLE_ENTITY ||
        hkpBvShape_IsVolume(other))
      continue;
    auto* body = static_cast<hkpRigidBody*>(other);
    if (body->getMotionType() == hkpMotion::MOTION_FIXED) continue;
    if (m_filter && !m_filter->isCollisionEnabled(*volume->getCollidable(), *body->getCollidable())) continue;
    Touch touch;
    m_bt->world.contactPairTest(volume->getBackingObject(), body->getBackingObject(), touch);
    if (touch.touching) inside.push_back(body);
  }
  std::sort(inside.begin(), inside.end(),
            [](const hkpRigidBody* a, const hkpRigidBody* b) { return a->getUid() < b->getUid(); });
  return inside;
}

// The pointer leads into m_volumes and holds only until that vector changes, so callers finish
// with it before they send events.
hkpWorld::Volume* hkpWorld::findVolume(const hkpRigidBody* body) {
  for (Volume& v : m_volumes)
    if (v.body == body) return &v;
  return nullptr;
}

// The cast is unchecked, so the body's shape must be a hkpBvShape. A volume without a callback
// shape sends nothing.
void hkpWorld::reportVolume(hkpRigidBody* volume, hkpRigidBody* other, bool entered) {
  const auto* bv = static_cast<const hkpBvShape*>(volume->getCollidable()->getShape());
  hkpPhantomCallbackShape* callback = bv->getPhantomCallbackShape();
  if (!callback) return;
  // Both stay alive while the shape's events run, whatever those do.
  volume->addReference();
  other->addReference();
  callback->addReference();
  if (entered)
    callback->phantomEnterEvent(volume->getCollidable(), other->getCollidable(), hkpCollisionInput());
  else
    callback->phantomLeaveEvent(volume->getCollidable(), other->getCollidable());
  callback->removeReference();
  other->removeReference();
  volume->removeReference();
}

// Leave events go out before enter events. If bodies 1 and 2 were inside and now 2 and 3 are, 1 is
// reported as leaving, then 3 as entering, and 2 not at all.
void hkpWorld::updateVolume(hkpRigidBody* body) {
  Volume* v = findVolume(body);
  if (!v) return;
  const std::vector<hkpRigidBody*> now = volumeContents(body);
  std::vector<hkpRigidBody*> left, entered;
  for (hkpRigidBody* b : v->inside)
    if (std::find(now.begin(), now.end(), b) == now.end()) left.push_back(b);
  for (hkpRigidBody* b : now)
    if (std::find(v->inside.begin(), v->inside.end(), b) == v->inside.end()) entered.push_back(b);
  // The record changes before any event, so that what an event does to the
  // world is judged against what has been reported.
  v->inside = now;
  for (hkpRigidBody* b : left) reportVolume(body, b, false);
  for (hkpRigidBody* b : entered) reportVolume(body, b, true);
}

void hkpWorld::updateVolumes() {
  // A volume is first looked at in the step after it entered the world.
  for (hkpRigidBody* body : m_entities)
    if (hkpBvShape_IsVolume(body) && !findVolume(body)) m_volumes.push_back({body, {}});
  // Works from a copy in order of uid, because events may add or drop records. A volume dropped on
  // the way is no longer found by updateVolume and is passed over.
  std::vector<hkpRigidBody*> volumes;
  for (const Volume& v : m_volumes) volumes.push_back(v.body);
  std::sort(volumes.begin(), volumes.end(),
            [](const hkpRigidBody* a, const hkpRigidBody* b) { return a->getUid() < b->getUid(); });
  for (hkpRigidBody* v : volumes) updateVolume(v);
}

// Takes the record away before sending the leave events, from a copy of its contents, so an event
// that updates the volumes does not report them a second time.
void hkpWorld::forgetVolume(hkpRigidBody* body) {
  Volume* v = findVolume(body);
  if (!v) return;
  const std::vector<hkpRigidBody*> inside = v->inside;
  m_volumes.erase(m_volumes.begin() + (v - m_volumes.data()));
  for (hkpRigidBody* b : inside) reportVolume(body, b, false);
}

// ---- Constraints ------------------------------------------------------------------

hkpConstraintInstance* hkpWorld::addConstraint(hkpConstraintInstance* constraint) {
  if (!constraint || constraint->m_owner || !constraint->getData()) return nullptr;
  // Needs at least two bodies, each already in this world. The checks all come before the first
  // change, so a refused constraint is left untouched.
  const std::vector<hkpRigidBody*> joined = constraint->getEntities();
  if (joined.size() < 2) return nullptr;
  for (hkpRigidBody* body : joined) {
    if (!body || body->getWorld() != this) return nullptr;
  }
  constraint->addReference();
  constraint->m_owner = this;
  m_constraints.push_back(constraint);
  // Sleeping bodies would not answer to the new joint until something else woke them.
  for (hkpRigidBody* body : joined) body->activate();
  return constraint;
}

hkResult hkpWorld::removeConstraint(hkpConstraintInstance* constraint) {
  auto it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
  if (it == m_constraints.end()) return HK_FAILURE;
  m_constraints.erase(it);
  // Cleared before the release, which may free the constraint. Afterwards the constraint can be
  // added to a world again.
  constraint->m_owner = nullptr;
  constraint->removeReference();
  return HK_SUCCESS;
}

namespace {

// Bullet places a body at its centre of mass; the kit's pivots are from its origin.
btVector3 BulletPivot(const hkpRigidBody* body, const hkVector4& pivot) {
  // A pivot at (1, 0, 0) on a body whose centre of mass is at (0.25, 0, 0) becomes (0.75, 0, 0).
  return hkpBullet_V(pivot) - hkpBullet_V(body->getCenterOfMassLocal());
}

btPoint2PointConstraint* PointToPoint(hkpRigidBody* a, hkpRigidBody* b, const hkVector4& pivotA,
                                      const hkVector4& pivotB) {
  return new btPoint2PointConstraint(*a->getBackingBody(), *b->getBackingBody(), BulletPivot(a, pivotA),
                                     BulletPivot(b, pivotB));
}

// The axes are directions, so they need no shift to the centre of mass. The caller owns the new
// constraint.
btHingeConstraint* Hinge(hkpRigidBody* a, hkpRigidBody* b, const hkpHingeConstraintData& d) {
  return new btHingeConstraint(*a->getBackingBody(), *b->getBackingBody(), BulletPivot(a, d.m_pivotA),
                               BulletPivot(b, d.m_pivotB), hkpBullet_V(d.m_axisA), hkpBullet_V(d.m_axisB));
}

}  // namespace

// Builds Bullet's constraints anew from the kit's data for each step, so a change to the data
// counts from the next step on.
void hkpWorld::addBackingConstraints() {
  auto add = [this](btTypedConstraint* c) {
    // The backing list owns the constraint and Bullet's world just points to it.
    m_bt->constraints.emplace_back(c);
    // The two bodies joined must not also collide with each other.
    m_bt->world.addConstraint(c, true);
  };
  for (hkpConstraintInstance* c : m_constraints) {
    hkpRigidBody* a = c->getEntityA();
    hkpRigidBody* b = c->getEntityB();
    const hkpConstraintData* data = c->getData();
    switch (data->getType()) {
      case hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET: {
        auto* d = static_cast<const hkpBallAndSocketConstraintData*>(data);
        add(PointToPoint(a, b, d->m_pivotA, d->m_pivotB));
        break;
      }
      case hkpConstraintData::CONSTRAINT_TYPE_HINGE:
        add(Hinge(a, b, *static_cast<const hkpHingeConstraintData*>(data)));
        break;
      case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE: {
        auto* d = static_cast<const hkpLimitedHingeConstraintData*>(data);
        btHingeConstraint* h = Hinge(a, b, *d);
        h->setLimit(d->m_minAngle, d->m_maxAngle);
        add(h);
        break;
      }
      case hkpConstraintData::CONSTRAINT_TYPE_BALL_SOCKET_CHAIN: {
        auto* d = static_cast<const hkpBallSocketChainData*>(data);
        const std::vector<hkpRigidBody*> chained = c->getEntities();
        // Links each body to the next, so four bodies need three infos. With fewer infos the
        // bodies at the end stay unlinked.
        for (size_t i = 0; i + 1 < chained.size() && i < d->m_infos.size(); ++i) {
          btPoint2PointConstraint* p =
              PointToPoint(chained[i], chained[i + 1], d->m_infos[i].m_pivotInA, d->m_infos[i].m_pivotInB);
          p->m_setting.m_tau = d->m_tau;
          add(p);
        }
        break;
      }
      default:
        break;  // springs are the kit's own: applySprings
    }
  }
}

void hkpWorld::removeBackingConstraints() {
  // Bullet must let go of each constraint before the clear below frees it.
  for (auto& c : m_bt->constraints) m_bt->world.removeConstraint(c.get());
  m_bt->constraints.clear();
}

// Treats each spring as one impulse along the line between its pivots, put into the velocities
// before Bullet's step. Only malleable constraints of positive strength around a stiff spring take
// part.
void hkpWorld::applySprings(hkReal dt) {
  // Of the error along the spring, the share one step corrects.
  const btScalar kCorrection = 0.6f;
  for (hkpConstraintInstance* c : m_constraints) {
    if (c->getData()->getType() != hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE) continue;
    auto* m = static_cast<const hkpMalleableConstraintData*>(c->getData());
    const hkpConstraintData* wrapped = m->getWrappedConstraintData();
    if (!wrapped || wrapped->getType() != hkpConstraintData::CONSTRAINT_TYPE_STIFFSPRING || !(m->getStrength() > 0.0f))
      continue;
    auto* s = static_cast<const hkpStiffSpringConstraintData*>(wrapped);
    btRigidBody* a = c->getEntityA()->getBackingBody();
    btRigidBody* b = c->getEntityB()->getBackingBody();
    const btVector3 pa = a->getWorldTransform() * BulletPivot(c->getEntityA(), s->m_pivotA);
    const btVector3 pb = b->getWorldTransform() * BulletPivot(c->getEntityB(), s->m_pivotB);
    btVector3 n = pb - pa;
    const btScalar length = n.length();
    // Pivots in the same place give no direction to push along.
    if (length < SIMD_EPSILON) continue;
    n /= length;
    // How much speed along n a unit impulse gives the two bodies together. It is zero when neither
    // can be moved, and the spring is then skipped.
    const btScalar denominator = a->computeImpulseDenominator(pa, n) + b->computeImpulseDenominator(pb, n);
    if (!(denominator > SIMD_EPSILON)) continue;
    // Positive while the bodies part or the spring is too long.
    const btScalar separating = (b->getVelocityInLocalPoint(pb - b->getCenterOfMassPosition()) -
                                 a->getVelocityInLocalPoint(pa - a->getCenterOfMassPosition()))
                                    .dot(n);
    const btScalar error = length - s->m_restLength;
    // Two resting bodies of mass 1, pivots at their centres, 1.1 apart with rest length 1 and
    // strength 1: the error 0.1 at a step of 1/60 s asks for 0.6 * 0.1 * 60 = 3.6 m/s, and the
    // denominator 2 makes j 1.8. They close at 3.6 m/s, which takes up 0.06 of the 0.1 in the
    // step.
    const btScalar j = m->getStrength() * (separating + kCorrection * error / dt) / denominator;
    a->activate();
    b->activate();
    // A positive j draws the bodies together and a negative one pushes them apart. The two
    // impulses are equal and opposite, so the spring adds no momentum to the pair.
    a->applyImpulse(n * j, pa - a->getCenterOfMassPosition());
    b->applyImpulse(-n * j, pb - b->getCenterOfMassPosition());
  }
}

// The character proxy over a caching shape phantom: its velocity solver,
// support states, the sweep and its start points, listeners shaping the
// planes and the impulses on bodies, and where the proxy's memory comes from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sdk/physics/hkpCharacterProxy.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/fixtures/KitVector.h"

namespace physics_proxy_test {

namespace {

const float kPi = 3.14159265f;

// The turn that takes +y onto the unit normal n.
hkQuaternion UpTo(hkVector4 n) {
  // The turn axis is +y crossed with n, which is (n.z, 0, -n.x), and its length s is the sine of
  // the angle between the two.
  float ax = n(2), az = -n(0);
  const float s = std::sqrt(ax * ax + az * az);
  // With n along y there is no axis to turn about, and the division by s below would blow up, so
  // no turn is made.
  if (s < 1e-6f) return hkQuaternion();
  const float angle = std::acos(n(1));
  // Scales the axis to unit length and by the sine of the half angle in one go, as a unit
  // quaternion needs.
  const float k = std::sin(angle / 2) / s;
  return hkQuaternion(ax * k, 0.0f, az * k, std::cos(angle / 2));
}

// Reads the integer that Box() stores as property 1. The room body of the shape-list test carries
// no such property, and the names in its events are not looked at there.
std::string Name(const hkpCollidable* c) { return std::to_string(c->getOwner()->getProperty(1).getInt()); }

// Shapes the planes as a walking character's listener does: a surface
// facing up but steeper than about 30 degrees gets a vertical wall beside it
// (at most four), and the listener notes when nothing walkable was touched.
class Listener : public hkpCharacterProxyListener {
 public:
  // KEEP leaves the impulse as the proxy worked it out, ZERO cancels it, and REPLACE swaps in a
  // fixed sideways impulse of 5 along z.
  enum Push { KEEP, ZERO, REPLACE };
  bool addWalls = true;
  bool stillSurfaces = false;  // every plane's velocity 0, as on a thrown object
  Push push = KEEP;
  // walls, noWalkableGround and numConstraints describe the latest solve, while solves adds up
  // until the listener is assigned afresh.
  int walls = 0;
  int noWalkableGround = 0;
  int solves = 0;
  int numConstraints = 0;
  int room = 0;  // the planes' room the last solve with a steep plane had
  std::vector<std::string> events;
  std::vector<hkpCharacterObjectInteractionEvent> interactions;
  std::vector<hkpCharacterProxy*> met;

  void processConstraintsCallback(const std::vector<hkpRootCdPoint>&, hkpSimplexSolverInput& input) override {
    ++solves;
    walls = 0;
    int up = 0, steep = 0;
    // The bound grows as walls are appended, so the loop visits those too; their y is 0, which the
    // test below skips, so a wall never gets a wall of its own. The fourth wall ends the loop, and
    // planes after it are neither counted nor stilled.
    for (int i = 0; i < input.m_numConstraints && walls < 4; ++i) {
      hkpSurfaceConstraintInfo& c = input.m_constraints[i];
      if (stillSurfaces) c.m_velocity.set(0, 0, 0);
      const float y = c.m_plane(1);
      if (!addWalls || y <= 0.01f) continue;
      ++up;
      // 0.86 is the cosine of about 30.7 degrees. A 20 degree slope has y = 0.94 and counts as
      // walkable; a 40 degree one has y = 0.77 and goes on to get a wall.
      if (y >= 0.86f) continue;
      ++steep;
      // Noted before the check for a full array, so that a solve with no space for any wall still
      // tells what its limit was. The check itself keeps the append below from writing past the
      // array.
      room = input.m_maxNumConstraints;
      if (input.m_numConstraints >= room) continue;
      hkpSurfaceConstraintInfo wall = c;
      wall.m_velocity.set(0, 0, 0);
      wall.m_plane(1) = 0.0f;
      // With the normal's y dropped, the rest must be scaled back to unit length, and the distance
      // in component 3 with it, so that the wall is met where the slope would be at this height.
      // At 40 degrees the horizontal part is 0.643, so k is 1.556 and a gap of 0.01 becomes
      // 0.0156. The divisor cannot reach 0 here: a unit normal with y below 0.86 has a horizontal
      // part above 0.5.
      const float k = 1.0f / std::sqrt(wall.m_plane(0) * wall.m_plane(0) + wall.m_plane(2) * wall.m_plane(2));
      for (int j : {0, 2, 3}) wall.m_plane(j) *= k;
      input.m_constraints[input.m_numConstraints++] = wall;
      ++walls;
    }
    // True when all the upward planes counted were steep, and also when there were none at all,
    // since 0 equals 0; that is how standing over nothing shows up.
    noWalkableGround = up == steep;
    numConstraints = input.m_numConstraints;
  }
  void contactPointAddedCallback(const hkpRootCdPoint& p) override {
    events.push_back("+" + Name(p.m_rootCollidableB));
  }
  void contactPointRemovedCallback(const hkpRootCdPoint& p) override {
    events.push_back("-" + Name(p.m_rootCollidableB));
  }
  void characterInteractionCallback(hkpCharacterProxy*, hkpCharacterProxy* other, const hkContactPoint&) override {
    met.push_back(other);
  }
  // Keeps a copy of the event and then edits the result in place, which is how the listener's
  // choice gets back to the proxy and on to the body.
  void objectInteractionCallback(hkpCharacterProxy*, const hkpCharacterObjectInteractionEvent& e,
                                 hkpCharacterObjectInteractionResult& r) override {
    interactions.push_back(e);
    events.push_back("push" + Name(e.m_body->getCollidable()));
    if (push == ZERO) r.m_objectImpulse.set(0, 0, 0);
    if (push == REPLACE) r.m_objectImpulse = V(0, 0, 5);
  }
};

// No test here steps the world. The proxy moves through Integrate() alone and bodies stay where
// they were put, whatever velocity they carry, so expected positions follow from the proxy's own
// motion.
class PhysicsProxy : public testing::Test {
 protected:
  void SetUp() override {
    hkpWorldCinfo info;
    // Without gravity, the velocity a test sets and the planes the proxy touches are what decide
    // its motion.
    info.m_gravity.set(0.0f, 0.0f, 0.0f);
    info.m_broadPhaseBorderBehaviour = BROADPHASE_BORDER_DO_NOTHING;
    world = new hkpWorld(info);
    ball = new hkpSphereShape(kRadius);
  }
  // Tests that loop over cases call this and SetUp() themselves to get a fresh world. The pointer
  // in proxy is not cleared here, so they null it afterwards; otherwise a later call could release
  // the same proxy twice. They renew the listener after this too, when the proxy that pointed at
  // it has been released.
  void TearDown() override {
    if (proxy) proxy->removeReference();
    ball->removeReference();
    world->removeReference();
  }
  // A box named n in the world, which holds the only reference; its outer
  // half extents are half + 0.05, the box's convex radius.
  hkpRigidBody* Box(int n, hkVector4 at, hkVector4 half, hkQuaternion turn = hkQuaternion(),
                    hkpMotion::MotionType motion = hkpMotion::MOTION_FIXED) {
    auto* shape = new hkpBoxShape(half);
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_position = at;
    ci.m_rotation = turn;
    ci.m_motionType = motion;
    ci.m_inertiaTensor.setDiagonal(1e6f, 1e6f, 1e6f);  // pushes move it without a turn
    auto* body = new hkpRigidBody(ci);
    shape->removeReference();
    hkSimplePropertyValue name;
    name.setInt(u64(n));
    body->addProperty(1, name);
    world->addEntity(body);
    body->removeReference();
    return body;
  }
  // A slab whose top face (normal n, outer half thickness 0.55) lies at the
  // given gap below a proxy ball at centre.
  hkpRigidBody* Slab(int name, hkVector4 centre, hkVector4 n, float gap, float size = 5.0f) {
    // From the ball's centre to the slab's centre along -n: the ball's radius, the gap and the
    // slab's half thickness of 0.5 + 0.05. A gap of 0.01 gives 0.96; a negative gap makes the two
    // overlap by that much.
    const float back = 0.55f + kRadius + gap;
    return Box(name, V(centre(0) - n(0) * back, centre(1) - n(1) * back, centre(2) - n(2) * back), V(size, 0.5f, size),
               UpTo(n));
  }
  void MakeProxy(hkVector4 at, const hkpCharacterProxyCinfo* base = nullptr) {
    auto* phantom = new hkpCachingShapePhantom(ball, at, hkQuaternion());
    world->addPhantom(phantom);
    hkpCharacterProxyCinfo info;
    // The base is copied first and the fields below are written over it, so a caller can use it
    // for such things as m_userPlanes or m_maxCastIterations, but not for the position, phantom or
    // keep distance.
    if (base) info = *base;
    info.m_position = at;
    info.m_shapePhantom = phantom;
    info.m_keepDistance = kKeep;
    info.m_refreshManifoldInCheckSupport = true;
    // The world took its reference above, and that keeps the phantom alive between this release
    // and the proxy's constructor.
    phantom->removeReference();
    proxy = new hkpCharacterProxy(info);
    proxy->addCharacterProxyListener(&listener);
  }
  void Integrate(float dt) {
    // Start time, end time, step length and its inverse; dt must not be 0.
    const hkStepInfo step = {0.0f, dt, dt, 1.0f / dt};
    proxy->integrate(step, world->getGravity());
  }
  hkpSurfaceInfo Support() {
    hkpSurfaceInfo info;
    // Asks along -y. As MakeProxy() turns on the manifold refresh, this works on a proxy that was
    // never integrated, which the slope tests rely on.
    proxy->checkSupport(V(0, -1, 0), info);
    return info;
  }

  static constexpr float kRadius = 0.4f;
  // The gap a proxy leaves to what it stops at; the resting positions expected below include it.
  static constexpr float kKeep = 0.01f;
  hkpWorld* world = nullptr;
  hkpSphereShape* ball = nullptr;
  hkpCharacterProxy* proxy = nullptr;
  Listener listener;
};

TEST(PhysicsSimplexSolver, FindsTheVelocityNearestTheWantedOneThatThePlanesAllow) {
  struct Plane {
    hkVector4 normal;
    float gap;
    hkVector4 velocity;
  };
  struct Case {
    const char* what;
    std::vector<Plane> planes;
    hkVector4 wanted, expected;
    bool solved;
  };
  const float s = std::sqrt(0.5f);
  // A plane limits the speed towards it to gap / time step. With the step of 0.1 used below, a gap
  // of 0.1 lets a wanted -2 through as -1, and a gap of -0.05 asks for 0.5 outwards. The crease
  // leaves motion along z, the corner leaves none, and the pinched planes ask for 1 in opposite
  // directions, which no velocity can satisfy.
  const std::vector<Case> cases = {
      {"free", {}, V(1, 2, 3), V(1, 2, 3), true},
      {"floor", {{V(0, 1, 0), 0, V(0, 0, 0)}}, V(1, -2, 3), V(1, 0, 3), true},
      {"floor within reach", {{V(0, 1, 0), 0.1f, V(0, 0, 0)}}, V(0, -2, 0), V(0, -1, 0), true},
      {"penetration asks out", {{V(0, 1, 0), -0.05f, V(0, 0, 0)}}, V(0, 0, 0), V(0, 0.5f, 0), true},
      {"rising floor", {{V(0, 1, 0), 0, V(0, 1, 0)}}, V(2, 0, 0), V(2, 1, 0), true},
      {"crease", {{V(s, s, 0), 0, {}}, {V(-s, s, 0), 0, {}}}, V(0, -1, 1), V(0, 0, 1), true},
      {"corner", {{V(1, 0, 0), 0, {}}, {V(0, 1, 0), 0, {}}, {V(0, 0, 1), 0, {}}}, V(-1, -1, -1), V(0, 0, 0), true},
      {"pinched", {{V(1, 0, 0), -0.1f, {}}, {V(-1, 0, 0), -0.1f, {}}}, V(0, 0, 0), V(0, 0, 0), false},
  };
  for (const Case& c : cases) {
    std::vector<hkpSurfaceConstraintInfo> planes;
    for (const Plane& p : c.planes) {
      hkpSurfaceConstraintInfo info;
      info.m_plane = p.normal;
      // Set after the normal, because the assignment above copies all four components and would
      // overwrite the gap.
      info.m_plane(3) = p.gap;
      info.m_velocity = p.velocity;
      planes.push_back(info);
    }
    hkpSimplexSolverInput input;
    input.m_velocity = c.wanted;
    input.m_deltaTime = 0.1f;
    // Far above the speeds of the planes in the table, so that this limit plays no part in the
    // results.
    input.m_maxSurfaceVelocity = V(10, 10, 10);
    input.m_constraints = planes.data();
    input.m_numConstraints = int(planes.size());
    hkpSimplexSolverOutput out;
    hkSimplexSolverSolve(input, out);
    EXPECT_EQ(out.m_solved, c.solved) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out.m_velocity(i), c.expected(i), 1e-4f) << c.what << " axis " << i;
    // The position is the distance travelled in the step: the free case moves at 1 along x and
    // ends at 0.1.
    EXPECT_NEAR(out.m_position(0), c.expected(0) * 0.1f, 1e-4f) << c.what;
  }
}

TEST_F(PhysicsProxy, SlopesSupportSlideOrGiveWallsByTheirSteepness) {
  struct Case {
    float degrees;  // < 0: nothing below
    int walls, noWalkable;
    hkpSurfaceInfo::SupportedState state;
  };
  // The 20 degree row shows two separate judgements: the listener finds the slope walkable and
  // adds no wall, yet the support state is SLIDING. In the last row there is no upward plane, so
  // noWalkable is 1 without any wall.
  const Case cases[] = {
      {0, 0, 0, hkpSurfaceInfo::SUPPORTED},
      {20, 0, 0, hkpSurfaceInfo::SLIDING},
      {40, 1, 1, hkpSurfaceInfo::SLIDING},
      {-1, 0, 1, hkpSurfaceInfo::UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    TearDown();
    SetUp();
    proxy = nullptr;
    listener = Listener();
    const float a = c.degrees * kPi / 180.0f;
    // A slope that rises towards +x; at 0 degrees this is straight up.
    const hkVector4 n = V(-std::sin(a), std::cos(a), 0);
    if (c.degrees >= 0) Slab(1, V(0, 0, 0), n, kKeep);
    MakeProxy(V(0, 0, 0));
    const hkpSurfaceInfo info = Support();
    EXPECT_EQ(listener.walls, c.walls);
    EXPECT_EQ(listener.noWalkableGround, c.noWalkable);
    EXPECT_EQ(info.m_supportedState, c.state);
    if (c.degrees >= 0) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(info.m_surfaceNormal(i), n(i), 1e-3f);
      // The slab lies exactly at the keep distance, so nothing is left over.
      EXPECT_NEAR(info.m_surfaceDistanceExcess, 0.0f, 2e-3f);
    }
  }
}

TEST_F(PhysicsProxy, FiveSteepContactsLeaveRoomForTheUserPlanesAndNoMore) {
  const float a = 40.0f * kPi / 180.0f;
  // With 4 user planes the listener's own limit and the array's limit are reached together; with 1
  // the array fills after one wall; with 0 no wall fits, though the steep planes are still
  // counted.
  for (int userPlanes : {4, 1, 0}) {
    SCOPED_TRACE(userPlanes);
    TearDown();
    SetUp();
    proxy = nullptr;
    listener = Listener();
    for (int k = 0; k < 5; ++k) {
      // The five normals lean 40 degrees from the vertical and are spread evenly, 72 degrees
      // apart, around it.
      const float phi = float(k) * 2.0f * kPi / 5.0f;
      Slab(k + 1, V(0, 0, 0), V(-std::sin(a) * std::cos(phi), std::cos(a), -std::sin(a) * std::sin(phi)), kKeep, 1.0f);
    }
    hkpCharacterProxyCinfo base;
    base.m_userPlanes = userPlanes;
    MakeProxy(V(0, 0, 0), &base);
    const hkpSurfaceInfo info = Support();
    EXPECT_EQ(proxy->getManifold().size(), 5u);
    EXPECT_EQ(listener.room, 5 + userPlanes);
    EXPECT_EQ(listener.walls, userPlanes);
    EXPECT_EQ(listener.numConstraints, 5 + userPlanes);
    EXPECT_EQ(listener.noWalkableGround, 1);
    // Walls all round hold the proxy up.
    if (userPlanes == 4) {
      EXPECT_EQ(info.m_supportedState, hkpSurfaceInfo::SUPPORTED);
    }
  }
}

TEST_F(PhysicsProxy, WalkingIntoAWallKeepsTheVelocityAlongIt) {
  struct Case {
    int castIterations;
    float endZ;  // how far the proxy gets along the wall in half a second
    float endVz;
  };
  // The ball stops at x = 1.45 - 0.4 - 0.01 = 1.04, which at speed 3 takes 0.347 seconds, and by
  // then z is 4 * 0.347 = 1.39. A single iteration ends there; further ones spend the remaining
  // 0.153 seconds sliding along the wall, up to z = 2.
  for (const Case& c : {Case{10, 2.0f, 4.0f}, Case{1, 1.39f, 4.0f}}) {
    SCOPED_TRACE(c.castIterations);
    TearDown();
    SetUp();
    proxy = nullptr;
    listener = Listener();
    Box(1, V(2, 0, 0), V(0.5f, 5, 5));  // its face at x = 1.45
    hkpCharacterProxyCinfo info;
    info.m_maxCastIterations = c.castIterations;
    MakeProxy(V(0, 0, 0), &info);
    proxy->setLinearVelocity(V(3, 0, 4));
    Integrate(0.5f);
    const hkVector4 p = proxy->getPosition();
    EXPECT_LE(listener.solves, c.castIterations);
    EXPECT_LE(p(0), 1.45f - kRadius);
    EXPECT_GT(p(0), 1.45f - kRadius - 2 * kKeep);
    EXPECT_NEAR(p(1), 0.0f, 1e-4f);
    EXPECT_NEAR(p(2), c.endZ, 0.02f);
    // A single iteration uses up its cast on reaching the wall, so the velocity after sliding is
    // checked for the longer run alone.
    if (c.castIterations > 1) {
      const hkVector4 v = proxy->getLinearVelocity();
      EXPECT_NEAR(v(0), 0.0f, 1e-3f);
      EXPECT_NEAR(v(2), c.endVz, 1e-3f);
    }
  }
}

TEST_F(PhysicsProxy, EachChildOfAShapeListIsAContactOfItsOwn) {
  // A floor and a wall in one body, the proxy in their corner.
  auto Hull = [](float x0, float y0, float x1, float y1) {
    std::vector<hkVector4> v;
    for (float x : {x0, x1})
      for (float y : {y0, y1})
        for (float z : {-5.0f, 5.0f}) v.push_back(V(x, y, z));
    // A convex radius of 0 puts the faces exactly at the given corners: the floor at y = 0 and the
    // wall at x = 1.
    return new hkpConvexVerticesShape(v.data(), int(v.size()), 0.0f);
  };
  const hkpShape* parts[] = {Hull(-5, -1, 5, 0), Hull(1, 0, 2, 3)};
  auto* list = new hkpListShape(parts, 2);
  // The list keeps the parts alive from here, so the references from their creation are dropped.
  for (const hkpShape* part : parts) const_cast<hkpShape*>(part)->removeReference();
  hkpRigidBodyCinfo ci;
  ci.m_shape = list;
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  auto* room = new hkpRigidBody(ci);
  list->removeReference();
  world->addEntity(room);
  room->removeReference();
  MakeProxy(V(0.55f, kRadius + kKeep, 0));
  proxy->setLinearVelocity(V(2, -1, 1));
  Integrate(0.5f);
  ASSERT_EQ(proxy->getManifold().size(), 2u);
  // Both contacts are with the same body; the shape key, here the child's index in the list, tells
  // them apart.
  EXPECT_EQ(proxy->getManifold()[0].m_shapeKeyB, 0u);
  EXPECT_EQ(proxy->getManifold()[1].m_shapeKeyB, 1u);
  const hkVector4 p = proxy->getPosition();
  // The ball has just 0.04 to go before the wall stops it at 0.59, while z runs on freely for 1 *
  // 0.5.
  EXPECT_NEAR(p(0), 1.0f - kRadius - kKeep, 2e-3f);
  EXPECT_NEAR(p(1), kRadius + kKeep, 2e-3f);
  EXPECT_NEAR(p(2), 0.5f, 2e-3f);
  EXPECT_EQ(Support().m_supportedState, hkpSurfaceInfo::SUPPORTED);
}

TEST_F(PhysicsProxy, PlanesMoveWithTheirBodyUnlessAListenerStillsThem) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still);
    TearDown();
    SetUp();
    proxy = nullptr;
    listener = Listener();
    hkpRigidBody* lift = Slab(1, V(0, 0, 0), V(0, 1, 0), kKeep);
    // Slab() makes a fixed body; it is turned into a keyframed one so that it can carry a
    // velocity.
    lift->setMotionType(hkpMotion::MOTION_KEYFRAMED);
    lift->setLinearVelocity(V(0, 1, 0));
    MakeProxy(V(0, 0, 0));
    listener.stillSurfaces = still;
    Integrate(0.1f);
    // The slab itself stays put. Its velocity of 1 enters through the plane and lifts the proxy by
    // 1 * 0.1, unless the listener sets that velocity to 0 before the solve.
    EXPECT_NEAR(proxy->getPosition()(1), still ? 0.0f : 0.1f, 2e-3f);
    EXPECT_NEAR(proxy->getLinearVelocity()(1), still ? 0.0f : 1.0f, 1e-3f);
  }
}

TEST_F(PhysicsProxy, APenetrationIsLeftAtTheRecoverySpeed) {
  Slab(1, V(0, 0, 0), V(0, 1, 0), -0.05f);
  MakeProxy(V(0, 0, 0));
  Integrate(1.0f / 60.0f);
  // Closing the whole distance in one step would take a speed of 0.06 * 60 = 3.6, but the way out
  // is held to a speed of 1, so one step gains 1/60.
  EXPECT_NEAR(proxy->getPosition()(1), 1.0f / 60.0f, 1e-3f);
  // The way out is 0.05 of overlap plus 0.01 of keep distance, about 3.6 steps at speed 1, so ten
  // more are ample to come to rest.
  for (int i = 0; i < 10; ++i) Integrate(1.0f / 60.0f);
  EXPECT_NEAR(proxy->getPosition()(1), 0.05f + kKeep, 1e-3f);
  EXPECT_NEAR(proxy->getLinearVelocity()(1), 0.0f, 1e-3f);
  EXPECT_EQ(Support().m_supportedState, hkpSurfaceInfo::SUPPORTED);
}

TEST_F(PhysicsProxy, AListenerKeepsZeroesOrReplacesTheImpulseOnABody) {
  struct Case {
    Listener::Push push;
    hkVector4 crateVelocity;
  };
  for (const Case& c :
       {Case{Listener::KEEP, V(2, 0, 0)}, Case{Listener::ZERO, V(0, 0, 0)}, Case{Listener::REPLACE, V(0, 0, 5)}}) {
    SCOPED_TRACE(int(c.push));
    TearDown();
    SetUp();
    proxy = nullptr;
    listener = Listener();
    // A crate of mass 1 just ahead of the proxy, which walks into it.
    hkpRigidBody* crate =
        Box(1, V(kRadius + kKeep + 0.55f, 0, 0), V(0.5f, 0.5f, 0.5f), hkQuaternion(), hkpMotion::MOTION_BOX_INERTIA);
    MakeProxy(V(0, 0, 0));
    listener.push = c.push;
    proxy->setLinearVelocity(V(2, 0, 0));
    Integrate(1.0f / 60.0f);
    ASSERT_EQ(listener.interactions.size(), 1u);
    const hkpCharacterObjectInteractionEvent& e = listener.interactions[0];
    EXPECT_EQ(e.m_body, crate);
    // Negative because the proxy is closing in on the crate. Stopping that speed of 2 against a
    // mass of 1 gives the impulse of 2 below, reported the same whatever the listener then makes
    // of it.
    EXPECT_NEAR(e.m_projectedVelocity, -2.0f, 1e-3f);
    EXPECT_NEAR(e.m_objectImpulse, 2.0f, 1e-2f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(crate->getLinearVelocity()(i), c.crateVelocity(i), 1e-2f);
    EXPECT_LE(proxy->getPosition()(0), 1e-3f);  // the crate had not moved yet
  }
}

TEST_F(PhysicsProxy, ContactsComeByIdentifierAndLeaveWithTheirBody) {
  // Three boxes around the proxy, within its keep-contact tolerance.
  hkpRigidBody* floor = Slab(1, V(0, 0, 0), V(0, 1, 0), 0.05f);
  hkpRigidBody* wall = Slab(2, V(0, 0, 0), V(1, 0, 0), 0.05f, 1.0f);
  Slab(3, V(0, 0, 0), V(0, 0, -1), 0.05f, 1.0f);
  // The world holds the only reference, so without this one the removal would destroy the body
  // before it could be added again.
  floor->addReference();
  world->removeEntity(floor);
  world->addEntity(floor);  // back in the world, still the lowest identifier
  floor->removeReference();
  MakeProxy(V(0, 0, 0));
  Integrate(1.0f / 60.0f);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"+1", "+2", "+3"}));
  listener.events.clear();
  world->removeEntity(wall);
  // The contact goes as part of the removal itself, with no further Integrate().
  EXPECT_EQ(listener.events, (std::vector<std::string>{"-2"}));
  EXPECT_EQ(proxy->getManifold().size(), 2u);
  listener.events.clear();
  // 180 for a sixtieth of a second is 3 units up, well clear of both remaining boxes, whose
  // contacts then end in identifier order.
  proxy->setLinearVelocity(V(0, 180, 0));
  Integrate(1.0f / 60.0f);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"-1", "-3"}));
  EXPECT_TRUE(proxy->getManifold().empty());
}

TEST_F(PhysicsProxy, ProxiesStopAtEachOtherAndForgetOneThatGoes) {
  // The other proxy stands still 2 ahead; this one walks into it.
  auto* phantom = new hkpCachingShapePhantom(ball, V(2, 0, 0), hkQuaternion());
  hkSimplePropertyValue name;
  name.setInt(7);
  // The name goes on the phantom, as that is the object this proxy's contact events refer to.
  phantom->addProperty(1, name);
  world->addPhantom(phantom);
  hkpCharacterProxyCinfo info;
  info.m_position = V(2, 0, 0);
  info.m_shapePhantom = phantom;
  phantom->removeReference();
  auto* other = new hkpCharacterProxy(info);
  MakeProxy(V(0, 0, 0));
  proxy->setLinearVelocity(V(4, 0, 0));
  Integrate(0.5f);
  // Unhindered, the proxy would cover 4 * 0.5 = 2 and reach the other's centre; it stops two radii
  // and the keep distance short, at 1.19.
  EXPECT_NEAR(proxy->getPosition()(0), 2.0f - 2 * kRadius - kKeep, 2e-3f);
  ASSERT_EQ(listener.met.size(), 1u);
  EXPECT_EQ(listener.met[0], other);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"+7"}));
  // Dropping the other proxy reports its contact as removed and empties the manifold straight
  // away, so no contact is left pointing at it.
  other->removeReference();
  EXPECT_EQ(listener.events, (std::vector<std::string>{"+7", "-7"}));
  EXPECT_TRUE(proxy->getManifold().empty());
}

int gLiveBlocks = 0;
void* CountingMalloc(int size, int alignment) {
  ++gLiveBlocks;
  void* p = nullptr;
  // posix_memalign wants a power of two that is also a multiple of the pointer size, so small
  // requests are raised to 16. Its blocks are given back with free(), as CountingFree() does.
  return posix_memalign(&p, size_t(alignment < 16 ? 16 : alignment), size_t(size)) == 0 ? p : nullptr;
}
void CountingFree(void* p) {
  --gLiveBlocks;
  std::free(p);
}

TEST_F(PhysicsProxy, TheProxysMemoryComesFromTheKitsAllocator) {
  const hkSystemMallocFunc oldMalloc = hkSystemMalloc;
  const hkSystemFreeFunc oldFree = hkSystemFree;
  // Swapped after SetUp() has made the world and the ball, so the count starts at 0 and
  // MakeProxy() adds one block to it.
  hkSystemMalloc = CountingMalloc;
  hkSystemFree = CountingFree;
  MakeProxy(V(0, 0, 0));
  EXPECT_EQ(gLiveBlocks, 1);
  proxy->removeReference();
  proxy = nullptr;
  EXPECT_EQ(gLiveBlocks, 0);
  // With the base system up, from its pool; given back there after it quit.
  auto* pool = new hkPoolMemory(16);
  ASSERT_EQ(hkBaseSystem::init(pool, nullptr, nullptr), HK_SUCCESS);
  MakeProxy(V(0, 0, 0));
  EXPECT_EQ(pool->getLiveBlocks(), 1);
  // Quitting comes before the release on purpose: the block must still find its way back to the
  // pool it came from. The test's own reference keeps the pool alive until that has been checked.
  hkBaseSystem::quit();
  proxy->removeReference();
  proxy = nullptr;
  EXPECT_EQ(pool->getLiveBlocks(), 0);
  pool->removeReference();
  EXPECT_EQ(gLiveBlocks, 0);
  // Put back once the count is 0, so that no block taken from the counting pair is left to be
  // freed by another function.
  hkSystemMalloc = oldMalloc;
  hkSystemFree = oldFree;
}

TEST_F(PhysicsProxy, ACachingPhantomSeesWhatItsOverlapListHolds) {
  Box(1, V(0, -1.1f, 0), V(5, 0.5f, 5));  // top at y = -0.55: a gap of 0.15 below the ball
  auto* phantom = new hkpCachingShapePhantom(ball, V(0, 0, 0), hkQuaternion());
  world->addPhantom(phantom);
  hkpAllCdPointCollector points;
  // The tolerance of 0.5 would easily cover the gap of 0.15, yet the query looks no further than
  // the phantom's overlap list, which is still empty.
  const hkpCollisionInput wide = {0.5f};
  phantom->getClosestPoints(points, &wide);
  EXPECT_EQ(phantom->getOverlappingCollidables().size(), 0u);
  EXPECT_EQ(points.getNumHits(), 0);  // beyond the cache margin
  // Widening the margin past the gap brings the list up to date at once, without a world step.
  phantom->setOverlapMargin(0.2f);
  ASSERT_EQ(phantom->getOverlappingCollidables().size(), 1u);
  points.reset();
  phantom->getClosestPoints(points, &wide);
  ASSERT_EQ(points.getNumHits(), 1);
  EXPECT_NEAR(points.getHits()[0].m_contact.getDistance(), 0.15f, 1e-3f);
  EXPECT_NEAR(points.getHits()[0].m_contact.getNormal()(1), 1.0f, 1e-4f);
  world->removePhantom(phantom);
  phantom->removeReference();
}

TEST_F(PhysicsProxy, ALinearCastFindsTheFirstObjectAndItsStartPoints) {
  Box(1, V(3, 0, 0), V(0.5f, 0.5f, 0.5f));  // its face at x = 2.45
  Box(2, V(0, -0.9f, 0), V(5, 0.5f, 5));    // top at -0.35: the ball starts 0.05 inside
  Box(3, V(6, 0, 0), V(0.5f, 0.5f, 0.5f));  // behind the first
  // Starts far from the boxes, so the cast finds them only if setting the position also renews the
  // overlaps.
  auto* phantom = new hkpCachingShapePhantom(ball, V(9, 9, 9), hkQuaternion());
  world->addPhantom(phantom);
  hkpLinearCastInput input;
  input.m_to = V(4, 0, 0);
  hkpClosestCdPointCollector cast;
  hkpAllCdPointCollector start;
  phantom->setPositionAndLinearCast(V(0, 0, 0), input, cast, &start);
  EXPECT_NEAR(phantom->getPosition()(0), 0.0f, 1e-6f);  // set, not moved along
  ASSERT_TRUE(cast.hasHit());
  EXPECT_EQ(Name(cast.getHit().m_rootCollidableB), "1");
  // The distance of a cast hit is a fraction of the path, not a length: 2.05 of 4 units is 0.5125.
  // The start points further down give real distances.
  EXPECT_NEAR(cast.getHitContact().getDistance(), (2.45f - kRadius) / 4.0f, 2e-3f);
  EXPECT_NEAR(cast.getHitContact().getNormal()(0), -1.0f, 1e-3f);
  ASSERT_EQ(start.getNumHits(), 1);
  EXPECT_EQ(Name(start.getHits()[0].m_rootCollidableB), "2");
  EXPECT_NEAR(start.getHits()[0].m_contact.getDistance(), -0.05f, 2e-3f);
  // A bigger shape at the same place, as a crouching body standing up: the
  // zero-length cast reports how deep it starts.
  auto* big = new hkpSphereShape(0.6f);
  phantom->setShape(big);
  big->removeReference();
  input.m_to = V(0, 0, 0);
  hkpClosestCdPointCollector none;
  // The collector gathers hits, so the one from the first cast has to be cleared before the count
  // is checked again.
  start.reset();
  phantom->setPositionAndLinearCast(V(0, 0, 0), input, none, &start);
  EXPECT_FALSE(none.hasHit());
  ASSERT_EQ(start.getNumHits(), 1);
  // The floor's top is 0.35 below the centre and the radius is now 0.6, hence 0.25 deep.
  EXPECT_NEAR(start.getHits()[0].m_contact.getDistance(), -0.25f, 2e-3f);
  world->removePhantom(phantom);
  phantom->removeReference();
}

}  // namespace

}  // namespace physics_proxy_test

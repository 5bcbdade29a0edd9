// The physics kit over Bullet: stepping, the pair filter in overlaps and
// rays, keyframed motion, centre-of-mass offsets, actions, properties and the
// stand-alone broad phase's pair reports.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sdk/physics/hkpUtilities.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/fixtures/KitVector.h"
#include "tests/fixtures/Sanitized.h"

namespace physics_kit_test {

namespace {

// Filter words: the low byte is a layer; layers collide when the bit of the
// other's layer is set in a mask the test writes.
class MaskFilter : public hkpCollisionFilter {
 public:
  u32 masks[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  bool Test(u32 a, u32 b) const { return (masks[a & 7] >> (b & 7)) & 1; }
  bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
    return Test(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
  }
  bool isCollisionEnabled(const hkpCollidable&, const hkpCollidable&, const hkpShape&, u32) const override {
    return true;
  }
  bool isCollisionEnabled(const hkpShapeRayCastInput&, const hkpShape&, u32) const override { return true; }
  bool isCollisionEnabled(const hkpWorldRayCastInput& ray, const hkpCollidable& b) const override {
    return Test(ray.m_filterInfo, b.getCollisionFilterInfo());
  }
};

class PhysicsKit : public testing::Test {
 protected:
  void SetUp() override {
    hkpWorldCinfo info;
    info.m_gravity.set(0.0f, -9.8f, 0.0f);
    info.setBroadPhaseWorldSize(1000.0f);
    info.m_broadPhaseBorderBehaviour = BROADPHASE_BORDER_DO_NOTHING;
    world = new hkpWorld(info);
    sphere = new hkpSphereShape(0.5f);
  }
  void TearDown() override {
    sphere->removeReference();
    world->removeReference();
  }
  // A body in the world; the world holds the only reference.
  hkpRigidBody* Body(hkVector4 at, hkpMotion::MotionType motion = hkpMotion::MOTION_SPHERE_INERTIA, u32 filter = 0,
                     const hkpShape* shape = nullptr) {
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape ? shape : sphere;
    ci.m_position = at;
    ci.m_motionType = motion;
    ci.m_collisionFilterInfo = filter;
    ci.m_angularDamping = 0.0f;
    auto* body = new hkpRigidBody(ci);
    world->addEntity(body);
    body->removeReference();
    return body;
  }
  void Steps(int n, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; ++i) world->stepDeltaTime(dt);
  }

  hkpWorld* world = nullptr;
  hkpSphereShape* sphere = nullptr;
};

TEST_F(PhysicsKit, AFreeBodyFallsUnderTheWorldsGravityAndAZeroStepChangesNothing) {
  hkpRigidBody* body = Body(V(0, 100, 0));
  world->stepDeltaTime(0.0f);
  world->stepDeltaTime(-1.0f);
  EXPECT_EQ(body->getPosition()(1), 100.0f);
  EXPECT_EQ(world->getCurrentTime(), 0.0f);
  Steps(60);
  EXPECT_NEAR(body->getLinearVelocity()(1), -9.8f, 1e-3f);
  // The integrator moves by the new velocity each step: 9.8 * (1 + ... + 60) / 3600.
  EXPECT_NEAR(body->getPosition()(1), 100.0f - 9.8f * 1830.0f / 3600.0f, 1e-3f);
  EXPECT_NEAR(world->getCurrentTime(), 1.0f, 1e-5f);
}

// Worlds are made while the game loads, in the frame that shows the loading
// screen: one must not fill megabytes of pools up front.
TEST_F(PhysicsKit, AWorldIsMadeSmall) {
  if (kSanitizedBuild)
    GTEST_SKIP() << "the sanitizers' allocator keeps no figures mallinfo2 reads: the bound cannot fail";
  // Nor does valgrind's, which stands in for the C library's under memcheck.
  const struct mallinfo2 bare = mallinfo2();
  std::vector<char>* block = new std::vector<char>(1 << 16, 1);
  const struct mallinfo2 held = mallinfo2();
  const bool counted = held.uordblks + held.hblkhd > bare.uordblks + bare.hblkhd;
  delete block;
  if (!counted) GTEST_SKIP() << "the allocator keeps no figures mallinfo2 reads: the bound cannot fail";
  const struct mallinfo2 before = mallinfo2();
  auto* other = new hkpWorld(hkpWorldCinfo());
  const struct mallinfo2 after = mallinfo2();
  other->removeReference();
  EXPECT_GT(after.uordblks + after.hblkhd, before.uordblks + before.hblkhd) << "the figures see the world";
  EXPECT_LT((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd), size_t(1) << 20);
}

// A scene past the pools' room (300 bodies on one floor, a contact manifold
// each) still collides.
TEST_F(PhysicsKit, AWorldCollidesPastItsPools) {
  auto* ground = new hkpSphereShape(1000.0f);
  Body(V(0, -1000, 0), hkpMotion::MOTION_FIXED, 0, ground);
  ground->removeReference();
  std::vector<hkpRigidBody*> bodies;
  for (int i = 0; i < 300; ++i) bodies.push_back(Body(V(float(i % 20) * 2 - 19, 0.6f, float(i / 20) * 2 - 15)));
  Steps(90);
  for (hkpRigidBody* b : bodies) {
    // On the ground's curve: within 0.4 of 0.5 above y = 0 at 25 m out.
    EXPECT_GT(b->getPosition()(1), 0.1f);
    EXPECT_LT(b->getPosition()(1), 0.7f);
  }
}

TEST_F(PhysicsKit, FixedBodiesStayAndKeyframedBodiesMoveByTheirVelocities) {
  hkpRigidBody* fixed = Body(V(5, 5, 5), hkpMotion::MOTION_FIXED);
  hkpRigidBody* keyed = Body(V(0, 10, 0), hkpMotion::MOTION_KEYFRAMED);
  keyed->setLinearVelocity(V(1, 0, 0));
  keyed->setAngularVelocity(V(0, 3.14159265f / 2.0f, 0));
  Steps(60);
  EXPECT_EQ(fixed->getPosition()(1), 5.0f);
  EXPECT_NEAR(keyed->getPosition()(0), 1.0f, 1e-3f);
  EXPECT_NEAR(keyed->getPosition()(1), 10.0f, 1e-5f);  // gravity does not move it
  EXPECT_NEAR(keyed->getLinearVelocity()(0), 1.0f, 1e-3f);
  // A quarter turn about y: (x, y, z, w) = (0, sin 45, 0, cos 45).
  EXPECT_NEAR(keyed->getRotation()(1), 0.70710678f, 1e-3f);
}

TEST_F(PhysicsKit, ACentreOfMassOffsetIsKeptApartFromTheBodysPosition) {
  hkpRigidBodyCinfo ci;
  ci.m_shape = sphere;
  ci.m_position = V(1, 2, 3);
  ci.m_rotation.set(0.0f, 0.70710678f, 0.0f, 0.70710678f);  // a quarter turn about y
  ci.m_centerOfMass = V(1, 0, 0);
  ci.m_motionType = hkpMotion::MOTION_KEYFRAMED;
  auto* body = new hkpRigidBody(ci);
  world->addEntity(body);
  body->removeReference();
  EXPECT_NEAR(body->getPosition()(0), 1.0f, 1e-5f);
  EXPECT_NEAR(body->getPosition()(2), 3.0f, 1e-5f);
  // x turned a quarter about y points along -z.
  EXPECT_NEAR(body->getCenterOfMassInWorld()(0), 1.0f, 1e-5f);
  EXPECT_NEAR(body->getCenterOfMassInWorld()(2), 2.0f, 1e-5f);
  body->setPosition(V(10, 0, 0));
  EXPECT_NEAR(body->getPosition()(0), 10.0f, 1e-5f);
  EXPECT_NEAR(body->getCenterOfMassInWorld()(2), -1.0f, 1e-5f);
  // A ray finds the shape around the origin, not around the centre of mass.
  hkpWorldRayCastInput ray;
  ray.m_from = V(10, 5, 0);
  ray.m_to = V(10, -5, 0);
  hkpWorldRayCastOutput out;
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_NEAR(out.m_hitFraction, 0.45f, 1e-3f);
}

TEST_F(PhysicsKit, AHardKeyFrameReachesItsPoseInOneStep) {
  hkpRigidBodyCinfo ci;
  ci.m_shape = sphere;
  ci.m_position = V(1, 0, 0);
  ci.m_centerOfMass = V(0, 0, 1);
  ci.m_motionType = hkpMotion::MOTION_KEYFRAMED;
  auto* body = new hkpRigidBody(ci);
  world->addEntity(body);
  body->removeReference();
  const hkQuaternion quarterAboutY(0.0f, 0.70710678f, 0.0f, 0.70710678f);
  hkpKeyFrameUtility::applyHardKeyFrame(V(2, 3, 0), quarterAboutY, 50.0f, body);
  world->stepDeltaTime(0.02f);
  EXPECT_NEAR(body->getPosition()(0), 2.0f, 1e-3f);
  EXPECT_NEAR(body->getPosition()(1), 3.0f, 1e-3f);
  EXPECT_NEAR(body->getPosition()(2), 0.0f, 1e-3f);
  EXPECT_NEAR(body->getRotation()(1), 0.70710678f, 1e-3f);
  EXPECT_NEAR(body->getRotation()(3), 0.70710678f, 1e-3f);

  hkpMassProperties mp;
  ASSERT_EQ(hkpInertiaTensorComputer::computeSphereVolumeMassProperties(0.5f, 10.0f, mp), HK_SUCCESS);
  EXPECT_FLOAT_EQ(mp.m_inertiaTensor.m_col[1](1), 1.0f);  // 2/5 m r^2
  EXPECT_NEAR(mp.m_volume, 0.5235988f, 1e-5f);
}

// Holds its body up with a force each step, as the game's anti-gravity does.
class HoldUp : public hkpUnaryAction {
 public:
  using hkpUnaryAction::hkpUnaryAction;
  void applyAction(const hkStepInfo& step) override {
    ++calls;
    m_body->applyForce(step.m_deltaTime, V(0, 9.8f * m_body->getMass(), 0));
  }
  hkpAction* clone() const override { return nullptr; }
  int calls = 0;
};

TEST_F(PhysicsKit, AnActionsForceActsInTheStepItIsAppliedIn) {
  hkpRigidBody* body = Body(V(0, 10, 0));
  body->setMass(3.0f);
  auto* action = new HoldUp(body);
  world->addAction(action);
  Steps(30);
  EXPECT_EQ(action->calls, 30);
  EXPECT_NEAR(body->getLinearVelocity()(1), 0.0f, 1e-4f);
  EXPECT_NEAR(body->getPosition()(1), 10.0f, 1e-4f);
  world->removeAction(action);
  action->removeReference();
  Steps(1);
  EXPECT_LT(body->getLinearVelocity()(1), -0.1f);
}

TEST_F(PhysicsKit, TheFilterDecidesWhichBodiesTouch) {
  auto* filter = new MaskFilter;
  filter->masks[1] = 0x01;  // layer 1 meets only layer 0
  filter->masks[2] = 0x01;
  world->setCollisionFilter(filter);
  filter->removeReference();
  hkpBoxShape* floorShape = new hkpBoxShape(V(10, 0.5f, 10), 0.0f);
  Body(V(0, 0, 0), hkpMotion::MOTION_FIXED, 1, floorShape);
  hkpRigidBody* kept = Body(V(-2, 2, 0), hkpMotion::MOTION_SPHERE_INERTIA, 0);
  hkpRigidBody* through = Body(V(2, 2, 0), hkpMotion::MOTION_SPHERE_INERTIA, 2);
  floorShape->removeReference();
  Steps(120);
  EXPECT_NEAR(kept->getPosition()(1), 1.0f, 0.1f);
  EXPECT_LT(through->getPosition()(1), -5.0f);
}

TEST_F(PhysicsKit, RaysAreFilteredSeeShapePhantomsAndComeNearestFirst) {
  auto* filter = new MaskFilter;
  filter->masks[3] = 0x03;  // rays of layer 3 see layers 0 and 1
  world->setCollisionFilter(filter);
  filter->removeReference();
  hkpRigidBody* near = Body(V(0, 0, 2), hkpMotion::MOTION_FIXED, 2);
  hkpRigidBody* far = Body(V(0, 0, 6), hkpMotion::MOTION_FIXED, 1);
  auto* phantom = new hkpSimpleShapePhantom(sphere, V(0, 0, 4), hkQuaternion(), 0);
  world->addPhantom(phantom);
  auto* aabbPhantom = new hkpAabbPhantom({V(-1, -1, 1), V(1, 1, 2)}, 0);
  world->addPhantom(aabbPhantom);

  hkpWorldRayCastInput ray;
  ray.m_from = V(0, 0, 0);
  ray.m_to = V(0, 0, 10);
  ray.m_filterInfo = 3;
  hkpWorldRayCastOutput out;
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(out.m_rootCollidable->getType(), HK_COLLIDABLE_PHANTOM);  // the layer-2 body is filtered out
  EXPECT_NEAR(out.m_hitFraction, 0.35f, 1e-3f);
  EXPECT_NEAR(out.m_normal(2), -1.0f, 1e-3f);

  struct All : hkpRayHitCollector {
    std::vector<const hkpWorldObject*> hits;
    void addRayHit(const hkpCdBody& b, const hkpShapeRayCastCollectorOutput&) override {
      hits.push_back(b.getRootCollidable()->getOwner());
    }
  } all;
  ray.m_filterInfo = 0;
  world->castRay(ray, all);
  EXPECT_EQ(all.hits, (std::vector<const hkpWorldObject*>{near, phantom, far}));
  all.hits.clear();
  all.m_earlyOutHitFraction = 0.3f;
  world->castRay(ray, all);
  EXPECT_EQ(all.hits, (std::vector<const hkpWorldObject*>{near}));

  // The box phantom has no shape for rays but knows what overlaps it.
  ASSERT_EQ(aabbPhantom->getOverlappingCollidables().size(), 1u);
  EXPECT_EQ(aabbPhantom->getOverlappingCollidables()[0]->getOwner(), near);
  aabbPhantom->setAabb({V(-1, -1, 3), V(1, 1, 7)});
  ASSERT_EQ(aabbPhantom->getOverlappingCollidables().size(), 1u);  // phantoms do not see each other
  EXPECT_EQ(aabbPhantom->getOverlappingCollidables()[0]->getOwner(), far);
  world->removePhantom(aabbPhantom);
  world->removePhantom(phantom);
  aabbPhantom->removeReference();
  phantom->removeReference();
}

// A sphere swept along a ray touches what passes within its radius of the
// line, where it first touches, and meets only what the ray's filter lets
// the ray meet; what it starts in it leaves, as a ray leaves a body it starts
// in, and what it starts against it meets there only as it moves in. Radius 0
// is the ray.
TEST_F(PhysicsKit, ASweptSphereTouchesWhatPassesWithinItsRadius) {
  auto* filter = new MaskFilter;
  filter->masks[3] = 0x03;  // rays of layer 3 see layers 0 and 1
  world->setCollisionFilter(filter);
  filter->removeReference();
  // A board across z = 5 (x and y within 1), and on the way to it one the
  // filter hides.
  hkpBoxShape* board = new hkpBoxShape(V(1, 1, 0.1f), 0.0f);
  Body(V(0, 0, 5), hkpMotion::MOTION_FIXED, 1, board);
  Body(V(0, 0, 2), hkpMotion::MOTION_FIXED, 2, board);
  board->removeReference();
  const struct {
    const char* what;
    float x, radius;
    bool hits;
    float fraction;  // of the way from z = 0 to z = 10
    float nx, nz;
    float from = 0.0f;  // z
    float to = 10.0f;
  } cases[] = {
      {"the middle of the face", 0.0f, 0.25f, true, 0.465f, 0.0f, -1.0f},
      {"beside the edge, within the radius", 1.2f, 0.25f, true, 0.475f, 0.8f, -0.6f},
      {"beside the edge, past the radius", 1.3f, 0.25f, false, 0, 0, 0},
      {"the ray at the middle", 0.0f, 0.0f, true, 0.49f, 0.0f, -1.0f},
      {"the ray beside the edge", 1.2f, 0.0f, false, 0, 0, 0},
      {"from inside the board", 0.0f, 0.25f, false, 0, 0, 0, 5.0f},
      {"from touching the board", 0.0f, 0.25f, true, 0.0f, 0.0f, -1.0f, 4.65f},
      {"from half a millimetre short of it", 0.0f, 0.25f, true, 0.0f, 0.0f, -1.0f, 4.6495f},
      {"from a centimetre into it", 0.0f, 0.25f, false, 0, 0, 0, 4.66f},
      {"from touching it, leaving", 0.0f, 0.25f, false, 0, 0, 0, 4.65f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hkpWorldRayCastInput ray;
    ray.m_from = V(c.x, 0, c.from);
    ray.m_to = V(c.x, 0, c.to);
    ray.m_filterInfo = 3;
    hkpWorldRayCastOutput out;
    world->castSphere(ray, c.radius, out);
    ASSERT_EQ(out.hasHit(), c.hits);
    if (!c.hits) continue;
    EXPECT_NEAR(out.m_hitFraction, c.fraction, 1e-3f);
    EXPECT_NEAR(out.m_normal(0), c.nx, 1e-2f);
    EXPECT_NEAR(out.m_normal(2), c.nz, 1e-2f);
  }
}

// A path swept in steps, each from where the last ended, meets a board
// where one sweep of the whole path does, wherever a step ends: at the
// touch, or short of it by less than the millimetre within which a sweep
// counts a touch. The board is a hull of its corners with a rounded rim, as
// the range's; the paths cross a face's middle and its diagonal, the
// diagonal by a vertex, clip an edge and a corner, graze an edge and pass it.
TEST_F(PhysicsKit, APathSweptInStepsMeetsABoardWhereverAStepEnds) {
  hkVector4 corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = V(i & 1 ? 0.6f : -0.6f, i & 2 ? 0.6f : -0.6f, i & 4 ? 0.1f : -0.1f);
  auto* hull = new hkpConvexVerticesShape(corners, 8, 0.02f);
  Body(V(3, 1.5f, 10), hkpMotion::MOTION_FIXED, 0, hull);
  hull->removeReference();
  constexpr float kRadius = 0.15f;
  // The ball reaches 0.77 from the board's middle across: its radius past the
  // rim's.
  const struct {
    const char* what;
    float x, y;  // where the path crosses the board's plane, from its middle
    bool meets;
  } cases[] = {
      {"the face's middle", 0.0f, 0.0f, true},
      {"the face's diagonal", 0.3f, 0.3f, true},
      {"the diagonal by the corner", 0.58f, 0.58f, true},
      {"an edge, clipped", 0.72f, 0.1f, true},
      {"the corner, clipped", 0.68f, 0.68f, true},
      {"an edge, grazed", 0.77f, -0.2f, true},
      {"an edge, passed", 0.773f, -0.2f, false},
  };
  auto sweep = [&](const float* from, const float* to) {
    hkpWorldRayCastInput ray;
    ray.m_from = V(from[0], from[1], from[2]);
    ray.m_to = V(to[0], to[1], to[2]);
    hkpWorldRayCastOutput out;
    world->castSphere(ray, kRadius, out);
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Slanted, as a shot flies (outward by half a millimetre across the
    // board's thickness): from the launcher's side of the board to past it.
    const float from[3] = {3 + c.x - 0.05f, 1.5f + c.y + 0.3f, 0.0f};
    const float to[3] = {3 + c.x + 0.0025f, 1.5f + c.y - 0.015f, 10.5f};
    const float length = std::sqrt(0.0525f * 0.0525f + 0.315f * 0.315f + 10.5f * 10.5f);
    const hkpWorldRayCastOutput whole = sweep(from, to);
    ASSERT_EQ(whole.hasHit(), c.meets);
    if (!c.meets) continue;
    ASSERT_GT(whole.m_hitFraction, 0.5f);
    for (float shortBy : {0.0f, 0.0003f, 0.0008f}) {
      SCOPED_TRACE(testing::Message() << "a step ends " << shortBy << " m short of the touch");
      const float at = whole.m_hitFraction - shortBy / length;
      float joint[3];
      for (int i = 0; i < 3; ++i) joint[i] = from[i] + (to[i] - from[i]) * at;
      const hkpWorldRayCastOutput first = sweep(from, joint), second = sweep(joint, to);
      if (!first.hasHit() && !second.hasHit()) {
        ADD_FAILURE() << "neither step meets the board";
        continue;
      }
      const hkpWorldRayCastOutput& hit = first.hasHit() ? first : second;
      const float met = first.hasHit() ? at * first.m_hitFraction : at + (1 - at) * second.m_hitFraction;
      EXPECT_NEAR(met * length, whole.m_hitFraction * length, 0.0015f);
      EXPECT_NEAR(hit.m_normal(0), whole.m_normal(0), 0.05f);
      EXPECT_NEAR(hit.m_normal(2), whole.m_normal(2), 0.05f);
    }
  }
}

// A fast body is swept along each step and stops where it first touches
// something: it touches a board whose edge its path passes within its radius
// of, however its steps fall, and the touch is heard with the speed the two
// closed at along the normal, not what was left of it after a solver had
// slowed the body to meet the board.
TEST_F(PhysicsKit, AFastBodyTouchesWhatItsPathPassesWithinItsRadiusAtTheSpeedItClosedAt) {
  struct Touch : hkpCollisionListener {
    int added = 0;
    hkReal speed = 0.0f;
    void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
      if (!added++) speed = e.m_projectedVelocity;
    }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
    void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}
  };
  world->setGravity(V(0, 0, 0));
  hkpBoxShape* boardShape = new hkpBoxShape(V(0.6f, 0.6f, 0.1f), 0.0f);
  hkpRigidBody* board = Body(V(0, 0, 10), hkpMotion::MOTION_FIXED, 0, boardShape);
  boardShape->removeReference();
  Touch touch;
  board->addCollisionListener(&touch);
  auto* ball = new hkpSphereShape(0.15f);
  // Head on, and 0.13 past the edge at 30 m/s: where the ball meets the edge
  // the normal leans 0.13 / 0.15 sideways, and the closing speed is the rest.
  const struct {
    float x;
    bool touches;
    float speed;
  } cases[] = {
      {0.0f, true, 30.0f}, {0.73f, true, 30.0f * 0.498888f}, {-0.73f, true, 30.0f * 0.498888f}, {0.8f, false, 0}};
  for (const auto& c : cases) {
    // Starts a fraction of a step apart, so that the steps end anywhere near
    // the board.
    for (float start : {0.0f, 0.13f, 0.26f, 0.39f}) {
      SCOPED_TRACE(testing::Message() << "x " << c.x << ", from z " << start);
      touch = {};
      hkpRigidBodyCinfo ci;
      ci.m_shape = ball;
      ci.m_position = V(c.x, 0, start);
      ci.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
      ci.m_qualityType = HK_COLLIDABLE_QUALITY_BULLET;
      ci.m_linearVelocity = V(0, 0, 30);
      auto* shot = new hkpRigidBody(ci);
      world->addEntity(shot);
      Steps(30);
      EXPECT_EQ(touch.added > 0, c.touches);
      if (c.touches) {
        EXPECT_NEAR(touch.speed, -c.speed, 0.3f);
      }
      world->removeEntity(shot);
      shot->removeReference();
    }
  }
  ball->removeReference();
  board->removeCollisionListener(&touch);
}

TEST_F(PhysicsKit, APropertyIsFoundRemovedAndZeroWhenAbsent) {
  hkpRigidBody* body = Body(V(0, 0, 0));
  hkSimplePropertyValue v;
  v.setInt(u64(s64(-5)));
  body->addProperty(0x10, v);
  v.setPtr(world);
  body->addProperty(0x20, v);
  EXPECT_EQ(s64(body->getProperty(0x10).getInt()), -5);
  EXPECT_EQ(body->getProperty(0x20).getPtr(), world);
  EXPECT_TRUE(body->hasProperty(0x20));
  EXPECT_EQ(s64(body->removeProperty(0x10).getInt()), -5);
  EXPECT_FALSE(body->hasProperty(0x10));
  EXPECT_EQ(body->getProperty(0x10).getInt(), 0u);
  EXPECT_EQ(body->removeProperty(0x30).getInt(), 0u);
}

TEST_F(PhysicsKit, TheWorldHoldsAReferenceAndRefusesAnObjectTwice) {
  auto* body = new hkpRigidBody([&] {
    hkpRigidBodyCinfo ci;
    ci.m_shape = sphere;
    return ci;
  }());
  EXPECT_EQ(world->addEntity(body), body);
  EXPECT_EQ(body->getReferenceCount(), 2);
  EXPECT_EQ(world->addEntity(body), nullptr);
  EXPECT_EQ(world->removeEntity(body), HK_SUCCESS);
  EXPECT_EQ(world->removeEntity(body), HK_FAILURE);
  EXPECT_EQ(body->getReferenceCount(), 1);
  body->removeReference();
}

// Records what a body's contact listener hears.
struct Heard : hkpCollisionListener {
  std::vector<std::string> log;
  std::vector<hkReal> speeds;
  void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
    log.push_back("add " + Names(e.m_bodyA.getRootCollidable()->getOwner(), e.m_bodyB.getRootCollidable()->getOwner()));
    speeds.push_back(e.m_projectedVelocity);
  }
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& e) override {
    log.push_back("confirm " + Names(e.m_collidableA->getOwner(), e.m_collidableB->getOwner()));
  }
  void contactPointRemovedCallback(hkpContactPointRemovedEvent& e) override {
    log.push_back("remove " + Names(e.m_entityA, e.m_entityB));
  }
  static std::string Names(const hkpWorldObject* a, const hkpWorldObject* b) {
    return std::to_string(a->getProperty(1).getInt()) + "-" + std::to_string(b->getProperty(1).getInt());
  }
};

TEST_F(PhysicsKit, ContactListenersHearPointsMadeAndLostInIdentifierOrder) {
  hkpBoxShape* floorShape = new hkpBoxShape(V(10, 0.5f, 10), 0.0f);
  hkpRigidBody* floor = Body(V(0, 0, 0), hkpMotion::MOTION_FIXED, 0, floorShape);
  floorShape->removeReference();
  hkpRigidBody* right = Body(V(3, 2, 0));
  hkpRigidBody* left = Body(V(-3, 2, 0));
  int name = 1;
  for (hkpRigidBody* b : {floor, right, left}) {
    hkSimplePropertyValue v;
    v.setInt(u64(name++));
    b->addProperty(1, v);
  }
  Heard onFloor, onLeft;
  floor->addCollisionListener(&onFloor);
  left->addCollisionListener(&onLeft);
  left->addCollisionListener(&onLeft);  // once only
  std::vector<std::string> firstHeard;
  for (int i = 0; i < 60 && firstHeard.empty(); ++i) {
    Steps(1);
    firstHeard = onFloor.log;
  }
  // Both balls land in the same step: reported by body identifiers, each
  // point added then confirmed.
  ASSERT_EQ(firstHeard.size(), 4u);
  EXPECT_EQ(firstHeard, (std::vector<std::string>{"add 1-2", "confirm 1-2", "add 1-3", "confirm 1-3"}));
  EXPECT_EQ(onLeft.log, (std::vector<std::string>{"add 1-3", "confirm 1-3"}));
  EXPECT_LT(onFloor.speeds[0], -4.0f);  // they were closing
  Steps(120);                           // at rest
  onFloor.log.clear();
  onLeft.log.clear();
  left->setLinearVelocity(V(0, 20, 0));
  Steps(10);
  EXPECT_EQ(onLeft.log, (std::vector<std::string>{"remove 1-3"}));
  EXPECT_EQ(onFloor.log, (std::vector<std::string>{"remove 1-3"}));
  floor->removeCollisionListener(&onFloor);
  left->removeCollisionListener(&onLeft);
}

// Counts the process reports of one step.
struct Processed : hkpCollisionListener {
  int count = 0;
  void contactPointAddedCallback(hkpContactPointAddedEvent&) override {}
  void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}
  void contactProcessCallback(hkpContactProcessEvent&) override { ++count; }
};

TEST_F(PhysicsKit, AProcessDelayOfZeroReportsEveryStepThatABodyTouchesSomething) {
  hkpBoxShape* floorShape = new hkpBoxShape(V(10, 0.5f, 10), 0.0f);
  Body(V(0, 0, 0), hkpMotion::MOTION_FIXED, 0, floorShape);
  floorShape->removeReference();
  hkpRigidBody* resting = Body(V(-3, 1, 0));
  hkpRigidBody* bouncing = Body(V(3, 1, 0));
  hkpRigidBody* silent = Body(V(0, 1, 5));
  Processed onResting, onBouncing, onSilent;
  resting->addCollisionListener(&onResting);
  bouncing->addCollisionListener(&onBouncing);
  silent->addCollisionListener(&onSilent);
  resting->setProcessContactCallbackDelay(0);
  bouncing->setProcessContactCallbackDelay(0);
  EXPECT_EQ(silent->getProcessContactCallbackDelay(), 0xFFFF) << "reports none unless asked";
  Steps(60);  // all three at rest on the floor

  int before = onResting.count;
  Steps(10);
  EXPECT_GE(onResting.count - before, 10) << "at least one point every step";
  EXPECT_EQ(onSilent.count, 0);

  bouncing->setLinearVelocity(V(0, 8, 0));
  Steps(5);  // off the floor
  before = onBouncing.count;
  Steps(20);  // in the air
  EXPECT_EQ(onBouncing.count, before) << "nothing touched, nothing reported";
  for (int i = 0; i < 120 && onBouncing.count == before; ++i) Steps(1);
  EXPECT_GT(onBouncing.count, before) << "reported again once down";

  resting->removeCollisionListener(&onResting);
  bouncing->removeCollisionListener(&onBouncing);
  silent->removeCollisionListener(&onSilent);
}

// ---- The stand-alone broad phase ---------------------------------------------------------

hkAabb Box(float x, float half = 1.0f) { return {V(x - half, -half, -half), V(x + half, half, half)}; }

std::vector<std::pair<u32, u32>> Ids(const std::vector<hkpBroadPhaseHandlePair>& pairs) {
  std::vector<std::pair<u32, u32>> out;
  for (const auto& p : pairs) out.emplace_back(p.m_a->m_id, p.m_b->m_id);
  return out;
}

TEST(PhysicsKitBroadPhase, ReportsPairsMadeAndLostInIdentifierOrder) {
  auto* bp = new hkpBroadPhase;
  hkpBroadPhaseHandle h[4];
  std::vector<hkpBroadPhaseHandlePair> made, lost;
  bp->addObject(&h[2], Box(0), made);
  bp->addObject(&h[0], Box(10), made);
  EXPECT_TRUE(made.empty());
  bp->addObject(&h[1], Box(2), made);  // touches h[2] only: touching boxes overlap
  EXPECT_EQ(Ids(made), (std::vector<std::pair<u32, u32>>{{h[1].m_id, h[2].m_id}}));
  made.clear();
  bp->addObject(&h[3], Box(5, 6), made);  // over all three
  EXPECT_EQ(Ids(made),
            (std::vector<std::pair<u32, u32>>{{h[0].m_id, h[3].m_id}, {h[1].m_id, h[3].m_id}, {h[2].m_id, h[3].m_id}}));
  made.clear();

  // Both of a pair moving apart is one lost pair; a handle not in is skipped.
  hkpBroadPhaseHandle outside;
  hkpBroadPhaseHandle* moving[] = {&h[1], &h[2], &outside};
  const hkAabb to[] = {Box(-50), Box(50), Box(0)};
  bp->updateAabbs(moving, to, 3, made, lost);
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(Ids(lost),
            (std::vector<std::pair<u32, u32>>{{h[1].m_id, h[2].m_id}, {h[1].m_id, h[3].m_id}, {h[2].m_id, h[3].m_id}}));
  lost.clear();
  bp->removeObject(&h[3], lost);
  EXPECT_EQ(Ids(lost), (std::vector<std::pair<u32, u32>>{{h[0].m_id, h[3].m_id}}));
  lost.clear();
  bp->removeObject(&h[3], lost);
  EXPECT_TRUE(lost.empty());
  EXPECT_EQ(bp->getNumObjects(), 3);
  bp->removeReference();
}

}  // namespace

}  // namespace physics_kit_test

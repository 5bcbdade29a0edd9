// Phantom overlap listeners and bounding-volume shapes: what enters and
// leaves, in which order, and what removing objects from the world reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/physics/hkpBvShape.h"
#include "sdk/physics/hkpWorld.h"
#include "tests/fixtures/KitVector.h"

namespace physics_overlap_test {

namespace {

std::vector<std::string> gEvents;

std::string Name(const hkpCollidable* c) { return std::to_string(c->getOwner()->getProperty(1).getInt()); }

class Recorder : public hkpPhantomOverlapListener {
 public:
  bool reject = false;
  void collidableAddedCallback(const hkpCollidableAddedEvent& e) override {
    gEvents.push_back("+" + Name(e.m_collidable));
    if (reject) e.m_collidableAccept = HK_COLLIDABLE_REJECT;
  }
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& e) override {
    gEvents.push_back(std::string(e.m_collidableWasAdded ? "-" : "~") + Name(e.m_collidable));
  }
};

class Callback : public hkpPhantomCallbackShape {
 public:
  void phantomEnterEvent(const hkpCollidable* own, const hkpCollidable* other, const hkpCollisionInput&) override {
    gEvents.push_back("in" + Name(other) + "@" + Name(own));
  }
  void phantomLeaveEvent(const hkpCollidable* own, const hkpCollidable* other) override {
    gEvents.push_back("out" + Name(other) + "@" + Name(own));
  }
};

// Layer 1 never meets layer 2.
class TwoLayers : public hkpCollisionFilter {
 public:
  static bool Meet(u32 a, u32 b) { return !((a == 1 && b == 2) || (a == 2 && b == 1)); }
  bool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
    return Meet(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
  }
  bool isCollisionEnabled(const hkpCollidable&, const hkpCollidable&, const hkpShape&, u32) const override {
    return true;
  }
  bool isCollisionEnabled(const hkpShapeRayCastInput&, const hkpShape&, u32) const override { return true; }
  bool isCollisionEnabled(const hkpWorldRayCastInput&, const hkpCollidable&) const override { return true; }
};

class PhysicsOverlap : public testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    hkpWorldCinfo info;
    info.m_gravity.set(0.0f, 0.0f, 0.0f);
    info.m_broadPhaseBorderBehaviour = BROADPHASE_BORDER_DO_NOTHING;
    world = new hkpWorld(info);
    auto* filter = new TwoLayers;
    world->setCollisionFilter(filter);
    filter->removeReference();
    ball = new hkpSphereShape(0.5f);
  }
  void TearDown() override {
    ball->removeReference();
    world->removeReference();
  }
  // A keyframed ball named n, in the world, which holds the only reference.
  hkpRigidBody* Ball(int n, hkVector4 at, u32 layer = 0, hkpMotion::MotionType motion = hkpMotion::MOTION_KEYFRAMED) {
    hkpRigidBodyCinfo ci;
    ci.m_shape = ball;
    ci.m_position = at;
    ci.m_motionType = motion;
    ci.m_collisionFilterInfo = layer;
    auto* body = new hkpRigidBody(ci);
    hkSimplePropertyValue name;
    name.setInt(u64(n));
    body->addProperty(1, name);
    world->addEntity(body);
    body->removeReference();
    return body;
  }
  // In the world, which holds the only reference: a test takes it out before
  // its listener goes.
  hkpAabbPhantom* Phantom(hkVector4 lo, hkVector4 hi, Recorder* listener) {
    auto* p = new hkpAabbPhantom({lo, hi}, 1);
    p->addPhantomOverlapListener(listener);
    world->addPhantom(p);
    p->removeReference();
    return p;
  }
  std::string Events() {
    std::string s;
    for (const std::string& e : gEvents) s += e + " ";
    gEvents.clear();
    return s;
  }

  hkpWorld* world;
  hkpShape* ball;
};

TEST_F(PhysicsOverlap, APhantomReportsWhatComesAndGoesByIdentifierAndEverythingWhenRemoved) {
  Recorder listener;
  hkpRigidBody* a = Ball(1, V(0, 0, 0));
  Ball(2, V(1, 0, 0));
  Ball(3, V(20, 0, 0));
  Ball(4, V(0.5f, 0, 0), 2);  // the filter keeps it out
  hkpAabbPhantom* p = Phantom(V(-2, -2, -2), V(2, 2, 2), &listener);
  EXPECT_EQ(Events(), "+1 +2 ");
  EXPECT_EQ(p->getOverlappingCollidables().size(), 2u);

  // Box moved: the lost one goes before the new one comes.
  p->setAabb({V(0.6f, -2, -2), V(30, 2, 2)});
  EXPECT_EQ(Events(), "-1 +3 ");

  // A body moved out during a step leaves; a body taken out of the world is
  // reported while it still exists.
  a->setPosition(V(1.0f, 0, 0));
  world->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(Events(), "+1 ");
  world->removeEntity(a);
  EXPECT_EQ(Events(), "-1 ");

  p->addReference();
  world->removePhantom(p);
  EXPECT_EQ(Events(), "-2 -3 ");
  EXPECT_TRUE(p->getOverlappingCollidables().empty());
  p->removeReference();
}

TEST_F(PhysicsOverlap, ARejectedObjectIsNotListedAndLeavesAsNotAdded) {
  Recorder listener;
  listener.reject = true;
  hkpRigidBody* a = Ball(1, V(0, 0, 0));
  hkpAabbPhantom* p = Phantom(V(-2, -2, -2), V(2, 2, 2), &listener);
  EXPECT_EQ(Events(), "+1 ");
  EXPECT_TRUE(p->getOverlappingCollidables().empty());
  world->removeEntity(a);
  EXPECT_EQ(Events(), "~1 ");
  world->removePhantom(p);
}

// A listener that takes a body out of the world while it hears of another:
// the nested report finishes the story, nothing is told twice and nothing is
// told of a body that is gone.
TEST_F(PhysicsOverlap, AListenerThatChangesTheWorldGetsAConsistentStory) {
  struct Remover : Recorder {
    hkpWorld* world = nullptr;
    hkpRigidBody* victim = nullptr;
    void collidableAddedCallback(const hkpCollidableAddedEvent& e) override {
      Recorder::collidableAddedCallback(e);
      if (hkpRigidBody* v = victim) {
        victim = nullptr;
        world->removeEntity(v);
      }
    }
  } listener;
  Ball(1, V(0, 0, 0));
  listener.world = world;
  listener.victim = Ball(2, V(1, 0, 0));
  hkpAabbPhantom* p = Phantom(V(-2, -2, -2), V(2, 2, 2), &listener);
  EXPECT_EQ(Events(), "+1 ");
  EXPECT_EQ(p->getOverlappingCollidables().size(), 1u);
  world->removePhantom(p);
}

TEST_F(PhysicsOverlap, ABoundingVolumeReportsEntitiesInsideItsShapeButTouchesAndHitsNothing) {
  auto* sphere = new hkpSphereShape(2.0f);
  auto* callback = new Callback;
  auto* bv = new hkpBvShape(sphere, callback);
  sphere->removeReference();
  callback->removeReference();
  EXPECT_EQ(bv->getPhantomCallbackShape(), callback);

  hkpRigidBody* one = Ball(1, V(0, 0, 0), 0, hkpMotion::MOTION_SPHERE_INERTIA);
  Ball(2, V(1.9f, 1.9f, 0));  // inside the volume's box, not its sphere
  hkpRigidBody* three = Ball(3, V(0, 5, 0));
  Ball(4, V(-1, 0, 0), 0, hkpMotion::MOTION_FIXED);
  Ball(5, V(1, 0, 0), 1);  // the filter keeps it out
  hkpRigidBodyCinfo ci;
  ci.m_shape = bv;
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  ci.m_collisionFilterInfo = 2;
  auto* volume = new hkpRigidBody(ci);
  hkSimplePropertyValue name;
  name.setInt(7);
  volume->addProperty(1, name);
  bv->removeReference();
  world->addEntity(volume);
  volume->removeReference();
  EXPECT_EQ(Events(), "");
  world->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(Events(), "in1@7 ");

  three->setPosition(V(0, 1, 0));
  world->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(Events(), "in3@7 ");
  // The dynamic ball inside was not pushed out.
  EXPECT_FLOAT_EQ(one->getPosition()(0), 0.0f);
  EXPECT_FLOAT_EQ(one->getPosition()(1), 0.0f);

  hkpWorldRayCastInput ray;
  ray.m_from = V(0, 10, 0.9f);
  ray.m_to = V(0, -10, 0.9f);
  hkpWorldRayCastOutput hit;
  world->castRay(ray, hit);
  EXPECT_FALSE(hit.hasHit());

  world->removeEntity(three);
  EXPECT_EQ(Events(), "out3@7 ");
  world->removeEntity(volume);
  EXPECT_EQ(Events(), "out1@7 ");
}

}  // namespace

namespace {

struct Point {
  std::string name;
  float distance;
  bool ownIsA;
};

class Points : public hkpCdPointCollector {
 public:
  explicit Points(const hkpWorldObject* own) : own_(own) {}
  void addCdPoint(const hkpCdPoint& p) override {
    seen.push_back({Name(p.m_cdBodyB.getRootCollidable()), p.m_contact.getDistance(),
                    p.m_cdBodyA.getRootCollidable()->getOwner() == own_});
  }
  std::vector<Point> seen;

 private:
  const hkpWorldObject* own_;
};

}  // namespace

TEST_F(PhysicsOverlap, AShapePhantomGivesOneClosestPointPerObjectItTouchesWithinTheTolerance) {
  world->stepDeltaTime(1.0f / 60);
  // The sphere of radius 2 at the origin; balls of radius 0.5.
  Ball(5, V(2.52f, 0, 0));    // 0.02 apart: within the tolerance
  Ball(4, V(0, 0, 0));        // inside
  Ball(6, V(0, 2.7f, 0));     // 0.2 apart
  Ball(7, V(0, 0, 1.0f), 2);  // the filter keeps it out
  hkVector4 half = V(1, 1, 1);
  auto* boxShape = new hkpBoxShape(half, 0.0f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = boxShape;
  ci.m_position = V(0, -2.5f, 0);  // its face overlaps by 0.5
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  auto* box = new hkpRigidBody(ci);
  hkSimplePropertyValue name;
  name.setInt(8);
  box->addProperty(1, name);
  world->addEntity(box);
  box->removeReference();
  boxShape->removeReference();
  auto* other = new hkpAabbPhantom({V(-1, -1, -1), V(1, 1, 1)}, 0);  // phantoms never touch phantoms
  world->addPhantom(other);

  auto* sphere = new hkpSphereShape(2.0f);
  auto* phantom = new hkpSimpleShapePhantom(sphere, V(0, 0, 0), hkQuaternion::getIdentity(), 1);
  Points outside(phantom);
  phantom->getClosestPoints(outside);
  EXPECT_TRUE(outside.seen.empty()) << "out of a world";

  world->addPhantom(phantom);
  Points points(phantom);
  points.reset();
  phantom->getClosestPoints(points);
  ASSERT_EQ(points.seen.size(), 3u);
  // By identifier, which is creation order: 5, 4, then the box.
  EXPECT_EQ(points.seen[0].name, "5");
  EXPECT_NEAR(points.seen[0].distance, 0.02f, 0.01f);
  EXPECT_EQ(points.seen[1].name, "4");
  EXPECT_LT(points.seen[1].distance, -1.0f);
  EXPECT_EQ(points.seen[2].name, "8");
  EXPECT_NEAR(points.seen[2].distance, -0.5f, 0.02f);
  for (const Point& p : points.seen) EXPECT_TRUE(p.ownIsA) << p.name;

  // A wider tolerance reaches the ball 0.2 away; the early-out distance
  // drops what is farther.
  hkpCollisionInput wide;
  wide.m_tolerance = 0.3f;
  Points more(phantom);
  phantom->getClosestPoints(more, &wide);
  EXPECT_EQ(more.seen.size(), 4u);
  Points near(phantom);
  near.m_earlyOutDistance = 0.0f;
  phantom->getClosestPoints(near, &wide);
  EXPECT_EQ(near.seen.size(), 2u);
  world->removePhantom(phantom);
  phantom->removeReference();
  sphere->removeReference();
  world->removePhantom(other);
  other->removeReference();
}

// A shape phantom over a bounding volume finds what its volume penetrates,
// once each and by identifier; it never finds a phantom, another volume, what
// the filter keeps out or what lies in its box but outside its sphere.
TEST_F(PhysicsOverlap, APenetrationQueryCollectsEachPenetratedBodyOnceByIdentifier) {
  struct Pairs : hkpCdBodyPairCollector {
    std::string seen;
    int stopAfter = 99;
    void addCdBodyPair(const hkpCdBody& a, const hkpCdBody& b) override {
      seen += Name(b.getRootCollidable()) + "@" + Name(a.getRootCollidable()) + " ";
      if (--stopAfter == 0) m_earlyOut = true;
    }
  };
  auto* sphere = new hkpSphereShape(2.0f);
  auto* callback = new Callback;
  auto* bv = new hkpBvShape(sphere, callback);
  sphere->removeReference();
  callback->removeReference();
  Ball(3, V(1, 0, 0), 0, hkpMotion::MOTION_SPHERE_INERTIA);
  Ball(1, V(0, 0, 0), 0, hkpMotion::MOTION_FIXED);
  Ball(2, V(1.9f, 1.9f, 0));  // in the box, not the sphere
  Ball(4, V(-1, 0, 0), 2);    // the filter keeps it out
  Ball(5, V(0, 2.4f, 0));     // its surface reaches into the sphere
  Ball(6, V(0, 9, 0));
  Recorder listener;
  hkpAabbPhantom* box = Phantom(V(-1, -1, -1), V(1, 1, 1), &listener);  // phantoms never meet
  hkpRigidBodyCinfo ci;
  auto* otherBv = new hkpBvShape(sphere, callback);
  ci.m_shape = otherBv;
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  auto* volume = new hkpRigidBody(ci);
  otherBv->removeReference();
  world->addEntity(volume);
  volume->removeReference();

  auto* phantom = new hkpSimpleShapePhantom(bv, V(0, 0, 0), hkQuaternion(), 1);
  bv->removeReference();
  hkSimplePropertyValue name;
  name.setInt(9);
  phantom->addProperty(1, name);
  Pairs pairs;
  phantom->getPenetrations(pairs);
  EXPECT_EQ(pairs.seen, "");  // out of a world
  world->addPhantom(phantom);
  gEvents.clear();
  phantom->getPenetrations(pairs);
  EXPECT_EQ(pairs.seen, "3@9 1@9 5@9 ");  // the order they were made in

  Pairs first;
  first.stopAfter = 1;
  phantom->getPenetrations(first);
  EXPECT_EQ(first.seen, "3@9 ");
  world->removePhantom(phantom);
  world->removePhantom(box);
  phantom->removeReference();
}

}  // namespace physics_overlap_test

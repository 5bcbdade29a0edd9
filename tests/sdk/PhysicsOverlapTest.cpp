// Phantom overlap listeners and bounding-volume shapes: what enters and
// leaves, in which order, and what removing objects from the world reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/physics/hkpBvShape.h"
#include "sdk/physics/hkpWorld.h"

namespace {

hkVector4 V(float x, float y, float z) {
  hkVector4 v;
  v.set(x, y, z);
  return v;
}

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

// The physics wrapper: the collision-layer table bit for bit, the filter's
// system groups, layer names, the world's step and its filter in use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "platform/HavokPhysics.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/platform/PhysicsWorldFixture.h"

namespace {

u64 Bits(std::initializer_list<std::pair<int, int>> ranges) {
  u64 m = 0;
  for (auto [from, to] : ranges)
    for (int i = from; i <= to; ++i) m |= u64(1) << i;
  return m;
}

class Physics : public PhysicsWorld {
 protected:
  static const HavokPhysics::MyGroupFilter& Filter() { return *HavokPhysics::mpGroupFilter; }
  static hkpRigidBody* Ball(hkVector4 at, u32 filterInfo, hkpMotion::MotionType motion) {
    auto* shape = new hkpSphereShape(0.5f);
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_position = at;
    ci.m_motionType = motion;
    ci.m_collisionFilterInfo = filterInfo;
    auto* body = new hkpRigidBody(ci);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
};

TEST_F(Physics, TheLayerMasksAreTheTableBitForBit) {
  struct Row {
    int layer;
    u64 mask;
  } rows[] = {
      {0, ~u64(0)},
      {1, Bits({{0, 0}, {2, 12}, {14, 14}, {16, 22}, {38, 43}, {46, 48}})},
      {5, Bits({{0, 5}, {7, 12}, {14, 14}, {16, 22}, {38, 42}, {45, 47}})},
      {13, Bits({{0, 0}, {36, 36}})},
      {18, Bits({{0, 6}, {8, 10}, {18, 22}, {30, 34}, {46, 46}})},
      {20, Bits({{0, 10}, {12, 12}, {17, 21}, {28, 28}, {31, 31}, {33, 33}, {38, 39}})},
      {39, Bits({{0, 1}, {3, 6}, {8, 10}, {20, 20}, {29, 29}, {34, 34}})},
      {45, Bits({{0, 0}, {5, 5}, {44, 44}, {48, 48}})},
      {48, Bits({{0, 4}, {11, 11}, {45, 45}})},
  };
  for (const Row& r : rows) EXPECT_EQ(Filter().getCollisionMask(r.layer), r.mask) << "layer " << r.layer;
  for (int layer = 49; layer < 64; ++layer) EXPECT_EQ(Filter().getCollisionMask(layer), 1u) << "layer " << layer;
  // The table is symmetric: every row agrees with every column.
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      ASSERT_EQ((Filter().getCollisionMask(i) >> j) & 1, (Filter().getCollisionMask(j) >> i) & 1) << i << "," << j;
}

TEST_F(Physics, ASharedNonZeroSystemGroupNeverCollides) {
  const u32 group7 = 7u << 16, group9 = 9u << 16;
  struct Case {
    u32 a, b;
    bool collides;
  } cases[] = {
      {0 | group7, 0 | group7, false},   // layer 0 meets everything, but not its own group
      {5 | group7, 5 | group9, true},    // different groups: the layers decide
      {13 | group7, 1 | group9, false},  // ... and these layers do not meet
      {13, 36, true},                    // group 0 with group 0: the layers alone
      {13, 1, false},
      {1 | 0xFFC0u, 2, true},  // bits 6-15 are not read
      {63, 0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Filter().isCollisionEnabled(c.a, c.b), c.collides) << c.a << " " << c.b;
}

TEST_F(Physics, LayerNamesAndNumbersConvertBothWays) {
  for (unsigned layer = 0; layer < HAVOK_NUM_LAYERS; ++layer) {
    const unsigned id = HavokPhysics::CollisionLayerToCrc32(layer);
    EXPECT_EQ(id, Ostvale::Crc32(HavokPhysics::mapzLayers[layer]).GetValue());
    EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(id), layer);
  }
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(Ostvale::Crc32("LAYER_KVO_CURSOR").GetValue()), 48u);
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(Ostvale::Crc32("layer_nowhere").GetValue()), 0u);
  EXPECT_EQ(std::string(HavokPhysics::mapzLayers[13]), "layer_ragdoll_finish");
}

TEST_F(Physics, TheWorldStepsOnlyForwardAndALongFrameInSixtieths) {
  hkpRigidBody* body = Ball(V(0, 50, 0), 5, hkpMotion::MOTION_SPHERE_INERTIA);
  HavokPhysics::Update(0.0f);
  HavokPhysics::Update(-0.5f);
  EXPECT_EQ(HavokPhysics::GetWorld()->getCurrentTime(), 0.0f);
  EXPECT_EQ(body->getPosition()(1), 50.0f);
  EXPECT_EQ(body->getLinearVelocity()(1), 0.0f);
  HavokPhysics::Update(1.0f / 60.0f);  // a fixed-step frame: one step
  EXPECT_EQ(HavokPhysics::GetWorld()->getCurrentTime(), 1.0f / 60.0f);
  EXPECT_NEAR(body->getPosition()(1), 50.0f - 9.8f / 3600.0f, 1e-5f);
  HavokPhysics::Update(0.5f - 1.0f / 60.0f);  // 29 steps
  EXPECT_NEAR(body->getLinearVelocity()(1), -4.9f, 1e-4f);
  // The integrator moves by the new velocity each step: 9.8 * (1 + ... + 30) / 3600.
  EXPECT_NEAR(body->getPosition()(1), 50.0f - 9.8f * 465.0f / 3600.0f, 1e-3f);
}

// A shot fired as the range's launcher fires one (0.15 m, 30 m/s, 20 m off)
// at a board's face (1.2 m square, 0.2 m deep), frame after frame of uneven
// lengths: wherever it is aimed on the face, or beside it within the ball's
// radius of an edge, it touches the board; a little further it does not.
TEST_F(Physics, AFastShotAtABoardTouchesItWhateverTheFramesLengths) {
  struct Touches : hkpCollisionListener {
    int added = 0;
    void contactPointAddedCallback(hkpContactPointAddedEvent&) override { ++added; }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
    void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}
  };
  hkpWorld* world = HavokPhysics::GetWorld();
  auto* face = new hkpBoxShape(V(0.6f, 0.6f, 0.1f), 0.0f);
  hkpRigidBodyCinfo ci;
  ci.m_shape = face;
  ci.m_position = V(3, 1.5f, 10);
  ci.m_motionType = hkpMotion::MOTION_FIXED;
  ci.m_collisionFilterInfo = HavokPhysics::Crc32ToCollisionLayer(Ostvale::Crc32("layer_static").GetValue());
  auto* board = new hkpRigidBody(ci);
  face->removeReference();
  world->addEntity(board);
  board->removeReference();
  Touches touches;
  board->addCollisionListener(&touches);
  auto* ballShape = new hkpSphereShape(0.15f);

  const std::vector<float> frames[] = {{1.0f / 60},     {0.1f}, {0.12f}, {0.083f}, {0.016f, 0.12f, 0.05f},
                                       {0.033f, 0.066f}};
  // Offsets from the face's centre, the lower corners and edge included,
  // and 0.13 and 0.25 m past the side edges.
  const struct {
    float x, y;
    bool touches;
  } aims[] = {{0, 0, true},      {0.5f, 0.5f, true}, {-0.5f, 0.5f, true}, {0.5f, -0.5f, true}, {-0.5f, -0.5f, true},
              {0, -0.55f, true}, {0.73f, 0, true},   {-0.73f, 0, true},   {0.85f, 0, false},   {-0.85f, 0, false}};
  for (const std::vector<float>& lengths : frames) {
    for (const auto& aim : aims) {
      SCOPED_TRACE(testing::Message() << "frames of " << lengths[0] << " s..., aimed at " << aim.x << ", " << aim.y);
      // The launch's elevation that reaches the aimed point, found by steps.
      const float dx = 3 + aim.x, dy = aim.y, dz = 9.9f + 9.4f, d = std::sqrt(dx * dx + dz * dz);
      float up = -0.2f;
      while (d * std::tan(up) - 9.8f * d * d / (2 * 900 * std::cos(up) * std::cos(up)) < dy) up += 0.0001f;
      hkpRigidBodyCinfo bc;
      bc.m_shape = ballShape;
      bc.m_position = V(0, 1.5f, -9.4f);
      bc.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
      bc.m_qualityType = HK_COLLIDABLE_QUALITY_BULLET;
      bc.m_mass = 1;
      bc.m_collisionFilterInfo = HavokPhysics::Crc32ToCollisionLayer(Ostvale::Crc32("layer_projectile").GetValue());
      bc.m_linearVelocity = V(30 * std::cos(up) * dx / d, 30 * std::sin(up), 30 * std::cos(up) * dz / d);
      auto* ball = new hkpRigidBody(bc);
      world->addEntity(ball);
      touches.added = 0;
      float t = 0;
      for (size_t i = 0; t < 1.0f; ++i) {
        HavokPhysics::Update(lengths[i % lengths.size()]);
        t += lengths[i % lengths.size()];
      }
      EXPECT_EQ(touches.added > 0, aim.touches);
      world->removeEntity(ball);
      ball->removeReference();
    }
  }
  ballShape->removeReference();
  board->removeCollisionListener(&touches);
}

TEST_F(Physics, TheWorldUsesTheLayerFilterForBodiesAndRays) {
  Ball(V(-3, 0, 0), 1, hkpMotion::MOTION_FIXED);                                 // layer_static
  hkpRigidBody* stops = Ball(V(-3, 2, 0), 5, hkpMotion::MOTION_SPHERE_INERTIA);  // layer_dynamic meets static
  hkpRigidBody* falls = Ball(V(3, 2, 0), 13, hkpMotion::MOTION_SPHERE_INERTIA);  // ragdoll finish does not
  Ball(V(3, 0, 0), 1, hkpMotion::MOTION_FIXED);
  for (int i = 0; i < 90; ++i) HavokPhysics::Update(1.0f / 60.0f);
  EXPECT_NEAR(stops->getPosition()(1), 1.0f, 0.1f);
  EXPECT_LT(falls->getPosition()(1), -2.0f);

  hkpWorldRayCastInput ray;
  ray.m_from = V(-3, 10, 0);
  ray.m_to = V(-3, -10, 0);
  ray.m_filterInfo = 13;  // a ragdoll-finish ray passes both balls
  hkpWorldRayCastOutput out;
  HavokPhysics::GetWorld()->castRay(ray, out);
  EXPECT_FALSE(out.hasHit());
  ray.m_filterInfo = 5;
  HavokPhysics::GetWorld()->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(out.m_rootCollidable->getOwner(), stops);
}

TEST(PhysicsLifeCycle, TheKitsHeapIsMadeOnceAndItsStackComesFromIt) {
  HavokPhysics::Init();
  Heap* heap = HavokPhysics::mpHavokHeap;
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(heap->name, "Havok Heap");
  EXPECT_EQ(heap->size, 0x180000u);
  EXPECT_GE(heap->used, 0x40000u);
  HavokPhysics::Quit();
  EXPECT_LT(heap->used, 0x40000u);
  HavokPhysics::Init();
  EXPECT_EQ(HavokPhysics::mpHavokHeap, heap);
  HavokPhysics::Quit();
  // A test that wipes the banks takes the kit's heap with them.
  Mem_ResetForTests();
  EXPECT_EQ(HavokPhysics::mpHavokHeap, nullptr);
  HavokPhysics::Init();
  ASSERT_NE(HavokPhysics::mpHavokHeap, nullptr);
  EXPECT_GE(HavokPhysics::mpHavokHeap->used, 0x40000u) << "made afresh, the stack taken from it";
  HavokPhysics::Quit();
}

}  // namespace

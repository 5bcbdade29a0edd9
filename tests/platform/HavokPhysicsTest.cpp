// The physics wrapper: the collision-layer table bit for bit, the filter's
// system groups, layer names, the world's step and its filter in use.
#include <gtest/gtest.h>

#include <string>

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

TEST_F(Physics, TheWorldStepsOnlyForwardAndABodyFallsAtNinePointEight) {
  hkpRigidBody* body = Ball(V(0, 50, 0), 5, hkpMotion::MOTION_SPHERE_INERTIA);
  HavokPhysics::Update(0.0f);
  HavokPhysics::Update(-0.5f);
  EXPECT_EQ(HavokPhysics::GetWorld()->getCurrentTime(), 0.0f);
  EXPECT_EQ(body->getPosition()(1), 50.0f);
  EXPECT_EQ(body->getLinearVelocity()(1), 0.0f);
  HavokPhysics::Update(0.5f);  // one step of exactly the time given
  EXPECT_NEAR(body->getLinearVelocity()(1), -4.9f, 1e-4f);
  HavokPhysics::Update(0.5f);
  EXPECT_NEAR(body->getLinearVelocity()(1), -9.8f, 1e-4f);
  EXPECT_NEAR(body->getPosition()(1), 50.0f - 4.9f * 0.5f - 9.8f * 0.5f, 1e-3f);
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

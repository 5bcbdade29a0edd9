// Shapes from baked blocks, bodies, object properties, ray casts, the
// ray-hit collector and the anti-gravity action.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/HavokData.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpPhantom.h"
#include "tests/fixtures/HeapFigures.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/platform/PhysicsWorldFixture.h"

namespace {

// A hull record: the kind word, its header, its groups of four (padded with
// the last vertex) and its planes.
void Hull(ImageBuilder& b, u32 kind, int numVerts, int numPlanes, float at) {
  // Rounds up to whole groups: 8 vertices give 2 groups, and 5 give (5 + 3) / 4 = 2, the second
  // mostly padding.
  const int groups = (numVerts + 3) / 4;
  b.U32(kind).U32(u32(groups)).U32(u32(numVerts)).U32(u32(numPlanes));
  // Two rows of four floats, the lowest and the highest corner of a cube with half-side 1 centred
  // at x = `at`, each with a zero fourth value.
  b.F32(at - 1).F32(-1).F32(-1).F32(0).F32(at + 1).F32(1).F32(1).F32(0);
  // Within a group the four x values come first, then four y, then four z, so one group is 12
  // floats or 48 bytes.
  for (int g = 0; g < groups; ++g)
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < 4; ++k) {
        // With 5 vertices the second group asks for 4, 5, 6 and 7; the last three do not exist and
        // become 4 again.
        const int i = g * 4 + k < numVerts ? g * 4 + k : numVerts - 1;
        // Bit `axis` of the index picks the sign: vertex 5 is binary 101, so x and z are +1 and y
        // is -1. Eight vertices give the whole cube.
        const float corner = (i >> axis) & 1 ? 1.0f : -1.0f;
        b.F32(axis == 0 ? at + corner : corner);
      }
  for (int p = 0; p < numPlanes; ++p) b.F32(1).F32(0).F32(0).F32(-1);
}

// Writes the 64-byte header alone: a word, the offset's three floats, the rotation's nine, the
// hull count and two zero words. The caller must append the hulls itself, and the bad-block cases
// use that to announce more than they supply.
ImageBuilder Block(u32 numHulls) {
  ImageBuilder b;
  b.U32(0).F32(1.5f).F32(-2.0f).F32(3.25f);
  for (int i = 0; i < 9; ++i) b.F32(float(i + 1));
  b.U32(numHulls).U32(0).U32(0);
  return b;
}

class Bodies : public PhysicsWorld {
 protected:
  // The returned pointer is borrowed. The world's reference keeps the body alive, so it must not
  // be released by the test or used once the body has left the world.
  static hkpRigidBody* Box(const V_t& at, u32 filterInfo, hkpMotion::MotionType motion, float mass = 1.0f) {
    // Half extents, so this is a unit cube whose top face lies 0.5 above its centre; the ray
    // test's numbers depend on it.
    auto* shape = new hkpBoxShape(V(0.5f, 0.5f, 0.5f));
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, filterInfo, motion, mass, 0.5f, 0.0f, 0.0f,
                                                       0.0f, nullptr, nullptr);
    // The body holds its own reference to the shape, so the creating one is dropped here;
    // otherwise the shape would outlive the body.
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
};

TEST(HavokShapes, HullCountsGiveTheHullItselfOrAListAndTheHeaderIsBigEndian) {
  ImageBuilder one = Block(1);
  Hull(one, 0, 8, 6, 0.0f);
  hkVector4 offset;
  // Filled with nines so that the zero expected in the fourth component has to be written by the
  // call.
  offset.set(9, 9, 9, 9);
  hkMatrix3 rotation;
  hkpShape* shape = HavokPhysics::CreateShapeFromStream(one.Data(), &offset, &rotation);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->getType(), HK_SHAPE_CONVEX_VERTICES);
  EXPECT_EQ(static_cast<hkpConvexVerticesShape*>(shape)->getNumVertices(), 8);
  // One reference, the caller's, so the single removeReference below frees the shape.
  EXPECT_EQ(shape->getReferenceCount(), 1);
  EXPECT_EQ(offset(0), 1.5f);
  EXPECT_EQ(offset(1), -2.0f);
  EXPECT_EQ(offset(2), 3.25f);
  EXPECT_EQ(offset(3), 0.0f);
  // The nine floats are read row by row and the first index of m_col takes the row: row 1, column
  // 2 must hold 3 * 1 + 2 + 1 = 6.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(rotation.m_col[row](col), float(3 * row + col + 1));
  shape->removeReference();

  ImageBuilder two = Block(2);
  Hull(two, 0, 5, 0, 0.0f);  // five vertices: the second group is padded
  // Kind 7 builds a hull just as kind 0 does, unlike kind 1, which makes the whole block fail in
  // the next test.
  Hull(two, 7, 8, 6, 4.0f);
  shape = HavokPhysics::CreateShapeFromStream(two.Data(), two.Size(), nullptr, nullptr);
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->getType(), HK_SHAPE_LIST);
  auto* list = static_cast<hkpListShape*>(shape);
  ASSERT_EQ(list->getNumChildShapes(), 2);
  // Five, not eight: the padding that fills the second group must not count as vertices.
  EXPECT_EQ(static_cast<const hkpConvexVerticesShape*>(list->getChildShape(0))->getNumVertices(), 5);
  EXPECT_EQ(list->getChildShape(1)->getReferenceCount(), 1) << "the list holds the only reference";
  shape->removeReference();
}

TEST(HavokShapes, BadBlocksGiveNullAndReleaseWhatWasBuilt) {
  struct Case {
    const char* what;
    ImageBuilder block;
    size_t size;  // 0: the whole block
  };
  // The stop record sits between two good hulls, so the first is already built when the block
  // fails and has to be released, and the third must not rescue the result.
  auto withStop = [] {
    ImageBuilder b = Block(3);
    Hull(b, 0, 8, 6, 0.0f);
    Hull(b, 1, 8, 6, 4.0f);
    Hull(b, 0, 8, 6, 8.0f);
    return b;
  };
  auto twoHulls = [] {
    ImageBuilder b = Block(2);
    Hull(b, 0, 8, 6, 0.0f);
    Hull(b, 0, 8, 6, 4.0f);
    return b;
  };
  // Overwrites one word of an otherwise good block, so the patched count is the only reason for
  // the failure.
  auto patched = [](size_t pos, u32 v) {
    ImageBuilder b = Block(1);
    Hull(b, 0, 8, 6, 0.0f);
    b.Patch32(pos, v);
    return b;
  };
  // Offset of the first hull's group count, just behind its kind word. The vertex count follows at
  // +4 and the plane count at +8, the order in which Hull writes them.
  const size_t hull = sizeof(HavokDataHeader) + HAVOK_DATA_KIND_SIZE;
  // The counts are chosen for their edges. 0x10000000 groups of 48 bytes come to 0x300000000,
  // whose low 32 bits are zero, so a size worked out in 32 bits would seem to fit. Nine vertices
  // are one more than two groups hold. Forty bytes end within the header's nine rotation floats.
  Case cases[] = {
      {"no hull", Block(0), 0},
      {"a stop record after a built hull", withStop(), 0},
      {"more hulls than the block holds", Block(40), 0},
      {"the second hull cut short", twoHulls(), 0},
      {"a group count past the block", patched(hull, 0x10000000), 0},
      {"a plane count past the block", patched(hull + 8, 0xFFFFFFFF), 0},
      {"more vertices than its groups hold", patched(hull + 4, 9), 0},
      {"a header cut short", Block(1), 40},
  };
  // Takes away the last 16 bytes, which is the second hull's final plane. The index is tied to the
  // order of the table: a row added above it must move this line too.
  cases[3].size = cases[3].block.Size() - 16;
  // Shapes live on the host allocator: a partial shape left behind is caught
  // by the leak check of the sanitizer build; the game heap must not move.
  HavokPhysics::Init();
  for (Case& c : cases) {
    // Measured after Init and afresh for each case, so what the physics set-up takes is left out
    // and one case cannot blur the next.
    const u64 before = HeapFigures().Used();
    hkpShape* shape =
        HavokPhysics::CreateShapeFromStream(c.block.Data(), c.size ? c.size : c.block.Size(), nullptr, nullptr);
    EXPECT_EQ(shape, nullptr) << c.what;
    EXPECT_EQ(HeapFigures().Used(), before) << c.what;
  }
  HavokPhysics::Quit();
}

TEST_F(Bodies, PropertiesKeepOneEntryPerKeyAndAFullPointer) {
  hkpRigidBody* body = Box({0, 0, 0}, 1, hkpMotion::MOTION_FIXED);
  // The second name replaces the first under the same key, hence one property; the negative one
  // set afterwards must come back with its sign.
  HavokPhysics::SetObjectName(body, -5);
  HavokPhysics::SetObjectName(body, 0x1234);
  EXPECT_EQ(HavokPhysics::GetObjectName(body), 0x1234);
  EXPECT_EQ(body->getProperties().size(), 1u);
  HavokPhysics::SetObjectName(body, -7);
  EXPECT_EQ(HavokPhysics::GetObjectName(body), -7);

  // The address needs more than 32 bits, so a property that kept only the low half would not
  // compare equal. It is only compared, never dereferenced.
  void* high = reinterpret_cast<void*>(uintptr_t(0x7FFE12345678F0ull));
  HavokPhysics::SetObjectProperty(body, 0xABCD, high);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0xABCD), high);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0xDCBA), nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), nullptr);
  // The name and 0xABCD make two: asking for the absent key and component above added no entries.
  EXPECT_EQ(body->getProperties().size(), 2u);

  // The surface: the body's own, else whatever the default source gives.
  auto* own = reinterpret_cast<SurfacePropertiesComponent*>(uintptr_t(0x7FFE00001000ull));
  auto* fallback = reinterpret_cast<SurfacePropertiesComponent*>(uintptr_t(0x7FFE00002000ull));
  // A lambda without captures is needed to convert to a plain function pointer, and such a lambda
  // can reach a static but not the local `fallback`.
  static SurfacePropertiesComponent* sFallback;
  sFallback = fallback;
  auto* saved = HavokPhysics::spDefaultSurfaceCB;
  HavokPhysics::spDefaultSurfaceCB = [] { return sFallback; };
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), fallback);
  HavokPhysics::SetObjectSurfaceComponent(body, own);
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), own);
  // Setting null amounts to having no surface of its own, so the default source answers again.
  HavokPhysics::SetObjectSurfaceComponent(body, nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), fallback);
  // The callback is shared by the whole process; left in place, it would hand this test's made-up
  // pointer to later tests.
  HavokPhysics::spDefaultSurfaceCB = saved;
}

TEST_F(Bodies, BodiesTakeTheirNumbersAndIdentityDefaults) {
  // The three bodies share this shape and are never added to the world, so the test releases each
  // one itself at the end.
  auto* shape = new hkpSphereShape(0.5f);
  const V_t at = {1, 2, 3};
  const Q_t turn = {0, 0, 2, 2};  // normalised to a quarter turn about z
  const V_t inertia = {2, 3, 4};
  const V_t centre = {0.1f, 0.2f, 0.3f};
  hkpRigidBody* a = HavokPhysics::CreateRigidBody(shape, &at, &turn, 5, hkpMotion::MOTION_BOX_INERTIA, 7.0f, 0.25f,
                                                  0.5f, 0.1f, 0.2f, &inertia, &centre);
  EXPECT_EQ(a->getCollidable()->getCollisionFilterInfo(), 5u);
  EXPECT_EQ(a->getMotionType(), hkpMotion::MOTION_BOX_INERTIA);
  EXPECT_FLOAT_EQ(a->getMass(), 7.0f);
  EXPECT_NEAR(a->getFriction(), 0.25f, 1e-6f);
  EXPECT_NEAR(a->getRestitution(), 0.5f, 1e-6f);
  // The given (0, 0, 2, 2) has length √8 ≈ 2.828, and 2 / 2.828 ≈ 0.7071.
  EXPECT_NEAR(a->getRotation()(2), 0.70710678f, 1e-5f);
  EXPECT_NEAR(a->getRotation()(3), 0.70710678f, 1e-5f);
  EXPECT_NEAR(a->getPosition()(1), 2.0f, 1e-5f);
  EXPECT_NEAR(a->getCenterOfMassLocal()(2), 0.3f, 1e-6f);
  EXPECT_NEAR(a->getInertiaDiagonalLocal()(1), 3.0f, 1e-5f);

  // From a matrix: its translation row and axes; no rotation or inertia given.
  Mtx_t m = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}};
  hkpRigidBody* b = HavokPhysics::CreateRigidBody(shape, &m, 1, hkpMotion::MOTION_DYNAMIC, 50.0f, 0.5f, 0.0f, 0.0f,
                                                  0.0f, nullptr, nullptr);
  EXPECT_NEAR(b->getPosition()(0), 4.0f, 1e-5f);
  EXPECT_NEAR(b->getPosition()(2), 6.0f, 1e-5f);
  // The matrix turns x onto y: the kit's quarter turn about +z.
  EXPECT_NEAR(b->getRotation()(2), 0.70710678f, 1e-5f);
  EXPECT_NEAR(b->getRotation()(3), 0.70710678f, 1e-5f);
  // Without an inertia the diagonal is 1 on each axis; the mass of 50 is there to show that it
  // does not scale it.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b->getInertiaDiagonalLocal()(i), 1.0f, 1e-5f) << "whatever the mass";

  const V_t origin = {0, 0, 0};
  hkpRigidBody* c = HavokPhysics::CreateRigidBody(shape, &origin, nullptr, 1, hkpMotion::MOTION_DYNAMIC, 1.0f, 0.5f,
                                                  0.0f, 0.0f, 0.0f, nullptr, nullptr);
  // Compared exactly: a null rotation must give the identity itself, not something computed close
  // to it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->getRotation()(i), hkQuaternion::getIdentity()(i));
  a->removeReference();
  b->removeReference();
  c->removeReference();
  shape->removeReference();
}

TEST_F(Bodies, ARayReportsTheClosestBodyAndAPhantomInFrontHidesIt) {
  hkpRigidBody* box = Box({0, 0, 0}, 1, hkpMotion::MOTION_FIXED);
  // The ray is 20 long and meets the top face after 9.5, which gives 9.5 / 20 = 0.475. The
  // tolerance of 0.01 stands for 0.2 units.
  const V_t from = {0, 10, 0}, to = {0, -10, 0};
  float fraction = -1;
  V_t normal = {};
  hkpRigidBody* hit = nullptr;
  ASSERT_EQ(HavokPhysics::DoRayCast(&from, &to, 5, &fraction, &normal, &hit), 1);
  EXPECT_EQ(hit, box);
  EXPECT_NEAR(fraction, 0.475f, 0.01f);  // the top face at 0.5, less the convex radius
  EXPECT_NEAR(normal.y, 1.0f, 1e-3f);
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 5, nullptr, nullptr, nullptr), 1) << "out-pointers may be null";
  const V_t beside = {5, 10, 0}, belowBeside = {5, -10, 0};
  EXPECT_EQ(HavokPhysics::DoRayCast(&beside, &belowBeside, 5, &fraction, &normal, &hit), 0);

  auto* ball = new hkpSphereShape(1.0f);
  // The ball's top is at y = 5, a quarter of the way down the ray, so it is met before the box.
  // The cast then reports no hit at all instead of the box behind.
  auto* phantom = new hkpSimpleShapePhantom(ball, V(0, 4, 0), hkQuaternion::getIdentity(), 1);
  HavokPhysics::GetWorld()->addPhantom(phantom);
  // Cleared so that the null check below cannot pass or fail on a pointer left from an earlier
  // cast.
  hit = nullptr;
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, 5, &fraction, &normal, &hit), 0);
  EXPECT_EQ(hit, nullptr);
  HavokPhysics::GetWorld()->removePhantom(phantom);
  phantom->removeReference();
  ball->removeReference();
}

TEST_F(Bodies, TheCollectorKeepsTheNearestHitsAndLowersItsEarlyOut) {
  HavokPhysics::RayHitCollector& collector = *HavokPhysics::mpRayHitCollector;
  // The collector is shared through HavokPhysics, so hits from an earlier cast must go before this
  // test counts its own.
  collector.Reset();
  hkpRigidBody* body = Box({0, 0, 0}, 1, hkpMotion::MOTION_FIXED);
  hkpCdBody cd = {body->getCollidable()};
  auto add = [&](float fraction) {
    hkpShapeRayCastCollectorOutput out = {};
    out.m_hitFraction = fraction;
    collector.addRayHit(cd, out);
  };
  // Fills every slot with 0.1, 0.2, 0.3 and so on. The 0.95 added later is farther than all of
  // them only while RAY_HITS is at most 9.
  for (int i = 0; i < HavokPhysics::RayHitCollector::RAY_HITS; ++i) add(0.1f + 0.1f * float(i));
  const float farthest = 0.1f + 0.1f * float(HavokPhysics::RayHitCollector::RAY_HITS - 1);
  // Once full, the collector needs nothing beyond its farthest hit, so that fraction becomes the
  // bound of the cast.
  EXPECT_FLOAT_EQ(collector.m_earlyOutHitFraction, farthest);
  add(0.95f);  // farther than all held: kept out
  EXPECT_FLOAT_EQ(collector.m_hits[collector.Farthest()].fraction, farthest);
  add(0.05f);  // nearer: takes the farthest's place, and the next farthest bounds the cast
  float lowest = 1.0f;
  for (int i = 0; i < collector.m_numHits; ++i) lowest = std::min(lowest, collector.m_hits[i].fraction);
  EXPECT_FLOAT_EQ(lowest, 0.05f);
  // The farthest was replaced by 0.05, so the bound drops one step of 0.1 to the next one held.
  EXPECT_FLOAT_EQ(collector.m_earlyOutHitFraction, farthest - 0.1f);
  EXPECT_FLOAT_EQ(collector.m_hits[collector.Farthest()].fraction, farthest - 0.1f);
}

TEST_F(Bodies, AnAntiGravityBodyStaysStillUnderGravity) {
  hkpRigidBody* floating = Box({0, 5, 0}, 5, hkpMotion::MOTION_BOX_INERTIA, 3.0f);
  // The same body 4 units aside and without the action: it shows that gravity was at work, so the
  // other's stillness means something.
  hkpRigidBody* falling = Box({4, 5, 0}, 5, hkpMotion::MOTION_BOX_INERTIA, 3.0f);
  HavokPhysics::AddAntiGravityAction(floating);
  // Sixty steps make one second, in which a free body falls about 9.8 * 1830 / 3600 ≈ 5 units,
  // from 5 to near 0 and well under the limit of 1.
  for (int i = 0; i < 60; ++i) HavokPhysics::Update(1.0f / 60.0f);
  EXPECT_NEAR(floating->getPosition()(1), 5.0f, 1e-3f);
  EXPECT_NEAR(floating->getLinearVelocity()(1), 0.0f, 1e-3f);
  EXPECT_LT(falling->getPosition()(1), 1.0f);
}

}  // namespace

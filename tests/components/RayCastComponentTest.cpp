// The ray cast component: where the entity ends up on the surface and how
// it is turned, its fallbacks for a surface met head-on, and its place in
// the frame between the physical components and the ones that draw.
#include <gtest/gtest.h>

#include <cmath>

#include "components/RayCastComponent.h"
#include "core/Vector.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/FixedBox.h"

namespace {

const char* kRayXml = R"(<archetypes name="rays">
  <archetype name="ray"><component name="r" type="raycast"/></archetype>
  <archetype name="ordered">
    <component name="w" type="testwatch"/>
    <component name="r" type="raycast"/>
    <component name="l" type="testlift"/>
  </archetype>
</archetypes>)";

constexpr u32 kStatic = 1, kRayLayer = 16;  // "layer_pushbox_ray" meets static bodies

// Priority 10: puts its entity 3 above the origin each frame, as a motion
// component would. Priority 0: notes the height its entity is drawn at.
float gWatchedY = -1.0f;
template <u32 kType, int kPriority>
class OrderProbe : public Component {
 public:
  OrderProbe(int name, ComponentContainer* c, const void*) : Component(name, c) {}
  u32 GetType() override { return kType; }
  void Update(float dt) override {
    Component::Update(dt);
    Mtx_t m = *container_->GetCompMtx();
    if (kPriority == 10) {
      m.m[13] = 3.0f;
      container_->SetCompMtx(&m);
    } else {
      gWatchedY = m.m[13];
    }
  }
};

RigTestFactory<OrderProbe<0x476BDB31, 10>, 0x476BDB31, 10> gLiftFactory;  // "testlift"
RigTestFactory<OrderProbe<0x085710F2, 0>, 0x085710F2, 0> gWatchFactory;   // "testwatch"

class RayCastTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    StartStreams();
    OutputCapture quiet;
    ComponentRig_Archetypes(kRayXml);
  }
  static void Params(const char* archetype, float range, u32 flags, u32 active = 1) {
    RayCastParams p;
    p.isActive = active;
    p.startMessage = RigId("go");
    p.stopMessage = RigId("stop");
    p.range = range;
    p.flags = flags;
    p.collisionLayer = kRayLayer;
    Block(archetype, RayCastComponent::TYPE_ID, p);
  }
  // A fixed slab, its top face through the point, turned by angle about X.
  static void Ground(const V_t& top, float angle = 0.0f, bool wall = false) {
    const Q_t q = {std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2)};
    const V_t centre = wall ? V_t{top.x, top.y, top.z + 0.5f} : V_t{top.x, top.y - 0.5f, top.z};
    FixedBox_Add(centre, {50.0f, wall ? 50.0f : 0.5f, wall ? 0.5f : 50.0f}, &q);
  }
  static ComponentContainer* Make(const char* archetype, const Mtx_t& m) {
    return ComponentContainerMgr::CreateContainer(&m, int(RigId(archetype)), 1, 0, 1, nullptr);
  }
  static V_t Row(ComponentContainer* c, int row) {
    const Mtx_t* m = c->GetCompMtx();
    return {m->m[4 * row], m->m[4 * row + 1], m->m[4 * row + 2]};
  }
  static void ExpectNear(const V_t& a, const V_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
  }
};

Mtx_t Turned(float yaw, const V_t& at) {
  Mtx_t m;
  Mtx_EulerY(&m, yaw);
  m.m[12] = at.x, m.m[13] = at.y, m.m[14] = at.z;
  return m;
}

// Rows X, Y and Z, X = Y x Z.
Mtx_t Facing(const V_t& z, const V_t& y, const V_t& at) {
  V_t x;
  V_Cross(&x, &y, &z);
  Mtx_t m;
  Mtx_Identity(&m);
  const V_t rows[4] = {x, y, z, at};
  for (int r = 0; r < 4; ++r) m.m[4 * r] = rows[r].x, m.m[4 * r + 1] = rows[r].y, m.m[4 * r + 2] = rows[r].z;
  return m;
}

TEST_F(RayCastTest, DownOverFlatGroundStandsOnItWithTheHeadingKept) {
  Ground({0, 0, 0});
  Params("ray", 10.0f, 0);
  const Mtx_t start = Turned(0.5f, {1, 3, 2});
  ComponentContainer* c = Make("ray", start);
  ASSERT_NE(c, nullptr);
  ComponentRig_Step(1.0f / 60);
  ExpectNear(Row(c, 3), {1, 0.01f, 2}, "position");
  ExpectNear(Row(c, 1), {0, 1, 0}, "Y");
  ExpectNear(Row(c, 2), {start.m[8], start.m[9], start.m[10]}, "Z");
  ExpectNear(Row(c, 0), {start.m[0], start.m[1], start.m[2]}, "X");
  EXPECT_EQ(c->local.m[13], 3.0f) << "only the world matrix changes";
  c->Release();
}

TEST_F(RayCastTest, DownOverTiltedGroundTakesItsNormalAndKeepsXAcrossTheOldZ) {
  const float tilt = 0.3f;
  Ground({0, 0, 0}, tilt);
  Params("ray", 10.0f, 0);
  ComponentContainer* c = Make("ray", Turned(0.0f, {0, 3, 0}));
  ASSERT_NE(c, nullptr);
  ComponentRig_Step(1.0f / 60);
  const V_t y = Row(c, 1), x = Row(c, 0);
  EXPECT_NEAR(y.x, 0.0f, 1e-4f);
  EXPECT_NEAR(y.y, std::cos(tilt), 1e-4f);
  EXPECT_NEAR(std::fabs(y.z), std::sin(tilt), 1e-4f);
  const V_t oldZ = {0, 0, 1};
  EXPECT_NEAR(V_Dot(&x, &y), 0.0f, 1e-4f);
  EXPECT_NEAR(V_Dot(&x, &oldZ), 0.0f, 1e-4f);
  EXPECT_NEAR(V_Mag(&x), 1.0f, 1e-4f);
  // The slab turns about its centre, half its thickness below the origin.
  EXPECT_NEAR(Row(c, 3).y, 0.5f / std::cos(tilt) - 0.5f + 0.01f, 1e-3f);
  c->Release();
}

TEST_F(RayCastTest, ForwardHeadOnTurnsToTheNormalThroughItsFallbacks) {
  const struct {
    const char* what;
    Mtx_t start;
    bool wall;
    V_t x, z, at;
  } cases[] = {
      // Facing a wall whose face is at z = 5: Z becomes its normal, X the
      // world-up fallback.
      {"wall", Turned(0.0f, {0, 3, 0}), true, {-1, 0, 0}, {0, 0, -1}, {0, 3, 4.99f}},
      // Facing straight down onto a floor: both fallbacks.
      {"floor", Facing({0, -1, 0}, {0, 0, 1}, {20, 3, 0}), false, {0, 0, -1}, {0, 1, 0}, {20, 0.01f, 0}},
  };
  Ground({0, 5, 5}, 0.0f, true);
  Ground({20, 0, 0});
  Params("ray", 10.0f, RAYCAST_FLAG_FORWARD);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Make("ray", k.start);
    ASSERT_NE(c, nullptr);
    ComponentRig_Step(1.0f / 60);
    ExpectNear(Row(c, 0), k.x, "X");
    ExpectNear(Row(c, 2), k.z, "Z");
    ExpectNear(Row(c, 3), k.at, "position");
    c->Release();
  }
}

TEST_F(RayCastTest, OffOrWithoutAHitTheMatrixIsUntouched) {
  Ground({0, 0, 0});
  Params("ray", 10.0f, 0, 0);
  ComponentContainer* off = Make("ray", Turned(0.0f, {0, 3, 0}));
  Params("ray", 2.0f, 0);
  ComponentContainer* shortRay = Make("ray", Turned(0.0f, {5, 3, 0}));
  ASSERT_TRUE(off && shortRay);
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(Row(off, 3).y, 3.0f);
  EXPECT_EQ(Row(shortRay, 3).y, 3.0f);
  off->SendMsg(int(RigId("go")), 0);
  ComponentRig_Step(1.0f / 60);
  EXPECT_NEAR(Row(off, 3).y, 0.01f, 1e-4f);
  auto* ray = static_cast<RayCastComponent*>(off->GetComponentByType(int(RayCastComponent::TYPE_ID)));
  u8 record[4] = {9, 9, 9, 9};
  ray->PersistenceSave(record);
  EXPECT_EQ(record[3], 1);
  record[3] = 0;
  ray->PersistenceLoad(record);
  EXPECT_FALSE(ray->IsOn());
  ray->PersistenceReset();
  EXPECT_FALSE(ray->IsOn()) << "inactive by its parameters";
  off->Release();
  shortRay->Release();
}

TEST_F(RayCastTest, ItRunsAfterTheMotionOfItsDepthAndBeforeWhatDraws) {
  Ground({0, 0, 0});
  Params("ordered", 10.0f, 0);
  ComponentContainer* c = Make("ordered", Turned(0.0f, {0, 8, 0}));
  ASSERT_NE(c, nullptr);
  ComponentRig_Step(1.0f / 60);
  EXPECT_NEAR(gWatchedY, 0.01f, 1e-4f);
  c->Release();
}

}  // namespace

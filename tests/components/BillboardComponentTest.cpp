// Billboards: upright ones keep their up axis, full ones face the scene or
// a user camera, keep the entity's turn and scale when asked, and stay
// numbers with the camera straight above.
#include <cmath>

#include "components/BillboardComponent.h"
#include "core/Matrix.h"
#include "core/Vector.h"
#include "render/Elmvar.h"
#include "tests/components/MarkerRig.h"

namespace billboard_component_test {

namespace {

// Places billboards with a known matrix, sets the camera, steps one frame and checks the rows of
// the resulting world matrix. The scene camera is the global Elmvar_CamEye, shared by the tests,
// so each sets it before stepping. Rows 0 to 3 are right, up, facing and position.
const char* kXml = R"(<archetypes name="boards">
  <archetype name="tree"><component name="b" type="billboard"/></archetype>
  <archetype name="sprite"><component name="b" type="billboard"/></archetype>
  <archetype name="sign"><component name="b" type="billboard"><int name="scale" value="1"/></component></archetype>
</archetypes>)";

class BillboardTest : public MarkerTest {
 protected:
  BillboardTest() : MarkerTest(kXml) {}
  // The base SetUp comes first, as the archetype must be loaded before its block can be changed.
  // "sprite" and "sign" keep the default and turn fully.
  void SetUp() override {
    MarkerTest::SetUp();
    Block<BillboardComponent>("tree")->upright = 1u;
  }
  BillboardComponent* Make(const char* archetype, const Mtx_t& at) {
    ComponentContainer* c = ComponentRig_Make(archetype, 0);
    if (!c) return nullptr;
    Put(c, at);
    return Of<BillboardComponent>(c);
  }
  // Four floats make a row; the fourth is left out.
  static V_t Row(const ComponentContainer* c, int r) {
    const Mtx_t& m = *c->GetCompMtx();
    return {m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]};
  }
  static void ExpectNear(const V_t& a, const V_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
  }
  // Needs two different points, as a zero vector has no direction to normalise.
  static V_t Towards(const V_t& from, const V_t& to) {
    V_t d;
    V_Sub(&d, &to, &from);
    V_Norm(&d);
    return d;
  }
};

TEST_F(BillboardTest, AnUprightOneKeepsItsUpAxisWhateverTheCameraHeight) {
  Mtx_t tilted;
  // The up axis leans in the x-y plane and the camera stands straight ahead along z, so z is the
  // expected facing at any camera height.
  Mtx_EulerZ(&tilted, 0.2f);
  tilted.m[12] = 2.0f;
  BillboardComponent* b = Make("tree", tilted);
  ASSERT_NE(b, nullptr);
  const V_t up = {tilted.m[4], tilted.m[5], tilted.m[6]};
  for (float height : {-40.0f, 0.0f, 3.0f, 500.0f}) {
    Elmvar_CamEye = {2.0f, height, 10.0f};
    ComponentRig_Step(0.02f);
    ComponentContainer* c = b->GetContainer();
    ExpectNear(Row(c, 1), up, "up");
    const V_t f = Row(c, 2), r = Row(c, 0);
    EXPECT_NEAR(V_Dot(&f, &up), 0.0f, 1e-4f) << height;
    EXPECT_NEAR(V_Mag(&r), 1.0f, 1e-4f) << height;
    // Merely taking the up part out of the camera direction would fail here: at height 500 the
    // lean would leave f.z near 0.1.
    EXPECT_GT(f.z, 0.9f) << "towards the camera: " << height;
    V_t ru;
    V_Cross(&ru, &r, &up);
    // Right cross up gives the facing in a right-handed set of axes; a mirrored one would give
    // about -1.
    EXPECT_GT(V_Dot(&ru, &f), 0.99f) << "a turn, not a mirror image: " << height;
    ExpectNear(Row(c, 3), {2, 0, 0}, "in place");
  }
}

TEST_F(BillboardTest, AFullOneFacesAUserCameraUntilItIsTakenAway) {
  Mtx_t at;
  Mtx_Identity(&at);
  BillboardComponent* b = Make("sprite", at);
  ASSERT_NE(b, nullptr);
  Elmvar_CamEye = {0, 3, 10};
  ComponentRig_Step(0.02f);
  // From the origin to (0, 3, 10) is about (0, 0.29, 0.96), so a full billboard tips up towards
  // the camera.
  ExpectNear(Row(b->GetContainer(), 2), Towards({0, 0, 0}, Elmvar_CamEye), "the scene camera");
  Mtx_t user;
  Mtx_Identity(&user);
  // The user matrix has no turn of its own; its position alone puts the camera on the -x side,
  // level with the billboard.
  user.m[12] = -10, user.m[13] = 0, user.m[14] = 0;
  b->SetUserCamera(1, &user);
  ComponentRig_Step(0.02f);
  ExpectNear(Row(b->GetContainer(), 2), {-1, 0, 0}, "the user camera");
  ExpectNear(Row(b->GetContainer(), 1), {0, 1, 0}, "the world's up");
  b->SetUserCamera(0, nullptr);
  ComponentRig_Step(0.02f);
  ExpectNear(Row(b->GetContainer(), 2), Towards({0, 0, 0}, Elmvar_CamEye), "the scene camera again");
}

TEST_F(BillboardTest, WithScaleTheEntitysOwnScaleStays) {
  Mtx_t big;
  Mtx_Identity(&big);
  big.m[0] = big.m[5] = big.m[10] = 2.0f;
  big.m[12] = 1.0f, big.m[13] = 2.0f, big.m[14] = 3.0f;
  BillboardComponent* b = Make("sign", big);
  ASSERT_NE(b, nullptr);
  // Ten units straight ahead along z, so the turn is close to none and the row lengths show the
  // scale.
  Elmvar_CamEye = {1, 2, 13};
  ComponentRig_Step(0.02f);
  for (int r = 0; r < 3; ++r) {
    const V_t row = Row(b->GetContainer(), r);
    EXPECT_NEAR(V_Mag(&row), 2.0f, 1e-4f) << r;
  }
  ExpectNear(Row(b->GetContainer(), 3), {1, 2, 3}, "in place");
  // Writing the result back to the local matrix would feed one frame's turn into the next.
  EXPECT_EQ(b->GetContainer()->local.m[0], 2.0f) << "only the world matrix changes";
}

TEST_F(BillboardTest, WithTheCameraStraightAboveAFullOneStaysANumber) {
  Mtx_t at;
  Mtx_Identity(&at);
  BillboardComponent* b = Make("sprite", at);
  ASSERT_NE(b, nullptr);
  // Above and below, the view direction is parallel to the world's up and their cross product is
  // zero; at the origin the direction itself is zero. Normalising either without a check would
  // give NaN.
  for (const V_t& eye : {V_t{0, 10, 0}, V_t{0, -10, 0}, V_t{0, 0, 0}}) {
    Elmvar_CamEye = eye;
    ComponentRig_Step(0.02f);
    const Mtx_t& m = *b->GetContainer()->GetCompMtx();
    for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(m.m[k])) << k;
    const V_t r = Row(b->GetContainer(), 0);
    EXPECT_NEAR(V_Mag(&r), 1.0f, 1e-4f);
  }
}

}  // namespace

}  // namespace billboard_component_test

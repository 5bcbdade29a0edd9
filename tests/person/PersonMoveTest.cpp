// A body's steering (wanted velocity, move mode, running, turn), its heading
// requests, its ground probe against bodies in a physics world, and its
// geometric queries.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/character/Character.h"
#include "components/SurfaceComponents.h"
#include "core/Vector.h"
#include "person/PersonSim.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpShape.h"
#include "tests/person/PersonRig.h"

namespace person_move_test {

constexpr f32 kRoot2 = 0.70710678f;

class PersonMove : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, 0.0f);
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
    AddCharacters({"hero"});
    PersonSimDesc d = Person();
    d.maxSpeed = 4.0f;
    d.walkSpeed = 1.5f;
    d.bwdFactor = 0.5f;
    d.strafeFactor = 0.25f;
    d.strafeAngle = kRoot2;
    d.runFwdThreshold = 0.5f;
    d.runBwdThreshold = 0.5f;
    d.runStrafeThreshold = 0.6f;
    d.analogMoveSpd = 1;
    d.maxGroundDist = 1.5f;
    d_ = d;
    AddPerson("walker", d);
    d.analogMoveSpd = 0;
    AddPerson("snapper", d);
    body_ = new PersonSim();
  }
  void TearDown() override {
    if (body_->mbActive) body_->Destroy();
    delete body_;
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    PersonRig::TearDown();
  }
  // Facing +x: forward (1, 0, 0), the side row (0, 0, -1).
  void Create(const char* desc, V_t at = {0, 1.5f, 0}, float angle = 0.0f) {
    OutputCapture quiet;
    body_->Create(&at, angle, Desc(desc), Char("hero"), 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
  }
  // A box of half size 0.5 in the world, on a layer the ground ray meets.
  static hkpRigidBody* Box(const V_t& at, hkpMotion::MotionType motion = hkpMotion::MOTION_FIXED) {
    hkVector4 half;
    half.set(0.5f, 0.5f, 0.5f);
    auto* shape = new hkpBoxShape(half, 0.0f);
    hkpRigidBody* body =
        HavokPhysics::CreateRigidBody(shape, &at, nullptr, 1, motion, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  static void ExpectV(const V_t& got, const V_t& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what;
  }

  PersonSimDesc d_;
  PersonSim* body_ = nullptr;
};

TEST_F(PersonMove, SteeringScalesSnapsClassifiesAndTurns) {
  struct Case {
    const char* what;
    const char* desc;
    V_t previous;  // the wish of the call before
    V_t direction;
    int result;
    V_t velocity;
    bool running;
    int mode;
    f32 turn;
  } cases[] = {
      {"forward at full length runs", "walker", {1, 0, 0}, {1, 0, 0}, 1, {4, 0, 0}, true, 0, 0},
      // m = 0.4 gives 1.6 < 2.0: the walk speed, and m = 0.5 is not past 0.5.
      {"a short push snaps to walking", "snapper", {1, 0, 0}, {0.4f, 0, 0}, 1, {1.5f, 0, 0}, false, 0, 0},
      {"a tiny push snaps to a stop", "snapper", {1, 0, 0}, {0.05f, 0, 0}, 1, {0, 0, 0}, false, 0, 0},
      {"a long push snaps to full speed", "snapper", {1, 0, 0}, {0.6f, 0, 0}, 1, {4, 0, 0}, true, 0, 0},
      {"straight back scales by the root of the factor",
       "walker",
       {-1, 0, 0},
       {-1, 0, 0},
       1,
       {-4 * kRoot2, 0, 0},
       true,
       1,
       0},
      // Toward +z is against the side row: turn toward it, by its sine.
      // m = sqrt(0.5 + 0.5 x 0.25), a length of 3.162.
      {"forward and aside turns", "walker", {1, 0, 0}, {kRoot2, 0, kRoot2}, 1, {2.2361f, 0, 2.2361f}, true, 0, kRoot2},
      // The mode comes from the previous wish (+z, the body's left side is
      // (0, 0, 1)): sideways, no turn, the strafe threshold (m = 0.5).
      {"sideways walks under the strafe threshold", "walker", {0, 0, 1}, {0, 0, 1}, 1, {0, 0, 2}, false, 3, 0},
      {"the other side", "walker", {0, 0, -1}, {0, 0, -1}, 1, {0, 0, -2}, false, 2, 0},
      // A stopped body's wish scales to (1, 0, 0): forward when facing +x.
      {"after a stop", "walker", {0, 0, 0}, {-1, 0, 0}, 1, {-4 * kRoot2, 0, 0}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Create(c.desc);
    body_->mvMoveVel = c.previous;
    EXPECT_EQ(body_->SetMoveDirection(&c.direction), c.result);
    ExpectV(body_->mvMoveVel, c.velocity, "velocity");
    EXPECT_EQ(body_->TstFlag(PSF_RUNNING), c.running);
    EXPECT_EQ(body_->mnMoveMode, c.mode);
    EXPECT_NEAR(body_->mfTurnTarget, c.turn, 1e-4f);
    body_->Destroy();
  }
}

TEST_F(PersonMove, TheMoveModeFollowsTheHeadingAndNeedsItsBit) {
  // Facing +z, a stopped body's (1, 0, 0) lies on its right (left side
  // (-1, 0, 0)): mode 2.
  Create("walker", {0, 1.5f, 0}, float(M_PI / 2));
  const V_t ahead = {0, 0, 1};
  body_->SetMoveDirection(&ahead);
  EXPECT_EQ(body_->mnMoveMode, 2);
  body_->mvMoveVel = {};
  body_->ClrFlag(PSF_MOVE_MODES);
  body_->SetMoveDirection(&ahead);
  EXPECT_EQ(body_->mnMoveMode, 0);
}

TEST_F(PersonMove, StatesAndTheMoveLockDecideWhetherTheWishIsTaken) {
  Create("walker");
  const V_t push = {0.5f, 0, 0.25f};
  // In the air the wish is direction x "max", no factors; running is cleared.
  body_->mnState = 3;
  body_->SetFlag(PSF_RUNNING);
  body_->mfTurnTarget = 0.3f;
  EXPECT_EQ(body_->SetMoveDirection(&push), 1);
  ExpectV(body_->mvMoveVel, {2, 0, 1}, "air");
  EXPECT_FALSE(body_->TstFlag(PSF_RUNNING));
  EXPECT_EQ(body_->mfTurnTarget, 0.0f);

  for (int state : {1, 6, 7, 9, 10, 13}) {
    SCOPED_TRACE(state);
    body_->mnState = state;
    body_->mvMoveVel = {1, 2, 3};
    body_->SetFlag(PSF_RUNNING);
    EXPECT_EQ(body_->SetMoveDirection(&push), 0);
    ExpectV(body_->mvMoveVel, {0, 0, 0}, "zeroed");
    EXPECT_FALSE(body_->TstFlag(PSF_RUNNING));
  }

  body_->mnState = 0;
  body_->mvMoveVel = {1, 2, 3};
  body_->mfMoveLockTime = 0.5f;
  EXPECT_EQ(body_->SetMoveDirection(&push), 0);
  ExpectV(body_->mvMoveVel, {1, 2, 3}, "locked: unchanged");
}

TEST_F(PersonMove, SetAngleByState) {
  Create("walker");
  struct Case {
    int state;
    bool stunned;
    f32 target, angle, prev;
  } cases[] = {
      {0, false, 1.0f, 1.0f, 0.25f},  // idle keeps the heading it turns from
      {2, false, 1.0f, 1.0f, -5.0f},   {7, false, 1.0f, 0.25f, -5.0f},
      {12, false, 1.0f, 0.25f, -5.0f}, {2, true, -9.0f, 0.25f, -5.0f},  // stunned: not even the target
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    body_->mnState = c.state;
    body_->mfAngle = 0.25f;
    body_->mfPrevAngle = -5.0f;
    body_->mfTargetAngle = -9.0f;
    if (c.stunned)
      body_->SetFlag(PSF_STUNNED);
    else
      body_->ClrFlag(PSF_STUNNED);
    body_->SetAngle(1.0f, 1);
    EXPECT_EQ(body_->mfTargetAngle, c.target);
    EXPECT_EQ(body_->mfAngle, c.angle);
    EXPECT_EQ(body_->mfPrevAngle, c.prev);
  }
}

TEST_F(PersonMove, AHitTakesTheGroundItsNormalItsMotionAndItsSurface) {
  // The body stands off the box's centre, so the spin carries its feet.
  hkpRigidBody* ground = Box({0, 0, 0}, hkpMotion::MOTION_KEYFRAMED);
  hkVector4 v, w;
  v.set(1, 0, 0);
  w.set(0, 1, 0);
  ground->setLinearVelocity(v);
  ground->setAngularVelocity(w);
  SurfacePropertiesParams params = {};
  params.words1[5] = 1;
  SurfacePropertiesComponent surface(int(RigId("ground")), nullptr, &params);
  HavokPhysics::SetObjectSurfaceComponent(ground, &surface);

  Create("walker", {0.3f, 1.5f, 0.2f});
  EXPECT_EQ(body_->DoRayCast(1), ground);
  EXPECT_NEAR(body_->mfGroundHeight, 0.5f, 1e-3f);
  ExpectV(body_->mvGroundNormal, {0, 1, 0}, "normal");
  // (1, 0, 0) + (0, 1, 0) x (0.3, 1.5, 0.2)
  ExpectV(body_->mvGroundVel, {1.2f, 0, -0.3f}, "ground velocity");
  EXPECT_EQ(body_->mpGroundSurface, &surface);
  EXPECT_TRUE(body_->TstFlag(PSF_GROUND_SURFACE_FLAG));

  // Without update the height stays; the motion and surface are still read.
  params.words1[5] = 0;
  SurfacePropertiesComponent plain(int(RigId("plain")), nullptr, &params);
  HavokPhysics::SetObjectSurfaceComponent(ground, &plain);
  body_->mfGroundHeight = 7.0f;
  EXPECT_EQ(body_->DoRayCast(0), ground);
  EXPECT_EQ(body_->mfGroundHeight, 7.0f);
  EXPECT_EQ(body_->mpGroundSurface, &plain);
  EXPECT_FALSE(body_->TstFlag(PSF_GROUND_SURFACE_FLAG));
  HavokPhysics::SetObjectSurfaceComponent(ground, nullptr);
}

TEST_F(PersonMove, AMissKeepsTheLowerGroundAndForgetsTheRest) {
  Box({0, 0, 0});
  // Start 1.9, length 1.5 + 0.4 + 1 = 2.9: the ray ends at -1.0.
  Create("walker", {10, 1.5f, 0});
  SurfacePropertiesComponent old(int(RigId("old")), nullptr, nullptr);
  struct Case {
    f32 before, after;
  } cases[] = {{5.0f, -1.0f}, {-3.0f, -3.0f}};
  for (const Case& c : cases) {
    body_->mfGroundHeight = c.before;
    body_->mvGroundNormal = {1, 0, 0};
    body_->mvGroundVel = {1, 1, 1};
    body_->mpGroundSurface = &old;
    body_->SetFlag(PSF_GROUND_SURFACE_FLAG);
    EXPECT_EQ(body_->DoRayCast(1), nullptr);
    EXPECT_NEAR(body_->mfGroundHeight, c.after, 1e-5f);
    ExpectV(body_->mvGroundNormal, {0, 1, 0}, "normal");
    ExpectV(body_->mvGroundVel, {0, 0, 0}, "velocity");
    EXPECT_EQ(body_->mpGroundSurface, nullptr);
    EXPECT_FALSE(body_->TstFlag(PSF_GROUND_SURFACE_FLAG));
  }
}

TEST_F(PersonMove, AUserAnimationProbesUnderThePelvisToo) {
  hkpRigidBody* floor = Box({0, 0, 0});
  hkpRigidBody* step = Box({3, -0.5f, 0});
  Create("walker");
  ASSERT_NE(body_->mpCharacter, nullptr);
  body_->mnPelvisBone = 0;
  body_->mpCharacter->mnLod = 0;
  body_->mPelvisMtx.m[12] = 3.0f, body_->mPelvisMtx.m[13] = 0.0f, body_->mPelvisMtx.m[14] = 0.0f;

  // Not in the user animation: the pelvis is not probed.
  body_->mfAnimGroundHeight = 9.0f;
  EXPECT_EQ(body_->DoRayCast(1), floor);
  EXPECT_EQ(body_->mfAnimGroundHeight, 9.0f);

  body_->mnState = 8;
  EXPECT_EQ(body_->DoRayCast(1), step);
  EXPECT_NEAR(body_->mfGroundHeight, 0.5f, 1e-3f);
  EXPECT_NEAR(body_->mfAnimGroundHeight, 0.0f, 1e-3f);

  // The billboard level has no pose to follow.
  body_->mpCharacter->mnLod = 3;
  body_->mfAnimGroundHeight = 9.0f;
  EXPECT_EQ(body_->DoRayCast(1), floor);
  EXPECT_EQ(body_->mfAnimGroundHeight, 9.0f);

  // A pelvis over nothing leaves the height; the ground is still the body
  // the origin's ray hit.
  body_->mpCharacter->mnLod = 0;
  body_->mPelvisMtx.m[12] = 20.0f;
  EXPECT_EQ(body_->DoRayCast(1), floor);
  EXPECT_EQ(body_->mfAnimGroundHeight, 9.0f);
  EXPECT_NEAR(body_->mfGroundHeight, 0.5f, 1e-3f);

  // Nothing under either: no ground body.
  body_->mvPos = {20, 1.5f, 0};
  EXPECT_EQ(body_->DoRayCast(1), nullptr);
}

TEST_F(PersonMove, TheAiSuppliesTheGroundOnlyWhileItsBitIsSet) {
  Create("walker");
  const V_t slope = {0, kRoot2, kRoot2};
  body_->mvGroundVel = {1, 0, 0};
  body_->SetFlag(PSF_GROUND_SURFACE_FLAG);
  body_->SetGroundNormal(&slope, 4.0f);
  EXPECT_EQ(body_->mfGroundHeight, 1.5f);
  body_->SetFlag(PSF_GROUND_OVERRIDE);
  body_->SetGroundNormal(&slope, 4.0f);
  ExpectV(body_->mvGroundNormal, slope, "normal");
  EXPECT_EQ(body_->mfGroundHeight, 4.0f);
  EXPECT_EQ(body_->mfAnimGroundHeight, 4.0f);
  ExpectV(body_->mvGroundVel, {0, 0, 0}, "velocity");
  EXPECT_FALSE(body_->TstFlag(PSF_GROUND_SURFACE_FLAG));
}

TEST_F(PersonMove, GeometricQueriesGoThroughTheCharacterAtTheRenderMatrix) {
  Create("walker", {1, 2, 3});
  EXPECT_EQ(body_->GetBallRadius(), 0.4f);
  // No capsules: the zone's centre is the character's origin, which the
  // render matrix puts a centimetre under the body.
  V_t head, chest;
  body_->GetHeadPosition(&head);
  body_->GetBodyPosition(&chest);
  ExpectV(head, {1, 1.99f, 3}, "head");
  ExpectV(chest, {1, 1.99f, 3}, "body");
  const V_t a = {0, 0, 0}, b = {2, 4, 6};
  f32 fraction = -1;
  int capsule = -1;
  V_t normal;
  EXPECT_EQ(body_->IntersectSegmentCapsules(&a, &b, &fraction, &capsule, &normal), 0);

  body_->SetCharacter(nullptr, 0);
  body_->GetHeadPosition(&head);
  ExpectV(head, {1, 2, 3}, "no character: the position");
}

}  // namespace person_move_test

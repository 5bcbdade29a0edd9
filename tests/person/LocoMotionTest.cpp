// The locomotion on the physics kit: which layer and pacing a body gets, how
// an AI proxy integrates every fourth frame and glides in between, the
// shapes and the crouch refusal, the physical switches, the accelerations,
// support and air time, and the rigid-body variant with its zone list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/ZoneComponent.h"
#include "components/ZoneList.h"
#include "core/SysRand.h"
#include "person/HavokLocoMotion.h"
#include "person/PersonProxy.h"
#include "platform/HavokPhysics.h"
#include "sdk/physics/hkpPhantom.h"
#include "tests/fixtures/FixedBox.h"
#include "tests/fixtures/KitVector.h"
#include "tests/person/PersonRig.h"

namespace locomotion_test {

constexpr float kDt = 1.0f / 60.0f;
// The fixture overrides the descriptor's length but not its radius, so this has to equal the
// radius that Person() supplies; tests use it to turn proxy centre heights into feet heights.
constexpr float kRadius = 0.4f;
constexpr float kLength = 1.0f;

// Fixture that builds a physics world and three person descriptors: "walker" is a capsule proxy,
// "ball" a proxy without length, "rigid" a rigid body. Tests create bodies through Body() and
// reach the locomotion behind them through Loco().
class LocoRig : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, -9.8f);
    ASSERT_NE(World(), nullptr);
    // One descriptor is altered between the AddPerson calls, so their order matters: the length is
    // put back after "ball", or "rigid" would be built without length too.
    PersonSimDesc d = Person();
    d.proxyLength = kLength;
    d.maxGroundDist = 0.5f;
    // The air test expects a net pull of 8.0, which is the world's 9.8 less this 1.8.
    d.airExtraGravity = 1.8f;
    // The four accelerations all differ, so a mix-up of side with forward, or of standing with
    // moving, gives a wrong number in the air test.
    d.standSideAccel = 1.0f;
    d.standFwdAccel = 2.0f;
    d.moveSideAccel = 3.0f;
    d.moveFwdAccel = 4.0f;
    AddPerson("walker", d);
    d.proxyLength = 0.0f;
    AddPerson("ball", d);
    d.proxyLength = kLength;
    d.rigidBody = 1;
    AddPerson("rigid", d);
  }
  void TearDown() override {
    // Bodies go before the world, because destroying one takes its phantom or rigid body out of
    // that world. Some tests call Destroy themselves; mbActive keeps those from being destroyed
    // twice, while the delete still frees them.
    for (PersonSim* b : bodies_) {
      if (b->mbActive) b->Destroy();
      delete b;
    }
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    PersonRig::TearDown();
  }

  static hkpWorld* World() { return HavokPhysics::GetWorld(); }

  // A body with its feet at `at`, without a character or extras.
  PersonSim* Body(const char* desc, V_t at, int player = 0, int physical = 1) {
    auto* b = new PersonSim();
    // Stored before Create runs, so TearDown frees the object whatever Create does.
    bodies_.push_back(b);
    OutputCapture quiet;
    b->Create(&at, 0.0f, Desc(desc), nullptr, 0, 0, 1, 0, physical, 0, player, nullptr, nullptr, 0);
    return b;
  }
  // The cast is unchecked; it relies on Create having installed a HavokLocoMotion.
  static HavokLocoMotion* Loco(PersonSim* b) { return static_cast<HavokLocoMotion*>(b->mpLocoMotion); }

  // A floor whose top is at height y.
  static void Floor(float y) { FixedBox_Add({0.0f, y - 1.0f, 0.0f}, {50.0f, 1.0f, 50.0f}); }

  // Owns the bodies. Some tests also use its size to space bodies out: the size is read before
  // Body() adds the new one, so the first stands at x = 0 and the next at x = 4.
  std::vector<PersonSim*> bodies_;
};

// Period 3 means a counter running 0, 1, 2, 3, hence one integration in four frames; period 0
// integrates on each frame. Player numbers 0 and -1 both count as no player.
TEST_F(LocoRig, PlayersGetTheirLayerAndEveryFrameOthersTheAiLayerAndEveryFourth) {
  struct Case {
    int player;
    u32 layer;
    int period;
  } cases[] = {{1, 18, 0}, {2, 18, 0}, {0, 19, 3}, {-1, 19, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.player);
    PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f}, c.player);
    HavokLocoMotion* loco = Loco(b);
    ASSERT_NE(loco->mpProxy, nullptr);
    EXPECT_EQ(loco->mnIntegratePeriod, c.period);
    EXPECT_EQ(loco->mpProxy->mnPeriod, c.period);
    // The starting phase is random, so just its range can be checked here; with period 0 the range
    // shrinks to exactly 0.
    EXPECT_GE(loco->mpProxy->mnFrame, 0);
    EXPECT_LE(loco->mpProxy->mnFrame, c.period);
    EXPECT_EQ(loco->mpPhantom->getCollidable()->getCollisionFilterInfo(), c.layer);
    EXPECT_EQ(World()->getPhantoms().back(), loco->mpPhantom);
    // The kit objects lead back to the body.
    EXPECT_EQ(HavokPhysics::GetObjectProperty(loco->mpPhantom, HAVOKLOCO_PROPERTY_PERSON), b);
    // Bodies from earlier rounds stay at the same two spots, which does no harm because this test
    // never steps the world.
    PersonSim* r = Body("rigid", {5.0f, 10.0f, 0.0f}, c.player);
    ASSERT_NE(r->GetRigidBody(), nullptr);
    EXPECT_EQ(r->GetRigidBody()->getCollidable()->getCollisionFilterInfo(), c.layer);
  }
}

// Reproduces the draw outside the locomotion and compares. It holds as long as the phase is the
// first number InitPhysical takes from the generator; another draw before it would shift the
// result.
TEST_F(LocoRig, TheFirstPhaseComesFromTheGamesGenerator) {
  PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f}, 0);
  std::vector<int> phases;
  for (u32 seed = 1; seed <= 8; ++seed) {
    SysRand_Seed(seed);
    const int expected = SysRand_Next() % (HAVOKLOCO_AI_PERIOD + 1);
    // Seeded again because computing the expected value has already used up the first number.
    SysRand_Seed(seed);
    b->mpLocoMotion->InitPhysical(1);
    // The proxy is fetched anew after each InitPhysical, since that call makes the physics objects
    // again and an older pointer would dangle.
    ASSERT_NE(Loco(b)->mpProxy, nullptr);
    EXPECT_EQ(Loco(b)->mpProxy->mnFrame, expected);
    phases.push_back(expected);
  }
  // A count of 8 would mean that all eight seeds gave the same phase, and the AI bodies would then
  // integrate on the same frames.
  EXPECT_NE(std::count(phases.begin(), phases.end(), phases[0]), 8) << "the phases spread";
}

TEST_F(LocoRig, AnAiBodyIntegratesEveryFourthFrameAndGlidesWhileAPlayerFollowsItsProxy) {
  const V_t at = {0.0f, 10.0f, 0.0f};
  PersonSim* ai = Body("walker", at, 0);
  PersonSim* player = Body("walker", {20.0f, 10.0f, 0.0f}, 1);
  // Overrides the random starting phase, so that the first integration falls on frame 4 and the
  // table below applies.
  Loco(ai)->mpProxy->mnFrame = 0;
  const V_t walk = {1.0f, 0.0f, 0.0f};
  for (PersonSim* b : {ai, player}) {
    b->mpLocoMotion->SetVelocity(&walk);
    // Called once before the loop: the wanted velocity stays in force over the following
    // UpdateMotion calls.
    b->mpLocoMotion->CalcNewPosition(kDt);
  }
  // Frames 1-3 wait; the 4th integrates 4 frames' time and the shown
  // position then moves a quarter, a third, a half and all of the way left.
  const float glide[] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // On frame 4 the proxy jumps to 4 and the shown position goes to 1; on frames 5 to 7 it reaches
  // 2, 3 and 4. On frame 8 the proxy is at 8 and four steps are left again, so the shown body
  // trails by three frames but moves evenly.
  for (int frame = 1; frame <= 12; ++frame) {
    SCOPED_TRACE(frame);
    ai->mpLocoMotion->UpdateMotion(kDt);
    player->mpLocoMotion->UpdateMotion(kDt);
    const float proxyX = Loco(ai)->mpProxy->getPosition()(0);
    // The integer division rounds down to the last integrating frame: frame 7 gives 4, frame 8
    // gives 8. At speed 1 the distance is that many frame times.
    EXPECT_NEAR(proxyX, float(frame / 4 * 4) * kDt, 1e-5f);
    EXPECT_NEAR(ai->mvPos.x, glide[frame - 1] * kDt, 1e-5f);
    EXPECT_NEAR(ai->mvPos.y, at.y, 1e-5f) << "feet, not the proxy centre";
    EXPECT_EQ(Loco(ai)->mpProxy->mnFrame, frame % 4);
    EXPECT_NEAR(player->mvPos.x, 20.0f + float(frame) * kDt, 1e-5f);
    EXPECT_NEAR(player->mvVelocity.x, 1.0f, 1e-5f);
  }

  // A frame of no time neither counts nor glides, but still shows the body.
  ai->mpLocoMotion->UpdateMotion(kDt);
  PersonProxy* proxy = Loco(ai)->mpProxy;
  // Frame 12 integrated and left the counter at 0; the extra frame has moved it to 1, so the check
  // below starts in the middle of a period.
  const int counter = proxy->mnFrame;
  const float accumulated = proxy->mfAccumTime;
  const V_t smooth = proxy->mvSmoothPos;
  // Wiped so that the checks on mvPos prove the update wrote it, not that an old value survived.
  // The smoothed position is the proxy's centre, so the feet come out one radius lower.
  ai->mvPos = {};
  ai->mpLocoMotion->UpdateMotion(0.0f);
  EXPECT_EQ(proxy->mnFrame, counter);
  EXPECT_EQ(proxy->mfAccumTime, accumulated);
  EXPECT_EQ(proxy->mvSmoothPos.x, smooth.x);
  EXPECT_EQ(ai->mvPos.x, smooth.x);
  EXPECT_FLOAT_EQ(ai->mvPos.y, smooth.y - kRadius);
}

TEST_F(LocoRig, ShapesAreACapsuleStandingAndASphereCrouchingOrWithoutLength) {
  struct Case {
    const char* desc;
    int crouch;
    hkpShapeType shape;
  } cases[] = {{"walker", 0, HK_SHAPE_CAPSULE},
               {"walker", 1, HK_SHAPE_SPHERE},
               {"ball", 0, HK_SHAPE_SPHERE},
               {"ball", 1, HK_SHAPE_SPHERE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desc << " crouch " << c.crouch);
    PersonSim* b = Body(c.desc, {float(bodies_.size()) * 4.0f, 10.0f, 0.0f});
    HavokLocoMotion* loco = Loco(b);
    // Kept for its address alone, as the swap may free the shape it points to.
    const hkpShape* before = loco->mpPhantom->getCollidable()->getShape();
    EXPECT_EQ(b->mpLocoMotion->SetCrouch(c.crouch), 1);
    EXPECT_EQ(loco->mpPhantom->getCollidable()->getShape()->getType(), c.shape);
    EXPECT_NE(loco->mpPhantom->getCollidable()->getShape(), before) << "swapped even for a shape of the same kind";
    // Changing the shape must leave the phantom in the world, or the body would stop colliding
    // after a crouch.
    EXPECT_EQ(loco->mpPhantom->getWorld(), World());
  }
}

TEST_F(LocoRig, TurningThePhantomGivesItTheRotationsQuaternion) {
  PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f});
  const float h = std::sqrt(0.5f);
  // The three half turns have w = 0 and a matrix trace of 1 - 1 - 1 = -1, where a conversion that
  // divides by w fails. Between them they make x, y and z in turn the largest component.
  struct Case {
    const char* what;
    V_t x, y, z;  // the images of the axes
    float q[4];
  } cases[] = {
      {"none", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0, 1}},
      {"quarter about y", {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, h, 0, h}},
      {"half about x", {1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {1, 0, 0, 0}},
      {"half about y", {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0, 0}},
      {"half about z", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hkRotation r;
    const V_t* axes[3] = {&c.x, &c.y, &c.z};
    // The columns hold the images of the axes. A quarter turn about y sends x to (0, 0, -1) and z
    // to (1, 0, 0); using rows instead would give the opposite turn.
    for (int i = 0; i < 3; ++i) r.m_col[i] = V(axes[i]->x, axes[i]->y, axes[i]->z);
    b->mpLocoMotion->RotatePhantomShape(r, V(1.0f, 2.0f, 3.0f));
    const hkQuaternion q = Loco(b)->mpPhantom->getRotation();
    float dot = 0.0f;
    // q and -q are the same rotation, so the test takes the absolute dot product, which is 1 for
    // unit quaternions that agree up to sign.
    for (int i = 0; i < 4; ++i) dot += q(i) * c.q[i];
    EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f);
    EXPECT_EQ(Loco(b)->mpPhantom->getPosition()(2), 3.0f);
  }
}

TEST_F(LocoRig, StandingUpIsRefusedWhereTheCapsuleWouldSinkMoreThanFifteenCentimetres) {
  // Feet at 0.02: the standing capsule reaches up to 0.02 + 0.4 + 1.0 + 0.4.
  const float top = 0.02f + kRadius + kLength + kRadius;
  struct Case {
    float ceilingBelowTop;
    int stood;
  } cases[] = {{0.6f, 0}, {0.2f, 0}, {0.1f, 1}, {-0.5f, 1}};
  Floor(0.0f);
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceilingBelowTop);
    // Five apart, with ceilings reaching 1 to either side, so one case's box cannot touch
    // another's body.
    x += 5.0f;
    // The box is 0.5 high either way from its centre, which puts its underside at top -
    // ceilingBelowTop. For 0.2 that is 1.62, so the capsule would sink 0.2 and is refused; for 0.1
    // it is 1.72 and allowed; for -0.5 there is a free gap of half a metre.
    FixedBox_Add({x, top - c.ceilingBelowTop + 0.5f, 0.0f}, {1.0f, 0.5f, 1.0f});
    PersonSim* b = Body("walker", {x, 0.02f, 0.0f});
    HavokLocoMotion* loco = Loco(b);
    ASSERT_EQ(b->mpLocoMotion->SetCrouch(1), 1);
    const hkpShape* crouched = loco->mpPhantom->getCollidable()->getShape();
    const hkVector4 was = loco->mpProxy->getPosition();
    EXPECT_EQ(b->mpLocoMotion->SetCrouch(0), c.stood);
    if (c.stood) {
      EXPECT_EQ(loco->mpPhantom->getCollidable()->getShape()->getType(), HK_SHAPE_CAPSULE);
    } else {
      EXPECT_EQ(loco->mpPhantom->getCollidable()->getShape(), crouched) << "the old shape is kept";
      // A count above 1 would mean the refused attempt kept a reference to the old shape and
      // leaked it.
      EXPECT_EQ(crouched->getReferenceCount(), 1) << "held by the phantom alone";
    }
    const hkVector4 now = loco->mpProxy->getPosition();
    // Compared exactly: neither a successful nor a refused change may shift the proxy's centre, so
    // the taller shape has to grow upwards from the same lower sphere.
    EXPECT_EQ(now(0), was(0));
    EXPECT_EQ(now(1), was(1));
  }
}

TEST_F(LocoRig, WithoutPhysicsTheBodyMovesItselfAndTestsGroundByHeight) {
  PersonSim* b = Body("walker", {0.0f, 1.0f, 0.0f}, 0, 0);
  HavokLocoMotion* loco = Loco(b);
  // The phantom is made even without physics but stays out of the world, and no proxy goes with
  // it.
  EXPECT_NE(loco->mpPhantom, nullptr);
  EXPECT_EQ(loco->mpPhantom->getWorld(), nullptr);
  EXPECT_EQ(loco->mpProxy, nullptr);
  EXPECT_FALSE(b->TstFlag(PSF_PROXY_ACTIVE));
  EXPECT_EQ(b->mpLocoMotion->SetCrouch(1), 1);

  b->mfGroundHeight = 1.0f;
  struct Case {
    float height;
    int hit;
  } cases[] = {{0.0f, 1}, {0.049f, 1}, {0.051f, 0}, {1.0f, 0}};
  for (const Case& c : cases) {
    b->mvPos.y = 1.0f + c.height;
    EXPECT_EQ(b->mpLocoMotion->IsHitGround(), c.hit) << c.height;
  }

  // A stale air time is planted to show that CheckSupport resets it for a body outside physics,
  // rather than leaving it or counting on.
  Loco(b)->mfAirTime = 3.0f;
  b->mpLocoMotion->CheckSupport(kDt);
  EXPECT_EQ(Loco(b)->mfAirTime, 0.0f);
  b->mvPos = {0.0f, 1.0f, 0.0f};
  const V_t v = {6.0f, 0.0f, -3.0f}, once = {0.0f, 3.0f, 0.0f};
  b->mpLocoMotion->SetVelocity(&v);
  b->mpLocoMotion->SetVelChange(&once);
  // Half a second at velocity plus one-off change: x = 6 x 0.5 = 3, y = 1 + 3 x 0.5 = 2.5, z = -3
  // x 0.5 = -1.5. In the second call the change is spent, so y stays put.
  b->mpLocoMotion->CalcNewPosition(0.5f);
  EXPECT_FLOAT_EQ(b->mvPos.x, 3.0f);
  EXPECT_FLOAT_EQ(b->mvPos.y, 2.5f);
  EXPECT_FLOAT_EQ(b->mvPos.z, -1.5f);
  b->mpLocoMotion->CalcNewPosition(0.5f);
  EXPECT_FLOAT_EQ(b->mvPos.y, 2.5f) << "the change applies once";
  // Without a proxy, UpdateMotion reports the wanted velocity as the body's own.
  b->mpLocoMotion->UpdateMotion(kDt);
  EXPECT_EQ(b->mvVelocity.x, 6.0f);
}

TEST_F(LocoRig, TheForcedBitKeepsTheBodyInTheWorld) {
  for (const char* desc : {"walker", "rigid"}) {
    SCOPED_TRACE(desc);
    PersonSim* b = Body(desc, {float(bodies_.size()) * 4.0f, 10.0f, 0.0f}, 0, 0);
    HavokLocoMotion* loco = Loco(b);
    // Asks the physics objects themselves and also checks that PSF_PROXY_ACTIVE agrees. A proxy
    // body counts as present only with both its phantom in the world and its proxy made.
    auto inWorld = [&] {
      const bool in = loco->mpRigidBody ? loco->mpRigidBody->getWorld() != nullptr
                                        : loco->mpPhantom->getWorld() != nullptr && loco->mpProxy != nullptr;
      EXPECT_EQ(in, b->TstFlag(PSF_PROXY_ACTIVE));
      return in;
    };
    // The steps form a sequence: each starts from the state the last one left, so their order
    // cannot change. The member pointer lets one table drive both switches.
    struct Step {
      const char* what;
      void (LocoMotion::*call)(int);
      int on;
      bool in;
    } steps[] = {
        {"wanted without the physical bit", &LocoMotion::SetPhysicalInternal, 1, false},
        {"forced", &LocoMotion::ForcePhysicalInternal, 1, true},
        {"unwanted but forced", &LocoMotion::SetPhysicalInternal, 0, true},
        {"unforced", &LocoMotion::ForcePhysicalInternal, 0, false},
    };
    for (const Step& s : steps) {
      (b->mpLocoMotion->*s.call)(s.on);
      EXPECT_EQ(inWorld(), s.in) << s.what;
    }
    // The body was created with physical 0; with the bit now set, the same request that failed in
    // the first step succeeds.
    b->SetFlag(PSF_PHYSICAL);
    b->mpLocoMotion->SetPhysicalInternal(1);
    EXPECT_TRUE(inWorld()) << "physical and wanted";
  }
}

TEST_F(LocoRig, WalkingFollowsTheGroundUnlessItIsTooSteepOrTheBodyAsksNot) {
  PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f});
  b->mfDeltaTime = 0.5f;
  b->mvGroundVel = {0.0f, 0.0f, 2.0f};
  // For the normal (0.6, 0.8, 0) the dot product is 0.6 - 0.8 = -0.2; taking that much of the
  // normal away leaves (1.12, -0.84, 0). A normal with y = 0.4 is too steep, so the velocity stays
  // as asked, though the ground's motion is still added.
  const V_t wanted = {1.0f, -1.0f, 0.0f};
  struct Case {
    bool follow;
    V_t normal;
    // The height pull aims 1 cm above the ground. At -0.01 the feet are already there and nothing
    // is added; at 0.09 they are 0.1 short of it, which gives the upward 1.0 of the last case.
    float belowGround;
    V_t expected;
  } cases[] = {
      // Projected onto the plane, plus the ground's own motion.
      {true, {0.0f, 1.0f, 0.0f}, -0.01f, {1.0f, 0.0f, 2.0f}},
      {true, {0.6f, 0.8f, 0.0f}, -0.01f, {1.0f - 0.6f * -0.2f, -1.0f - 0.8f * -0.2f, 2.0f}},
      {true, {0.9165f, 0.4f, 0.0f}, -0.01f, {1.0f, -1.0f, 2.0f}},
      {false, {0.6f, 0.8f, 0.0f}, -0.01f, {1.0f, -1.0f, 2.0f}},
      // 10 cm under the ground: pulled up by 20 x 0.1 x 0.5.
      {true, {0.0f, 1.0f, 0.0f}, 0.09f, {1.0f, 1.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.normal.y << " follow " << c.follow);
    // Set or cleared in each round, because the flag would otherwise carry over from the case
    // before.
    if (c.follow)
      b->SetFlag(PSF_INITIAL);
    else
      b->ClrFlag(PSF_INITIAL);
    b->mvGroundNormal = c.normal;
    b->mvPos.y = b->mfGroundHeight - c.belowGround;
    b->mpLocoMotion->CalcMoveAcc(&wanted);
    const V_t* v = b->mpLocoMotion->GetVelocity();
    EXPECT_NEAR(v->x, c.expected.x, 1e-5f);
    EXPECT_NEAR(v->y, c.expected.y, 1e-5f);
    EXPECT_NEAR(v->z, c.expected.z, 1e-5f);
  }
}

TEST_F(LocoRig, InTheAirGravityPullsAndTheBodySteersByItsOwnAxes) {
  PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f});
  b->mfDeltaTime = 0.5f;
  b->mvVelocity = {0.0f, 1.0f, 0.0f};
  // Heading 0: side axis (0, 0, -1), forward (1, 0, 0).
  const V_t wanted = {2.0f, 0.0f, 2.0f};
  struct Case {
    bool standing;
    const V_t* wanted;
    V_t expected;
  } cases[] = {
      {false, nullptr, {0.0f, 1.0f - 8.0f * 0.5f, 0.0f}},
      {false, &wanted, {4.0f * 2.0f * 0.5f, -3.0f, 3.0f * 2.0f * 0.5f}},
      {true, &wanted, {2.0f * 2.0f * 0.5f, -3.0f, 1.0f * 2.0f * 0.5f}},
  };
  for (const Case& c : cases) {
    if (c.standing)
      b->SetFlag(PSF_STANDING_JUMP);
    else
      b->ClrFlag(PSF_STANDING_JUMP);
    // Starts from mvVelocity and leaves it alone, putting the result in GetVelocity; that is why
    // all three cases fall from 1 to -3 and do not add up.
    b->mpLocoMotion->CalcAirAcc(c.wanted);
    const V_t* v = b->mpLocoMotion->GetVelocity();
    EXPECT_NEAR(v->x, c.expected.x, 1e-5f);
    EXPECT_NEAR(v->y, c.expected.y, 1e-5f);
    EXPECT_NEAR(v->z, c.expected.z, 1e-5f);
  }
  // Compares addresses: the direction is a view into the body's matrix, so it follows the heading
  // and must not outlive the body.
  EXPECT_EQ(b->mpLocoMotion->GetDirection(), reinterpret_cast<V_t*>(&b->mMtx.m[8]));
}

TEST_F(LocoRig, AirTimeCountsWithoutSupportAndDecidesBeingInTheAir) {
  Floor(0.0f);
  // Made as a player so that it integrates on each update; an AI body could let these three frames
  // pass without moving its proxy.
  PersonSim* b = Body("walker", {0.0f, 0.02f, 0.0f}, 1);
  HavokLocoMotion* loco = Loco(b);
  for (int i = 0; i < 3; ++i) {
    b->mpLocoMotion->UpdateMotion(kDt);
    b->mpLocoMotion->CheckSupport(kDt);
  }
  EXPECT_EQ(loco->mfAirTime, 0.0f);
  EXPECT_EQ(b->mpLocoMotion->IsHitGround(), 1);

  // Beam takes the proxy's centre, so the radius is added to bring the feet to height 3.
  const V_t up = {0.0f, 3.0f + kRadius, 0.0f};
  b->mpLocoMotion->Beam(&up);
  for (int i = 0; i < 3; ++i) {
    b->mpLocoMotion->UpdateMotion(kDt);
    b->mpLocoMotion->CheckSupport(kDt);
  }
  EXPECT_NEAR(loco->mfAirTime, 3.0f * kDt, 1e-6f);
  EXPECT_EQ(b->mpLocoMotion->IsHitGround(), 0);

  b->mfGroundHeight = 0.0f;
  // By now the air time is 3/60 = 0.05 s and the feet are about 3 above the ground. With both ray
  // flags, time and height must each pass their minimum. The last case lacks the allowed flag: its
  // minimums are ignored and a height above 0.5 is enough.
  struct Case {
    u64 rayFlags;
    float minTime, minHeight;
    int inAir;
  } cases[] = {
      {PSF_RAYCAST_ENABLED | PSF_RAYCAST_ALLOWED, 0.01f, 1.0f, 1},
      {PSF_RAYCAST_ENABLED | PSF_RAYCAST_ALLOWED, 1.0f, 1.0f, 0},   // not long enough
      {PSF_RAYCAST_ENABLED | PSF_RAYCAST_ALLOWED, 0.01f, 5.0f, 0},  // not high enough
      {PSF_RAYCAST_ENABLED, 1.0f, 5.0f, 1},                         // higher than "maxgrounddist"
  };
  for (const Case& c : cases) {
    // Both flags are cleared first, or the last case would keep the allowed flag from the one
    // before.
    b->ClrFlag(PSF_RAYCAST_ENABLED | PSF_RAYCAST_ALLOWED);
    b->SetFlag(c.rayFlags);
    EXPECT_EQ(b->mpLocoMotion->IsInAir(c.minTime, c.minHeight), c.inAir) << c.minTime << " " << c.minHeight;
  }
}

TEST_F(LocoRig, BeamingMovesTheProxyAtOnceAndItIntegratesNext) {
  PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f}, 0);
  PersonProxy* proxy = Loco(b)->mpProxy;
  // Starts the counter at the far end from where Beam should put it, so the jump to mnPeriod is
  // visible.
  proxy->mnFrame = 0;
  const V_t to = {7.0f, 3.0f, -2.0f};
  b->mpLocoMotion->Beam(&to);
  EXPECT_EQ(proxy->getPosition()(0), 7.0f);
  // The smoothed position has to jump as well, or the shown body would glide across the map to its
  // new place.
  EXPECT_EQ(proxy->mvSmoothPos.z, -2.0f);
  EXPECT_EQ(proxy->mnFrame, proxy->mnPeriod);
  const V_t walk = {1.0f, 0.0f, 0.0f};
  b->mpLocoMotion->SetVelocity(&walk);
  b->mpLocoMotion->CalcNewPosition(kDt);
  b->mpLocoMotion->UpdateMotion(kDt);
  EXPECT_EQ(proxy->mnFrame, 0) << "integrated";
  EXPECT_GT(proxy->getPosition()(0), 7.0f);

  b->mpLocoMotion->Freeze();
  EXPECT_EQ(proxy->mvWantVel.x, 0.0f);
}

TEST_F(LocoRig, TheRigidBodyIgnoresTheWorldsGravityEvenAfterLeavingAndComingBack) {
  PersonSim* b = Body("rigid", {0.0f, 10.0f, 0.0f});
  hkpRigidBody* body = b->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(Loco(b)->mpPhantom, nullptr);
  // Flies for one second. Free fall would drop the body about 4.9, so holding the height to a
  // millimetre proves the gravity is cancelled. The world steps first because UpdateMotion then
  // reads the result back into the body.
  auto fly = [&] {
    for (int i = 0; i < 60; ++i) {
      HavokPhysics::Update(kDt);
      b->mpLocoMotion->UpdateMotion(kDt);
    }
    EXPECT_NEAR(b->mvPos.y, 10.0f, 1e-3f);
    EXPECT_NEAR(b->mvVelocity.y, 0.0f, 1e-3f);
  };
  fly();
  b->mpLocoMotion->SetPhysicalInternal(0);
  EXPECT_EQ(body->getWorld(), nullptr);
  EXPECT_TRUE(World()->getActions().empty()) << "its anti-gravity left with it";
  b->mpLocoMotion->SetPhysicalInternal(1);
  // Exactly one action: none would let the body fall, and a second would push it upwards.
  EXPECT_EQ(World()->getActions().size(), 1u);
  fly();

  const V_t to = {3.0f, 4.0f, 5.0f};
  b->mpLocoMotion->Beam(&to);
  EXPECT_EQ(body->getPosition()(2), 5.0f);
  const V_t v = {1.0f, 0.0f, 0.0f};
  b->mpLocoMotion->SetVelocity(&v);
  // Hands the velocity to the rigid body at once, without a world step in between.
  b->mpLocoMotion->CalcNewPosition(kDt);
  EXPECT_EQ(body->getLinearVelocity()(0), 1.0f);
  b->mpLocoMotion->Freeze();
  EXPECT_EQ(body->getLinearVelocity()(0), 0.0f);

  b->Destroy();
  EXPECT_TRUE(World()->getEntities().empty());
  EXPECT_TRUE(World()->getActions().empty());
}

TEST_F(LocoRig, ARigidBodyCarriesItsZoneListAndANewBodyANewList) {
  PersonSim* b = Body("rigid", {0.0f, 10.0f, 0.0f});
  hkpRigidBody* first = b->GetRigidBody();
  ZoneList* list = b->mpZoneList;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetPerson(), b);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(first, ZONELIST_PROPERTY), list);

  // An extra reference keeps the first body alive after InitPhysical replaces it, so that its
  // property and reference count can still be read.
  first->addReference();
  b->mpLocoMotion->InitPhysical(1);
  hkpRigidBody* second = b->GetRigidBody();
  EXPECT_NE(second, first);
  ASSERT_NE(b->mpZoneList, nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(second, ZONELIST_PROPERTY), b->mpZoneList);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(first, ZONELIST_PROPERTY), nullptr) << "the old list left the old body";
  EXPECT_EQ(first->getReferenceCount(), 1) << "only ours is left";
  first->removeReference();

  // A proxy body has no list.
  b->ChangeDesc(Desc("walker"));
  EXPECT_EQ(b->mpZoneList, nullptr);
  EXPECT_EQ(b->GetRigidBody(), nullptr);
  EXPECT_EQ(World()->getEntities().size(), 0u);
  EXPECT_EQ(World()->getPhantoms().size(), 1u);
}

TEST_F(LocoRig, AZonePhantomThatMeetsTheRigidBodyHandsItsZoneToTheBodysList) {
  {
    OutputCapture quiet;
    ComponentRig_Archetypes(R"(<archetypes name="loco"><archetype name="zonebox">
      <component name="z" type="zone"><bool name="isactive" value="no"/></component>
    </archetype></archetypes>)");
  }
  ComponentContainer* c = ComponentRig_Make("zonebox", 0);
  ASSERT_NE(c, nullptr);
  auto* zone = static_cast<ZoneComponent*>(c->GetComponentByType(int(ZoneComponent::TYPE_ID)));
  ASSERT_NE(zone, nullptr);
  PersonSim* b = Body("rigid", {0.0f, 10.0f, 0.0f}, 1);
  // Declared before the boxes that point to it, and it must stay alive until they have left the
  // world.
  ZoneListener listener;
  // A box over the body on the zones' own layer, and one on a layer that
  // meets every other.
  std::vector<hkpAabbPhantom*> boxes;
  for (u32 layer : {25u, 0u}) {
    auto* box = new hkpAabbPhantom({V(-2.0f, 8.0f, -2.0f), V(2.0f, 14.0f, 2.0f)}, layer);
    HavokPhysics::SetObjectProperty(box, ZONE_PROPERTY_COMPONENT, zone);
    // Property and listener are set before the box enters the world, since the overlap is found as
    // it enters: the count is checked with no step in between.
    box->addPhantomOverlapListener(&listener);
    World()->addPhantom(box);
    boxes.push_back(box);
    SCOPED_TRACE(layer);
    // The layer table keeps zones and the players' and AI bodies apart.
    EXPECT_EQ(b->mpZoneList->GetCount(), layer == 25 ? 0 : 1);
  }
  EXPECT_EQ(b->mpZoneList->GetZone(0), zone);
  b->mpLocoMotion->SetPhysicalInternal(0);
  EXPECT_EQ(b->mpZoneList->GetCount(), 0) << "a body out of the world is in no zone";
  b->mpLocoMotion->SetPhysicalInternal(1);
  // Coming back does not report the overlap by itself; a world step is needed before the list
  // fills again.
  HavokPhysics::Update(kDt);
  EXPECT_EQ(b->mpZoneList->GetCount(), 1) << "found again at the next step";
  b->Destroy();
  for (hkpAabbPhantom* box : boxes) {
    World()->removePhantom(box);
    // Gives up the reference from new; the world's own went with removePhantom.
    box->removeReference();
  }
  // Released last, because the zone that the boxes and the list pointed to belongs to this
  // container.
  c->Release();
}

TEST_F(LocoRig, MakingTheObjectsAgainOrDestroyingTheBodyLeavesNothingBehind) {
  PersonSim* b = Body("walker", {0.0f, 10.0f, 0.0f});
  // Each call must remove the previous phantom first; otherwise four would be left here, one from
  // Create and three from the loop.
  for (int i = 0; i < 3; ++i) b->mpLocoMotion->InitPhysical(1);
  EXPECT_EQ(World()->getPhantoms().size(), 1u);
  b->ChangeDesc(Desc("rigid"));
  // Changing to a descriptor of the other kind must take out the old object as well as add the new
  // one, so both collections are checked.
  EXPECT_TRUE(World()->getPhantoms().empty());
  EXPECT_EQ(World()->getEntities().size(), 1u);
  b->Destroy();
  EXPECT_TRUE(World()->getPhantoms().empty());
  EXPECT_TRUE(World()->getEntities().empty());
}

}  // namespace locomotion_test

// The body's frame update: death and zone damage, the forced transitions and
// their order, freezing, the level of detail, the air-safety time, the turn of
// the render matrix, following an attachment, the companion containers, foot
// notes and teleporting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/character/Character.h"
#include "components/SurfaceComponents.h"
#include "core/Matrix.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "render/DecalMgr.h"
#include "render/Elmvar.h"
#include "sound/SoundInfo.h"
#include "tests/anim/CharacterRig.h"
#include "tests/anim/SkelBuilders.h"
#include "tests/person/PersonRig.h"
#include "tests/sound/SoundRig.h"

namespace person_update_test {

constexpr u32 kMelee = 0x11ABFEA5;
constexpr u32 kRange = 0x4DCBDF4D;
constexpr u32 kZone = 0x9A010F98;

// The body container with a material table (a footstep sound, a footprint
// decal and effect on "mud"), and the ground's surface.
const char* kFootXml = R"(<archetypes name="feet">
  <archetype name="footbody">
    <component name="t" type="trigger"><bool name="isactive" value="yes"/></component>
    <component name="m" type="materialproperties">
      <multilist name="materialproperties" numlists="4" numitems="3">
        <mllist type="crc32"><mlitem value="mud"/><mlitem value="mud"/><mlitem value="mud"/></mllist>
        <mllist type="crc32"><mlitem value="sound_footstep"/><mlitem value="decal_footstep"/>
          <mlitem value="particle_footstep"/></mllist>
        <mllist type="float"><mlitem value="0"/><mlitem value="0"/><mlitem value="0"/></mllist>
        <mllist type="crc32"><mlitem value="squelch"/><mlitem value="printtex"/><mlitem value="fx"/></mllist>
      </multilist>
    </component>
  </archetype>
  <archetype name="mudground">
    <component name="s" type="surfaceproperties"><crc32 name="materialname" value="mud"/></component>
  </archetype>
</archetypes>)";

// The health callback's arguments, in call order.
std::vector<float>& HealthCalls() {
  static std::vector<float> calls;
  return calls;
}
void RecordHealth(int nargs, int) {
  if (nargs >= 1) HealthCalls().push_back(VM::GetNumber(0));
}

// Records where the body put its proxy.
class ProbeLoco : public LocoMotion {
 public:
  void Beam(const V_t* pos) override { beams.push_back(*pos); }
  std::vector<V_t> beams;
};

void ExpectMtxNear(const Mtx_t& a, const Mtx_t& b, float eps = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

class PersonUpdateTest : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    AddCharacters({"hero"});
    const std::string lod = "<descriptors><character name=\"lodhero\" mesh=\"\" uselod=\"yes\"/></descriptors>";
    {
      OutputCapture quiet;
      DescMgr::AddXML(lod.data(), int(lod.size()), 0);
      ComponentRig_Archetypes(kFootXml);
    }
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    HealthCalls().clear();
    body_ = new PersonSim();
  }
  void TearDown() override {
    if (body_->mbActive) body_->Destroy();
    delete body_;
    DecalMgr::Destroy();
    PersonRig::TearDown();
  }

  // A body of its own "person" record under name; extras only when asked.
  void Create(const PersonSimDesc& d, const char* character = "hero", const char* name = "p", int extras = 0) {
    AddPerson(name, d);
    OutputCapture quiet;
    body_->Create(&kAt, 0.0f, Desc(name), Char(character), 0, 0, !extras, 0, 0, 0, 0, nullptr, nullptr, 0);
    // The update is shown on firm ground: a locomotion that never finds air.
    delete body_->mpLocoMotion;
    body_->mpLocoMotion = new ProbeLoco;
  }
  void Frames(int n, float dt = 1.0f / 30) {
    OutputCapture quiet;
    for (int i = 0; i < n; ++i) body_->Update(dt);
  }
  void WatchHealth() {
    VM::VMObject* fn = VM::NewFunction(RigId("healthprobe"), 1, RecordHealth, nullptr);
    ASSERT_NE(fn, nullptr);
    VM::LockObject(fn);
    body_->mpHealthChangedCB = fn;
  }
  static std::vector<float> TakeHealthCalls() {
    HealthCalls().clear();
    DScriptMgr::ExecuteDelayedCalls();
    return HealthCalls();
  }

  static constexpr V_t kAt = {1.0f, 2.0f, 3.0f};
  PersonSim* body_ = nullptr;
};

TEST_F(PersonUpdateTest, OnlyDeathTypesKillAndTheHealthCallbackRunsEveryFrameAtOrBelowZero) {
  struct Case {
    const char* what;
    u32 lastType;
    float adjustment;
    float health;
    u64 flags;
    int state;
    float healthAfter;
  } cases[] = {
      {"a ranged attack leaves the body alive", kRange, 0.0f, 0.0f, 0, 0, 0.0f},
      {"a death type with no adjustment dies at exactly 0", kMelee, 0.0f, -2.0f, 0, 9, 0.0f},
      {"zone damage kills", kZone, 0.0f, -1.0f, 0, 9, 0.0f},
      // Setting 0 from below is a rise: the adjustment is added.
      {"the adjustment is added on the way up", kMelee, 0.5f, -1.0f, 0, 9, 0.5f},
      {"a body that may not die keeps its state", kMelee, 0.0f, -1.0f, PSF_NO_DIE, 0, 0.0f},
      {"an invulnerable body keeps its state", kMelee, 0.0f, -1.0f, PSF_INVULNERABLE, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSimDesc d = Person();
    d.adjustment = c.adjustment;
    Create(d, "hero", c.what);
    WatchHealth();
    body_->mnLastDamageType = c.lastType;
    body_->mfHealth = c.health;
    body_->SetFlag(c.flags);
    Frames(1);
    EXPECT_EQ(body_->mnState, c.state);
    EXPECT_EQ(body_->mfHealth, c.healthAfter);
    EXPECT_EQ(body_->mnDeathType, c.state == 9 ? c.lastType : 0u);
    EXPECT_EQ(TakeHealthCalls(), std::vector<float>{c.healthAfter});
    body_->Destroy();
  }

  // At 0 with no adjustment the check, and the callback, come every frame.
  Create(Person());
  WatchHealth();
  body_->mnLastDamageType = kRange;
  body_->mfHealth = 0.0f;
  Frames(3);
  EXPECT_EQ(TakeHealthCalls(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(body_->mnState, 0);
}

TEST_F(PersonUpdateTest, ZoneDamageAppliesTheDamageFactorTwiceEachPeriod) {
  PersonSimDesc d = Person();
  d.damageFactor = 2.0f;
  d.meleeIsHitSubstate = 1;  // a masked reaction: no state change
  Create(d);
  WatchHealth();
  body_->mfHealth = 20.0f;
  body_->mfZoneDamage = 1.0f;
  body_->mfZoneDamagePeriod = 0.5f;
  const float expected[] = {16.0f, 16.0f, 12.0f, 12.0f, 8.0f};
  for (float health : expected) {
    Frames(1, 0.25f);
    EXPECT_EQ(body_->mfHealth, health);
  }
  EXPECT_EQ(TakeHealthCalls(), (std::vector<float>{16.0f, 12.0f, 8.0f}));
  EXPECT_EQ(body_->mnLastDamageType, kZone);
  EXPECT_EQ(body_->mbSubStateAnim, 1u);
  EXPECT_EQ(body_->mnState, 0);

  // Invulnerable: the period runs on, the health stays.
  body_->SetFlag(PSF_INVULNERABLE);
  Frames(4, 0.25f);
  EXPECT_EQ(body_->mfHealth, 8.0f);
}

TEST_F(PersonUpdateTest, ForcedTransitionsPassStunThenTheStateRequestThenHitThenDeathInOneFrame) {
  // With a wish, idle's step asks for run (2). Each pair shows which of the
  // two came first: a later one leaves the earlier as the previous state.
  struct Case {
    u64 flags;
    u32 deathType;
    bool wish;
    int state;
    int prev;
  } cases[] = {
      {PSF_STUN_PENDING, 0, false, 12, 0},
      {PSF_STUN_PENDING | PSF_HIT_PENDING, 0, false, 7, 12},
      {PSF_HIT_PENDING, kMelee, false, 9, 7},
      {PSF_STUN_PENDING, kMelee, false, 9, 12},
      {PSF_STUN_PENDING | PSF_HIT_PENDING, kMelee, false, 9, 7},
      {0, 0, true, 2, 0},
      // The stunned state's step runs in place of idle's: no run request.
      {PSF_STUN_PENDING, 0, true, 12, 0},
      {PSF_HIT_PENDING, 0, true, 7, 2},
      {0, kMelee, true, 9, 2},
      {PSF_STUN_PENDING | PSF_HIT_PENDING, kMelee, true, 9, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " death " << c.deathType << " wish " << c.wish);
    Create(Person(), "hero", (std::to_string(c.flags + c.deathType) + (c.wish ? "w" : "")).c_str());
    body_->SetFlag(c.flags);
    body_->mnDeathType = c.deathType;
    if (c.wish) body_->mvMoveVel = {1, 0, 0};
    Frames(1);
    EXPECT_EQ(body_->mnState, c.state);
    EXPECT_EQ(body_->mnPrevState, c.prev);
    EXPECT_FALSE(body_->TstFlag(PSF_STUN_PENDING | PSF_HIT_PENDING));
    body_->Destroy();
  }
  // A dead body is not entered again.
  Create(Person(), "hero", "dead");
  body_->mnState = 9;
  body_->mnDeathType = kMelee;
  Frames(2);
  EXPECT_EQ(body_->mnState, 9);
  EXPECT_EQ(body_->mnPrevState, -1);
}

TEST_F(PersonUpdateTest, AFrozenBodyKeepsItsPoseAndContainersUntilItsCharacterCanPose) {
  PersonSimDesc d = Person();
  d.eyeCenterEffect = RigId("fx");
  Create(d, "hero", "p", 1);
  ComponentContainer* eye = body_->mapEffectContainers[1];
  ASSERT_NE(eye, nullptr);
  const Mtx_t pose = body_->mMtx, eyeAt = eye->local;
  body_->SetFlag(PSF_FROZEN | PSF_SETUP_POSE | PSF_AIR_SAFETY | PSF_STUN_PENDING);
  body_->mvPos = {9.0f, 9.0f, 9.0f};
  Frames(3);
  EXPECT_EQ(std::memcmp(&body_->mMtx, &pose, sizeof(Mtx_t)), 0);
  EXPECT_EQ(std::memcmp(&eye->local, &eyeAt, sizeof(Mtx_t)), 0);
  EXPECT_EQ(body_->mfAirSafetyTime, 0.0f);
  EXPECT_EQ(body_->mnState, 0);
  // Its character has no data: the pose waits for it.
  EXPECT_TRUE(body_->TstFlag(PSF_SETUP_POSE));

  body_->ClrFlag(PSF_FROZEN);
  Frames(1);
  EXPECT_EQ(body_->mMtx.m[12], 9.0f);
  EXPECT_EQ(eye->local.m[12], 9.0f);
  EXPECT_EQ(body_->mnState, 12);
}

TEST_F(PersonUpdateTest, LevelsOfDetailSwitchAt17_30And45MetresAndAFinishedDeadBodyKeepsLevel2) {
  Create(Person(), "lodhero");
  struct Case {
    float distance;
    int state;
    int lod;
  } cases[] = {
      {16.9f, 0, 0}, {17.0f, 0, 1}, {29.9f, 0, 1}, {30.0f, 0, 2}, {44.9f, 0, 2}, {45.0f, 0, 3}, {80.0f, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    // The camera stands off the body across the x axis.
    Elmvar_CamToWorldMtx.m[12] = body_->mvPos.x - c.distance;
    Elmvar_CamToWorldMtx.m[13] = body_->mvPos.y;
    Elmvar_CamToWorldMtx.m[14] = body_->mvPos.z;
    body_->mnState = c.state;
    body_->mnDeathPhase = c.state == 9 ? 2 : 0;  // a finished death
    Frames(1);
    EXPECT_EQ(body_->mpCharacter->mnWantedLod, c.lod);
  }
}

TEST_F(PersonUpdateTest, TheAirSafetyBitClearsOnceThreeSecondsHavePassed) {
  Create(Person());
  body_->SetFlag(PSF_AIR_SAFETY);
  Frames(6, 0.5f);
  EXPECT_TRUE(body_->TstFlag(PSF_AIR_SAFETY)) << "3.0 s is not yet past";
  Frames(1, 0.5f);
  EXPECT_FALSE(body_->TstFlag(PSF_AIR_SAFETY));
  EXPECT_EQ(body_->mfAirSafetyTime, 0.0f);
}

TEST_F(PersonUpdateTest, TheRenderMatrixTurnsByTheEasedTurnAndSitsACentimetreBelowTheBody) {
  Create(Person());
  body_->mnState = 13;  // a state that leaves the turn target alone (idle zeroes it)
  body_->mfAngle = 0.0f;
  body_->mfTurnTarget = 0.6f;
  Frames(1, 0.1f);
  EXPECT_FLOAT_EQ(body_->mfTurn, 0.3f);  // half way at 5 per second for 0.1 s
  Frames(1, 0.1f);
  // This frame's matrix took the turn the last frame left.
  const float s = 0.3f, c = std::sqrt(1.0f - s * s);
  const Mtx_t turn = {{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, -0.01f, 0, 1}};
  Mtx_t expected;
  ComponentContainer_MtxConcat(&turn, &body_->mMtx, &expected);
  ExpectMtxNear(body_->mRenderMtx, expected);
  EXPECT_NEAR(body_->mRenderMtx.m[13], body_->mvPos.y - 0.01f, 1e-6f);
  EXPECT_FLOAT_EQ(body_->mfTurn, 0.45f);

  // Without bit 25 the turn fades toward none.
  body_->ClrFlag(PSF_TURN_TO_MOVE);
  Frames(1, 0.1f);
  EXPECT_FLOAT_EQ(body_->mfTurn, 0.225f);
}

TEST_F(PersonUpdateTest, TheBodyIsDrawnTurningAtTurnSpeedTowardItsHeadingOrTheTargetAngle) {
  PersonSimDesc d = Person();
  d.turnSpeed = 3.0f;
  Create(d);
  body_->mnState = 13;  // a state that leaves the heading and the flags alone
  // Told to face a target, as the AI's face action tells it: the drawn body
  // turns 0.3 a frame of 0.1 s, the body itself does not.
  body_->mfTargetAngle = 1.0f;
  body_->SetFlag(PSF_RENDER_TARGET_ANGLE);
  for (const float drawn : {0.3f, 0.6f, 0.9f, 1.0f, 1.0f}) {
    Frames(1, 0.1f);
    EXPECT_NEAR(body_->mfRenderAngle, drawn, 1e-5f);
    EXPECT_NEAR(body_->mRenderMtx.m[8], std::cos(drawn), 1e-5f) << "drawn facing the render heading";
    EXPECT_NEAR(body_->mRenderMtx.m[10], std::sin(drawn), 1e-5f);
  }
  EXPECT_EQ(body_->mfAngle, 0.0f);
  EXPECT_EQ(body_->mMtx.m[8], 1.0f) << "the body matrix keeps the heading";

  // Told no more: back toward the heading.
  body_->ClrFlag(PSF_RENDER_TARGET_ANGLE);
  Frames(1, 0.1f);
  EXPECT_NEAR(body_->mfRenderAngle, 0.7f, 1e-5f);

  // The short way round, across the half turn.
  body_->mfAngle = body_->mfRenderAngle = 3.0f;
  body_->mfAngle = -3.0f;
  Frames(1, 0.05f);
  EXPECT_NEAR(body_->mfRenderAngle, 3.15f, 1e-5f);
  Frames(1, 0.05f);
  EXPECT_EQ(body_->mfRenderAngle, -3.0f);

  // A dead body faces its target angle at once.
  body_->mfTargetAngle = -2.0f;
  body_->ChangeState(9);
  Frames(1, 0.1f);
  EXPECT_TRUE(body_->TstFlag(PSF_RENDER_TARGET_ANGLE));
  EXPECT_EQ(body_->mfRenderAngle, -2.0f);

  // A teleport is drawn at its heading at once.
  body_->ChangeState(0);
  const V_t to = {1, 2, 3};
  body_->Beam(&to, 0.5f, 0);
  EXPECT_EQ(body_->mfRenderAngle, 0.5f);
}

TEST_F(PersonUpdateTest, AnAttachedBodyTakesTheAttachmentsPlaceHeadingAndVelocity) {
  Create(Person());
  ComponentContainer* ride = ComponentRig_Make("fx", 0);
  ASSERT_NE(ride, nullptr);
  Mtx_t attach;
  Mtx_EulerY(&attach, 0.0f);
  struct Case {
    float zx, zz;  // the attachment's forward row
    float angle;
  } cases[] = {
      {std::cos(2.0f), std::sin(2.0f), 2.0f},
      // atan2 gives -pi for this row: the heading is wrapped to +pi.
      {-1.0f, -0.0f, 3.14159265f},
  };
  for (const Case& c : cases) {
    attach.m[8] = c.zx;
    attach.m[10] = c.zz;
    attach.m[12] = 1.0f;
    attach.m[13] = 0.0f;
    attach.m[14] = 2.0f;
    ride->SetCompMtx(&attach);
    body_->DoAttach(ride, 1, 1, nullptr);
    body_->mvLastAttachPos = {0.0f, 0.0f, 0.0f};
    Frames(1, 0.5f);
    EXPECT_NEAR(body_->mfAttachAngle, c.angle, 1e-5f);
    EXPECT_EQ(body_->mfAngle, body_->mfAttachAngle);
    EXPECT_EQ(body_->mfTargetAngle, body_->mfAttachAngle);
    EXPECT_EQ(body_->mvPos.x, 1.0f);
    EXPECT_EQ(body_->mvPos.z, 2.0f);
    EXPECT_EQ(body_->mvVelocity.x, 2.0f);
    EXPECT_EQ(body_->mvVelocity.z, 4.0f);
    EXPECT_EQ(body_->mvLastAttachPos.x, 1.0f);
  }
  body_->DoDetach();
  ride->Release();
}

TEST_F(PersonUpdateTest, ContainersFollowTheRenderMatrixAndThoseWithoutAMarkerSitOnIt) {
  PersonSimDesc d = Person();
  d.bodyEffect = RigId("fx");
  d.horizontalProxy = 1;
  d.proxyLength = 1.2f;
  Create(d, "hero", "p", 1);
  ComponentContainer* weapon = ComponentRig_Make("fx2", 0);
  ComponentContainer* attached = ComponentRig_Make("fx2", 0);
  ComponentContainer* hint = ComponentRig_Make("fx2", 0);
  ASSERT_TRUE(weapon && attached && hint);
  body_->mapWeapons[3] = weapon;
  body_->maAttached[0] = {attached, 0, 50};
  body_->mnNumAttached = 1;
  body_->mpHintContainer = hint;
  body_->mfHintHeight = 2.0f;
  body_->mvPos = {4.0f, 5.0f, 6.0f};
  body_->mfTurn = 0.2f;
  body_->ClrFlag(PSF_TURN_TO_MOVE);
  Frames(1);

  const Mtx_t& render = body_->mRenderMtx;
  for (ComponentContainer* c : {body_->mapEffectContainers[0], weapon, attached}) {
    ExpectMtxNear(c->local, render, 0.0f);
    EXPECT_TRUE(c->flags & CONTAINER_MOVABLE);
  }
  EXPECT_EQ(hint->local.m[13], render.m[13] + 2.0f);
  EXPECT_EQ(hint->local.m[12], render.m[12]);
  // A horizontal proxy's centre is one radius up.
  EXPECT_FLOAT_EQ(body_->mpBodyContainer->local.m[13], render.m[13] + 0.4f);
  body_->mnNumAttached = 0;
  attached->Release();
}

TEST_F(PersonUpdateTest, ContainersAtAMarkerTakeTheMarkerTimesTheirMatrixAndBreathStartsEveryTwoSecondsInIdle) {
  PersonSimDesc d = Person();
  d.bodyEffect = RigId("fx");
  Create(d, "hero", "p", 1);
  // A skeleton of the character's own: the body marker and the breath
  // marker, each half a metre up and turned a quarter about y.
  const ImageBuilder skeleton = BoneArrayRecord({{0, 0}}, {{0, PERSON_MARKER_BODY}, {0, PERSON_MARKER_BREATH}});
  std::vector<u8> bytes = skeleton.Vector();
  Mtx_t markers[2];
  for (Mtx_t& m : markers) {
    Mtx_EulerY(&m, float(M_PI / 2));
    m.m[13] = 0.5f;
  }
  struct Lend {
    Character* c;
    ~Lend() {
      c->mapBones[0] = nullptr;
      c->mapMarkerMtx[0] = nullptr;
    }
  } lend{body_->mpCharacter};
  body_->mpCharacter->mapBones[0] = reinterpret_cast<const BoneArray*>(bytes.data());
  body_->mpCharacter->mapMarkerMtx[0] = markers;
  ASSERT_EQ(body_->GetMarkerMtx(PERSON_MARKER_BREATH), &markers[1]);

  body_->mfAngle = 0.3f;
  body_->mfTurn = 0.2f;
  body_->CalcPlayerMtx();
  body_->UpdateContainers(&body_->mRenderMtx);
  Mtx_t expected;
  ComponentContainer_MtxConcat(&markers[0], &body_->mRenderMtx, &expected);
  ExpectMtxNear(body_->mapEffectContainers[0]->local, expected);

  ComponentContainer* breath = ComponentRig_Make("fx2", 0);
  ASSERT_NE(breath, nullptr);
  body_->mpBreathContainer = breath;
  body_->mnBreathTemplate = RigId("fx2");
  ComponentRig_Messages().clear();
  Frames(3, 0.75f);
  ComponentContainer_MtxConcat(&markers[1], &body_->mMtx, &expected);
  ExpectMtxNear(breath->local, expected);
  ASSERT_EQ(ComponentRig_Messages().size(), 1u) << "at 2.25 s, once";
  EXPECT_EQ(ComponentRig_Messages()[0].msg, PERSON_MSG_START);
  body_->mnState = 3;
  Frames(4, 0.75f);
  EXPECT_EQ(ComponentRig_Messages().size(), 1u) << "only in idle";
}

TEST_F(PersonUpdateTest, TheOldHairGoesOnceTheNewHairsTexturesAreResolvedAndTheSwapIsAskedFor) {
  AddCharacters({"hairchar"});
  PersonHairDesc hair;
  std::memset(&hair, 0, sizeof(hair));
  hair.hairCharDesc = RigId("hairchar");
  AddRecords(PERSONHAIRDESC_TYPE_ID, {{"hair", Bytes(hair)}});
  PersonSimDesc d = Person();
  d.hairDesc = RigId("hair");
  Create(d, "hero", "p", 1);
  ASSERT_NE(body_->mpHairCharacter, nullptr);
  body_->mpOldHairCharacter = new Character(Char("hairchar"), 0, nullptr, nullptr, -1);
  body_->mpHairCharacter->SetAlpha(0.5f);
  Frames(2);
  EXPECT_NE(body_->mpOldHairCharacter, nullptr) << "kept until the swap is asked for";
  body_->SetFlag(PSF_HAIR_SWAP_PENDING);
  Frames(1);
  EXPECT_EQ(body_->mpOldHairCharacter, nullptr);
  EXPECT_EQ(body_->mpHairCharacter->GetAlpha(), 1.0f);
  EXPECT_FALSE(body_->TstFlag(PSF_HAIR_SWAP_PENDING));
}

TEST_F(PersonUpdateTest, FootNotesLayAFootprintProjectedOnTheGroundPlaneAndAnEffect) {
  DecalMgr::Create();
  PersonSimDesc d = Person();
  d.archetype = RigId("footbody");
  Create(d);
  ComponentContainer* ground = ComponentRig_Make("mudground", 0);
  ASSERT_NE(ground, nullptr);
  body_->mpGroundSurface =
      static_cast<SurfacePropertiesComponent*>(ground->GetComponentByType(int(SurfacePropertiesComponent::TYPE_ID)));
  ASSERT_NE(body_->mpGroundSurface, nullptr);
  ASSERT_NE(body_->mpMaterialProps, nullptr);

  // Two foot bones, the left 0.2 to the side, the right 0.3 ahead.
  Mtx_t feet[2];
  Mtx_Identity(&feet[0]);
  Mtx_Identity(&feet[1]);
  feet[0].m[12] = 0.2f;
  feet[1].m[14] = 0.3f;
  // The character has no skeleton of its own: lend it these bones.
  struct Lend {
    Character* c;
    ~Lend() { c->mapBoneMtx[0] = nullptr; }
  } lend{body_->mpCharacter};
  body_->mpCharacter->mapBoneMtx[0] = feet;
  body_->mnLeftFootBone = 0;
  body_->mnRightFootBone = 1;
  body_->mfAngle = float(M_PI / 2);  // forward is +z
  body_->CalcPlayerMtx();
  body_->mvGroundNormal = {0.0f, 0.8f, 0.6f};
  const float groundY = 1.5f;

  body_->FootNotes(0, groundY);
  EXPECT_EQ(DecalMgr::mpMgr->key[0], 0u) << "no foot note, no footprint";

  ComponentContainer* newest = ComponentContainerMgr::mpInstance->first;
  body_->FootNotes(int(1u << 30), groundY);
  ASSERT_EQ(DecalMgr::mpMgr->key[0], RigId("printtex"));
  ASSERT_EQ(DecalMgr::mpMgr->count[0], 1);
  // The right foot, 0.05 further ahead, then onto the plane through the
  // ground point under the body along its normal.
  const V_t n = body_->mvGroundNormal;
  V_t p = {kAt.x, kAt.y, kAt.z + 0.3f + 0.05f};
  const V_t g = {kAt.x, groundY, kAt.z};
  const float off = n.x * (p.x - g.x) + n.y * (p.y - g.y) + n.z * (p.z - g.z);
  p = {p.x - n.x * off, p.y - n.y * off, p.z - n.z * off};
  const DecalSquare& sq = DecalMgr::mpMgr->squares[0][0];
  const float size = std::sqrt(sq.u.x * sq.u.x + sq.u.y * sq.u.y + sq.u.z * sq.u.z);
  EXPECT_NEAR(size, 0.35f, 1e-5f);
  // The square's centre lies on the plane, lifted a hair along the normal.
  const V_t centre = {sq.origin.x + 0.5f * (sq.u.x + sq.v.x), sq.origin.y + 0.5f * (sq.u.y + sq.v.y),
                      sq.origin.z + 0.5f * (sq.u.z + sq.v.z)};
  const float lift = n.x * (centre.x - p.x) + n.y * (centre.y - p.y) + n.z * (centre.z - p.z);
  EXPECT_NEAR(centre.x - lift * n.x, p.x, 1e-4f);
  EXPECT_NEAR(centre.y - lift * n.y, p.y, 1e-4f);
  EXPECT_NEAR(centre.z - lift * n.z, p.z, 1e-4f);
  EXPECT_LT(std::fabs(lift), 0.05f);

  // The effect stands at the footprint, its axes turned onto the ground.
  ComponentContainer* effect = ComponentContainerMgr::mpInstance->first;
  ASSERT_NE(effect, newest);
  EXPECT_NEAR(effect->local.m[12], p.x, 1e-5f);
  EXPECT_NEAR(effect->local.m[13], p.y, 1e-5f);
  EXPECT_NEAR(effect->local.m[14], p.z, 1e-5f);
  EXPECT_EQ(effect->local.m[2], 1.0f);
  EXPECT_EQ(effect->local.m[4], 1.0f);
  EXPECT_EQ(effect->local.m[9], 1.0f);

  // The left foot's note prints under the left foot.
  body_->FootNotes(int(1u << 31), groundY);
  EXPECT_EQ(DecalMgr::mpMgr->count[0], 2);
  body_->mpGroundSurface = nullptr;
  ground->Release();
}

TEST_F(PersonUpdateTest, BeamMovesTheProxyAndBodyContainerAndCanResetToIdleButNotOnADeadBody) {
  PersonSimDesc d = Person();
  d.proxyLength = 1.2f;
  Create(d);
  auto* loco = new ProbeLoco;
  delete body_->mpLocoMotion;
  body_->mpLocoMotion = loco;
  body_->SetFlag(PSF_PROXY_ACTIVE);

  const V_t to = {10.0f, 1.0f, -4.0f};
  body_->mnState = 9;
  EXPECT_EQ(body_->Beam(&to, 1.0f, 1), 0);
  EXPECT_EQ(body_->mvPos.x, kAt.x);
  EXPECT_EQ(body_->mfAngle, 0.0f);
  EXPECT_TRUE(loco->beams.empty());
  EXPECT_EQ(body_->mnState, 9);

  body_->mnState = 3;
  EXPECT_EQ(body_->Beam(&to, 1.0f, 0), 1);
  EXPECT_EQ(body_->mnState, 3) << "without resetState the state stays";
  ASSERT_EQ(loco->beams.size(), 1u);
  EXPECT_EQ(loco->beams[0].y, 1.4f);
  EXPECT_EQ(loco->beams[0].x, 10.0f);
  EXPECT_EQ(body_->mfAngle, 1.0f);
  EXPECT_EQ(body_->mfLastAngle, 1.0f);
  EXPECT_EQ(body_->mfGroundHeight, 1.0f);
  EXPECT_EQ(body_->mfAnimGroundHeight, 1.0f);
  EXPECT_EQ(body_->mMtx.m[12], 10.0f);
  const Mtx_t& bodyAt = body_->mpBodyContainer->local;
  EXPECT_FLOAT_EQ(bodyAt.m[13], 1.0f + 0.6f + 0.4f);
  EXPECT_EQ(bodyAt.m[12], 10.0f);
  EXPECT_EQ(bodyAt.m[14], -4.0f);
  EXPECT_EQ(body_->mpBodyContainer->world.m[13], bodyAt.m[13]) << "teleported, not only placed";

  EXPECT_EQ(body_->Beam(&to, 1.0f, 1), 1);
  EXPECT_EQ(body_->mnState, 0);
  EXPECT_EQ(body_->mnPrevState, 3);
}

TEST_F(PersonUpdateTest, BeamPutsTheBodyContainerWhereTheUpdateWouldByProxyKind) {
  const struct {
    int horizontal;
    float lift;  // above the feet: the proxy's centre
  } cases[] = {{0, 0.6f + 0.4f}, {1, 0.4f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.horizontal);
    PersonSimDesc d = Person();
    d.proxyLength = 1.2f;
    d.horizontalProxy = c.horizontal;
    Create(d, "hero", c.horizontal ? "flat" : "upright");
    const V_t to = {10.0f, 1.0f, -4.0f};
    ASSERT_EQ(body_->Beam(&to, 0.0f, 0), 1);
    EXPECT_FLOAT_EQ(body_->mpBodyContainer->local.m[13], to.y + c.lift);
    EXPECT_FLOAT_EQ(body_->mpBodyContainer->world.m[13], to.y + c.lift);
    body_->Destroy();
  }
}

TEST_F(PersonUpdateTest, TheMaskedReactionEndsAfterTheLengthItsStartCallbackGave) {
  Create(Person());
  body_->mbSubStateAnim = body_->mbSubStateAnimStarting = 1;
  Frames(2, 0.5f);
  EXPECT_EQ(body_->mbSubStateAnim, 1u) << "still starting: its time does not run";
  PersonSim::SubStateAnimCB(body_->mpCharacter, body_, nullptr);
  EXPECT_EQ(body_->mbSubStateAnimStarting, 0u);
  body_->mfSubStateTime = 0.75f;
  Frames(1, 0.5f);
  EXPECT_EQ(body_->mbSubStateAnim, 1u);
  Frames(1, 0.5f);
  EXPECT_EQ(body_->mbSubStateAnim, 0u);
}

// Bodies over a streamed character with a skeleton: a pelvis bone one metre
// up and the breath marker on the spine above it.
class PersonUpdateStreamTest : public CharacterRig {};

TEST_F(PersonUpdateStreamTest, AFrozenBodyPosesOnceItsCharacterIsLoadedAndThePelvisIsReadFromItsBones) {
  Start();
  const auto* hero = static_cast<const CharacterDesc*>(DescMgr::FindID(int(Id("hero")), int(CHARACTERDESC_TYPE_ID)));
  ASSERT_NE(hero, nullptr);
  PersonSimDesc d;
  std::memset(&d, 0, sizeof(d));
  d.proxyRadius = 0.4f;
  d.mode = PERSONSIMDESC_MODE_NORMAL;
  PersonSim body;
  const V_t at = {5.0f, 0.0f, 0.0f};
  {
    OutputCapture quiet;  // no container manager: no body container
    body.Create(&at, 0.0f, &d, hero, 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
  }
  ASSERT_EQ(body.mnPelvisBone, 1);
  body.SetFlag(PSF_FROZEN | PSF_SETUP_POSE);
  body.Update(1.0f / 60);
  EXPECT_TRUE(body.TstFlag(PSF_SETUP_POSE)) << "nothing to pose before the data is in";

  {
    OutputCapture quiet;
    body.mpCharacter->Loaded();
  }
  for (int i = 0; i < 8; ++i) Frame();
  ASSERT_TRUE(body.mpCharacter->IsLoaded());
  body.mfDeltaTime = -1.0f;
  body.Update(1.0f / 60);
  EXPECT_FALSE(body.TstFlag(PSF_SETUP_POSE)) << "posed once";
  EXPECT_EQ(body.mfDeltaTime, -1.0f) << "and nothing more of the frame";

  Pose(body.mpCharacter);
  body.ClrFlag(PSF_FROZEN);
  body.Update(1.0f / 60);
  ExpectNear(body.mvPelvisPos, {5.0f, 1.0f, 0.0f}, "the pelvis above the feet");
  EXPECT_EQ(body.mPelvisMtx.m[13], 1.0f);
  body.Destroy();
}

// A footstep over the sound layer: a bank with one positional event.
class PersonFootstepTest : public soundrig::SoundRig {
 protected:
  void SetUp() override {
    SoundRig::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kFootXml);
      CharacterDesc_Register();
    }
    MountOneEventBank("squelch", R"(<character name="hero" mesh=""/>)");
  }
  void TearDown() override {
    ComponentRig_Down();
    SoundRig::TearDown();
  }
  // Where the event was last started, as the kit's information handle of
  // the event keeps it.
  V_t LastStartedAt(const char* sound) {
    Ostvale::Sound::SoundInfo* info = mgr->GetSoundInfo(Ostvale::Crc32(sound));
    FMOD::Event* event = nullptr;
    FMOD_VECTOR pos = {-99.0f, -99.0f, -99.0f}, vel;
    if (info &&
        mgr->GetBank(Ostvale::Crc32("test"))
                ->mpEventProject->getEventByProjectID(u32(info->mIndex), FMOD_EVENT_INFOONLY, &event) == FMOD_OK)
      event->get3DAttributes(&pos, &vel);
    return {pos.x, pos.y, pos.z};
  }
};

TEST_F(PersonFootstepTest, AFootNotePlaysTheGroundMaterialsFootstepAtTheFeetWhenTheBodyHasFootsteps) {
  PersonSimDesc d;
  std::memset(&d, 0, sizeof(d));
  d.proxyRadius = 0.4f;
  d.mode = PERSONSIMDESC_MODE_NORMAL;
  d.archetype = RigId("footbody");
  const auto* hero = static_cast<const CharacterDesc*>(DescMgr::FindID(int(RigId("hero")), int(CHARACTERDESC_TYPE_ID)));
  ASSERT_NE(hero, nullptr);
  ComponentContainer* ground = ComponentRig_Make("mudground", 0);
  ASSERT_NE(ground, nullptr);
  PersonSim body;
  const V_t at = {3.0f, 1.0f, -2.0f};
  struct Case {
    u32 footsteps;
    int notes;
    V_t heard;
  } cases[] = {
      {1, int(1u << 31), at},
      {1, 0, {-99.0f, -99.0f, -99.0f}},
      {0, int(1u << 30), {-99.0f, -99.0f, -99.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.footsteps * 2 + (c.notes != 0));
    d.footstepSounds = c.footsteps;
    {
      OutputCapture quiet;
      body.Create(&at, 0.0f, &d, hero, 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    }
    body.mpGroundSurface =
        static_cast<SurfacePropertiesComponent*>(ground->GetComponentByType(int(SurfacePropertiesComponent::TYPE_ID)));
    // The information handle keeps the last start's position: mark it.
    FMOD::Event* info = nullptr;
    mgr->GetBank(Ostvale::Crc32("test"))
        ->mpEventProject->getEventByProjectID(u32(mgr->GetSoundInfo(Ostvale::Crc32("squelch"))->mIndex),
                                              FMOD_EVENT_INFOONLY, &info);
    ASSERT_NE(info, nullptr);
    FMOD_VECTOR mark = {-99.0f, -99.0f, -99.0f}, still = {0, 0, 0};
    info->set3DAttributes(&mark, &still);
    body.FootNotes(c.notes, at.y);
    const V_t heard = LastStartedAt("squelch");
    EXPECT_EQ(heard.x, c.heard.x);
    EXPECT_EQ(heard.y, c.heard.y);
    EXPECT_EQ(heard.z, c.heard.z);
    body.mpGroundSurface = nullptr;
    body.Destroy();
  }
  ground->Release();
}

}  // namespace person_update_test

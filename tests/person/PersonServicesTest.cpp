// The body's requests into the jump, interact, user-animation and cutscene
// states, freezing, the hair's animation selection, the physics switches and
// the breath particles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ai/AiNpc.h"
#include "anim/AnimTable.h"
#include "anim/AnimTableDesc.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "game/GameAiServices.h"
#include "game/GameBodyServices.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/person/InteractPoints.h"
#include "tests/person/PersonRig.h"

namespace person_services_test {

namespace {

// The interaction tests work their angles out from this spot: a point at (1, 0, 3) lies two units
// straight along +z from it. Moving the body or the point means reworking those angles.
constexpr V_t kAt = {1.0f, 0.0f, 1.0f};
// Every point from Lever carries this mode, so kInteractMode + 1 serves as a mode that no such
// point answers to.
constexpr int kInteractMode = 7;

// Counts what the body asks of its locomotion.
class ProbeLoco : public LocoMotion {
 public:
  // Neither override calls its LocoMotion base, so a call here raises a counter and changes
  // nothing else.
  void Freeze() override { ++freezes; }
  void ProcessPhysicalStateChange() override { ++physicalChanges; }
  int freezes = 0;
  int physicalChanges = 0;
};

// Gives each test a freshly created body in the idle state. A test may change the state fields
// directly, destroy the body or put another in body_, as long as TearDown still finds a valid
// pointer there.
class PersonServicesTest : public PersonRig {
 protected:
  // The character and person records must be in place before Create, which is given them through
  // Desc and Char. The closing assertion matters because several tests take idle as their starting
  // state without setting it.
  void SetUp() override {
    PersonRig::SetUp();
    AddCharacters({"hero", "hairchar"});
    AddPerson("p", Person());
    body_ = new PersonSim();
    body_->Create(&kAt, 0.0f, Desc("p"), Char("hero"), 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    ASSERT_EQ(body_->mnState, PERSON_STATE_IDLE);
  }
  // The body goes first, since it may still point at a component through mpInteract, and then the
  // containers that hold those components. The rig beneath them comes down last. The hair test
  // leaves destroying its AnimTableMgr to this method.
  void TearDown() override {
    // A test may leave a body here that was constructed but never created, so Destroy is called on
    // an active one only.
    if (body_->mbActive) body_->Destroy();
    delete body_;
    for (ComponentContainer* c : points_) c->Release();
    InteractComponent::DestroyTarnikClass();
    PersonSim::DestroyTarnikClass();
    AnimTableMgr::Destroy();
    PersonRig::TearDown();
  }
  // A loop animation, usable in kInteractMode, standing at (1, 0, 3) and
  // facing -z; released as the test ends.
  InteractComponent* Lever(int anim = 12, bool noWalk = false) {
    InteractPointSpec s;
    s.mode = kInteractMode;
    s.inAnim = 11;
    s.anim = anim;
    s.outAnim = 13;
    s.loops = 2;
    s.noWalk = noWalk;
    s.pos = {1.0f, 0.0f, 3.0f};
    // Read as a quaternion with w last, this is a half turn about y, which takes +z to -z.
    s.facing = {0.0f, 1.0f, 0.0f, 0.0f};
    ComponentContainer* c = nullptr;
    InteractComponent* point = InteractPoint_Make(s, &c);
    // The container is kept whether or not a component came with it, so a point that failed to
    // build is still released in TearDown.
    if (c) points_.push_back(c);
    return point;
  }

  std::vector<ComponentContainer*> points_;
  PersonSim* body_ = nullptr;
};

// States 0, 2, 4, 7 and 10 let a user animation start without the restart argument. State 8, the
// user animation itself, needs it, and the six states in the last row refuse even with it.
TEST_F(PersonServicesTest, AUserAnimationIsRefusedWhereTheBodyCannotPlayOneAndRestartsOnlyWhenAsked) {
  struct Case {
    int state;
    int restart;
    int started;
  } cases[] = {
      {0, 0, 1}, {2, 0, 1}, {4, 0, 1}, {7, 0, 1}, {10, 0, 1},  //
      {8, 0, 0}, {8, 1, 1},                                    //
      {1, 1, 0}, {3, 1, 0}, {6, 1, 0}, {9, 1, 0}, {12, 1, 0}, {13, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    body_->mnState = c.state;
    // The -1 and the 0 are marks that a start would overwrite. A refused call must leave both
    // standing, so nothing may be written before the refusal is decided.
    body_->mnPrevState = -1;
    body_->mnUserAnim = 0;
    EXPECT_EQ(body_->PlayUserAnim(21, 22, 23, 3, c.restart, 2.5f), c.started);
    if (c.started) {
      EXPECT_EQ(body_->mnState, 8);
      // For the row {8, 1, 1} this expects 8 as the previous state too: a restart enters the state
      // anew instead of just swapping the animation numbers.
      EXPECT_EQ(body_->mnPrevState, c.state);
      EXPECT_EQ(body_->mnUserAnim, 21);
      EXPECT_EQ(body_->mnUserAnimIn, 22);
      EXPECT_EQ(body_->mnUserAnimOut, 23);
      EXPECT_EQ(body_->mnUserAnimLoops, 3);
      EXPECT_EQ(body_->mfUserAnimBlendRate, 2.5f);
    } else {
      EXPECT_EQ(body_->mnState, c.state);
      EXPECT_EQ(body_->mnPrevState, -1);
      EXPECT_EQ(body_->mnUserAnim, 0);
    }
  }
}

// The return value tells whether the body is in the user animation state, not whether anything was
// cancelled. With PSF_BLEND_ANIM set the answer is 1 while mbUserAnimCancel stays 0.
TEST_F(PersonServicesTest, CancellingAnswersInTheUserAnimationStateButLeavesABlendAnimationPlaying) {
  EXPECT_EQ(body_->CancelUserAnim(), 0);
  EXPECT_EQ(body_->mbUserAnimCancel, 0u);

  ASSERT_EQ(body_->PlayUserAnim(21, 0, 0, 0, 0, 0.0f), 1);
  // Cleared by hand so that a 0 after the next call can be put down to CancelUserAnim alone.
  body_->mbUserAnimCancel = 0;
  body_->SetFlag(PSF_BLEND_ANIM);
  EXPECT_EQ(body_->CancelUserAnim(), 1);
  EXPECT_EQ(body_->mbUserAnimCancel, 0u);

  body_->ClrFlag(PSF_BLEND_ANIM);
  EXPECT_EQ(body_->CancelUserAnim(), 1);
  EXPECT_EQ(body_->mbUserAnimCancel, 1u);
}

// State 12 is one that turns a user animation away, yet the jump starts from it. The request must
// be complete when the call returns, with the old state kept as the previous one.
TEST_F(PersonServicesTest, AJumpToADestinationLeavesAnyStateWithItsRequestFilledIn) {
  body_->mnState = 12;
  const V_t dest = {5.0f, 2.0f, -1.0f};
  EXPECT_EQ(body_->DoJumpToDest(&dest, 1.5f, 99), 1);
  EXPECT_EQ(body_->mnState, 4);
  EXPECT_EQ(body_->mnPrevState, 12);
  EXPECT_EQ(body_->mbJumpToDest, 1u);
  // Comparing bytes asks for an exact copy of the whole V_t, with no tolerance for rounding.
  EXPECT_EQ(std::memcmp(&body_->mvJumpDest, &dest, sizeof dest), 0);
  EXPECT_EQ(body_->mfJumpHeight, 1.5f);
}

TEST_F(PersonServicesTest, InteractingStartsFromIdleRunOrAUserAnimationFacingTheComponent) {
  // Refused: in the air, with another mode, and without a component.
  InteractComponent* lever = Lever();
  ASSERT_NE(lever, nullptr);
  body_->mnState = 3;
  EXPECT_EQ(body_->UseInteractComponent(lever, kInteractMode), 0);
  // Still null after the refusal, so the body's state has to be checked before the point is
  // activated.
  EXPECT_EQ(lever->GetLastInteracter(), nullptr);
  EXPECT_EQ(body_->mnState, 3);
  body_->mnState = PERSON_STATE_IDLE;
  EXPECT_EQ(body_->UseInteractComponent(lever, kInteractMode + 1), 0);
  EXPECT_EQ(body_->UseInteractComponent(nullptr, kInteractMode), 0);
  EXPECT_EQ(body_->mnState, PERSON_STATE_IDLE);

  // Without a loop animation the activation alone answers.
  InteractComponent* button = Lever(0);
  // The answer is 1 although the body stays idle, so callers can't take a 1 to mean that the
  // interact state was entered.
  EXPECT_EQ(body_->UseInteractComponent(button, kInteractMode), 1);
  EXPECT_EQ(button->GetLastInteracter(), body_);
  EXPECT_EQ(body_->mnState, PERSON_STATE_IDLE);

  struct Case {
    int from;
    bool noWalk;
    // The expected values agree with atan2(z, x). The direction (0, 0, -1) gives atan2(-1, 0) =
    // -pi/2. With noWalk the offset (1, 0, 3) - (1, 0, 1) = (0, 0, 2) gives atan2(2, 0) = pi/2.
    float angle;
  } cases[] = {
      // Along the component's direction (0, 0, -1).
      {0, false, float(-M_PI / 2)},
      {2, false, float(-M_PI / 2)},
      // Toward its position (1, 0, 3) from the body at (1, 0, 1).
      {8, true, float(M_PI / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // A new point for each case means mpInteract has to change to pass. The state is set by hand
    // next because the previous case left the body in state 6.
    InteractComponent* seat = Lever(12, c.noWalk);
    body_->mnState = c.from;
    EXPECT_EQ(body_->UseInteractComponent(seat, kInteractMode), 1);
    EXPECT_EQ(body_->mnState, 6);
    EXPECT_EQ(body_->mnPrevState, c.from);
    EXPECT_EQ(body_->mpInteract, seat);
    EXPECT_EQ(body_->mnInteractInAnim, 11);
    EXPECT_EQ(body_->mnInteractLoopAnim, 12);
    EXPECT_EQ(body_->mnInteractOutAnim, 13);
    EXPECT_EQ(body_->mnInteractLoops, 2);
    EXPECT_EQ(body_->mbInteractRepeat, 1);
    EXPECT_NEAR(body_->mfInteractAngle, c.angle, 1e-6f);

    // A second use while interacting stops the repeat and starts nothing.
    EXPECT_EQ(body_->UseInteractComponent(seat, kInteractMode), 0);
    // The 0 returned above is also what a refusal gives, so this flag is what shows that the
    // second call had an effect.
    EXPECT_EQ(body_->mbInteractRepeat, 0);
    EXPECT_EQ(body_->mnState, 6);
    EXPECT_EQ(body_->mnPrevState, c.from);
  }
}

// Scripts ask a point who used it last: the body's table while it lives.
TEST_F(PersonServicesTest, APointsLastInteracterIsTheBodysTableUntilTheBodyIsGone) {
  using namespace scriptcalls;
  InteractComponent* lever = Lever();
  VM::VMObject* table = lever->GetTarnikTable();
  const VM::VarType* fn = Method(table, RigId("lastinteracter"));
  ASSERT_NE(fn, nullptr);
  const VM::VarType self = Object(VM::TYPE_TABLE, table);
  // Nobody has used the point yet, and that is answered with nil, without an object.
  EXPECT_EQ(CallFunction(fn, {self}).type, VM::TYPE_NIL);
  ASSERT_EQ(body_->UseInteractComponent(lever, kInteractMode), 1);
  VM::VarType got = CallFunction(fn, {self});
  ASSERT_TRUE(VM::IsTable(&got));
  EXPECT_EQ(VM::GetTable(&got), body_->GetTarnikTable());

  // mnErrors is a running count, so the check below is made relative to its value here.
  const unsigned errors = VM::mnErrors;
  got = CallFunction(fn, {Num(1.0f)});
  EXPECT_EQ(got.type, VM::TYPE_NIL);
  EXPECT_EQ(VM::mnErrors, errors + 1);
  EXPECT_STREQ(VM::macError, "*** InteractComponent::DGetLastInteracter - Error, could not find Tarnik Object ***\n");

  // The body's memory is still allocated at this point. Being destroyed is enough to end its time
  // as last interacter.
  body_->Destroy();
  EXPECT_EQ(CallFunction(fn, {self}).type, VM::TYPE_NIL) << "a body taken down is gone";
  delete body_;
  // The allocator may hand the new body the address of the old one, and even then the point must
  // not report an interacter. This body is never created, so TearDown skips its Destroy.
  body_ = new PersonSim();
  EXPECT_EQ(CallFunction(fn, {self}).type, VM::TYPE_NIL) << "and so is its memory";
}

// A body is handed what it asks of the game; with nothing handed (a program
// without the game) it uses no interaction point and names no attack type.
TEST_F(PersonServicesTest, WithoutTheGamesServicesNoPointIsUsedAndNoAttackTypeIsNamed) {
  // After this BodyServices_Get still has to return a record whose entries can be called, since
  // the lines below call them without a check.
  BodyServices_Set(nullptr);
  InteractComponent* seat = Lever();
  EXPECT_EQ(body_->UseInteractComponent(seat, kInteractMode), 0);
  EXPECT_EQ(seat->GetLastInteracter(), nullptr);
  EXPECT_EQ(body_->mnState, PERSON_STATE_IDLE);
  EXPECT_EQ(BodyServices_Get().parseAttackTypes("attack_melee"), 0);
  // Filled beforehand so that the empty result shows the text was really written, not left alone.
  char text[64] = "left over";
  BodyServices_Get().printAttackTypes(1, text);
  EXPECT_STREQ(text, "");

  // The same body and point work as soon as the services are back, so the body must look them up
  // when it uses a point and not keep what it found at creation.
  BodyServices_Set(Game_BodyServices());
  EXPECT_EQ(BodyServices_Get().parseAttackTypes("attack_melee|attack_aoe"), 0x9);
  EXPECT_EQ(body_->UseInteractComponent(seat, kInteractMode), 1);
  EXPECT_EQ(seat->GetLastInteracter(), body_);
}

// Leaving a cutscene leads to idle, not back to state 2 where it began, while the previous state
// records 13.
TEST_F(PersonServicesTest, CutsceneModeEntersAndLeavesWithItsFlagAndDeathCountsOnlyOnceFinished) {
  body_->mnState = 2;
  body_->SetCutsceneMode(1);
  EXPECT_EQ(body_->mnState, 13);
  EXPECT_EQ(body_->mnPrevState, 2);
  EXPECT_TRUE(body_->TstFlag(PSF_CUTSCENE));
  body_->SetCutsceneMode(0);
  EXPECT_EQ(body_->mnState, PERSON_STATE_IDLE);
  EXPECT_EQ(body_->mnPrevState, 13);
  EXPECT_FALSE(body_->TstFlag(PSF_CUTSCENE));

  struct Case {
    int state;
    int phase;
    int dead;
  } cases[] = {{9, 2, 1}, {9, 1, 0}, {9, 0, 0}, {0, 2, 0}};
  // Both conditions must hold: state 9 in phase 1 is not yet dead, and phase 2 left over in state
  // 0 doesn't count either.
  for (const Case& c : cases) {
    body_->mnState = c.state;
    body_->mnDeathPhase = c.phase;
    EXPECT_EQ(body_->IsDead(), c.dead) << c.state << " " << c.phase;
  }
}

TEST_F(PersonServicesTest, UnfreezingKeepsAPoseTheScriptLockedAndTheSwitchesReachTheLocomotion) {
  auto* loco = new ProbeLoco;
  delete body_->mpLocoMotion;
  // The body's own locomotion was deleted just above. The probe stays with the body from here on,
  // and the test must not delete it.
  body_->mpLocoMotion = loco;

  body_->Freeze();
  EXPECT_TRUE(body_->TstFlag(PSF_FROZEN));
  EXPECT_EQ(loco->freezes, 1);
  // The character has a frozen flag of its own. Setting it directly lets the checks below show
  // whether Unfreeze clears it together with PSF_FROZEN.
  body_->mpCharacter->mbFrozen = 1;
  body_->SetFlag(PSF_POSE_LOCKED);
  body_->Unfreeze();
  EXPECT_TRUE(body_->TstFlag(PSF_FROZEN));
  EXPECT_EQ(body_->mpCharacter->mbFrozen, 1);
  body_->ClrFlag(PSF_POSE_LOCKED);
  body_->Unfreeze();
  EXPECT_FALSE(body_->TstFlag(PSF_FROZEN));
  EXPECT_EQ(body_->mpCharacter->mbFrozen, 0);

  body_->SetPhysical(1);
  EXPECT_TRUE(body_->TstFlag(PSF_PHYSICAL));
  body_->SetPhysical(0);
  EXPECT_FALSE(body_->TstFlag(PSF_PHYSICAL));
  // One notice for switching on and one for switching off. As the count is a total, freezing and
  // unfreezing must not have sent any.
  EXPECT_EQ(loco->physicalChanges, 2);
}

// The callback stores the time left, not the time passed. The length is (10080 - 480) = 9600 units
// or 2 s, and a fraction of 0.25 leaves 2 * (1 - 0.25) = 1.5 s. The nonzero start shows that it is
// subtracted.
TEST_F(PersonServicesTest, AFrozenPoseHoldsAtTheScriptsFractionOfTheAnimation) {
  SkelAnim anim;
  std::memset(&anim, 0, sizeof anim);
  anim.startTime = 480.0f;
  anim.endTime = 10080.0f;  // 2 s
  body_->mfFreezeFraction = 0.25f;
  PersonSim::FreezeAnimCB(body_->mpCharacter, body_, &anim);
  EXPECT_EQ(body_->mnUserAnimPhase, 102);
  EXPECT_FLOAT_EQ(body_->mfUserAnimTime, 1.5f);
}

TEST_F(PersonServicesTest, TheHairFollowsEveryBodyAnimationAtTheRequestsRate) {
  AnimTableDesc_Register();
  const char tables[] = R"(<descriptors><animtable name="hairmoves">
    <set move="walkfwd" anim="hairwalk"/></animtable></descriptors>)";
  {
    OutputCapture quiet;
    DescMgr::AddXML(tables, int(sizeof tables - 1), 0);
  }
  AnimTableMgr::Create();
  PersonHairDesc hair;
  std::memset(&hair, 0, sizeof hair);
  hair.hairCharDesc = RigId("hairchar");
  hair.hairAnimDesc = RigId("hairmoves");
  hair.numAnimXRefs = 1;
  hair.animXRefs[0].characterAnim = RigId("bodyrun");
  hair.animXRefs[0].hairAnim = RigId("hairrun");
  AddRecords(PERSONHAIRDESC_TYPE_ID, {{"hair", Bytes(hair)}});
  PersonSimDesc d = Person();
  d.hairDesc = RigId("hair");
  AddPerson("haired", d);
  // The body from SetUp was made from "p", so it is taken down and created again from "haired",
  // the record that names the hair.
  body_->Destroy();
  body_->Create(&kAt, 0.0f, Desc("haired"), Char("hero"), 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
  Character* hairChar = body_->mpHairCharacter;
  ASSERT_NE(hairChar, nullptr);

  constexpr int kWalkFwd = 5;
  // A request without a move (-1), or a row with its xref mark set, goes through the
  // cross-references: bodyrun gives hairrun, and bodyjump, which has no entry, gives 0xFFFFFFFF. A
  // row without the mark uses the hair's own table, so the walkfwd move gives hairwalk even though
  // bodyrun has a cross-reference.
  struct Case {
    const char* what;
    u32 anim;
    int move;
    u8 xref;
    u32 hairAnim;
  } cases[] = {
      {"explicit request", RigId("bodyrun"), -1, 0, RigId("hairrun")},
      {"cross-referenced row", RigId("bodyrun"), kWalkFwd, 1, RigId("hairrun")},
      {"no match", RigId("bodyjump"), -1, 0, 0xFFFFFFFFu},
      {"table row", RigId("bodyrun"), kWalkFwd, 0, RigId("hairwalk")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimTable::AnimData data{};
    data.anim = c.anim;
    data.third = c.xref;
    data.duration = 0.75f;
    data.blendRate = 9.0f;
    MoveData_t move = {c.move, 0};
    // Emptying the request queue makes the index found below belong to this case and not to an
    // earlier one.
    hairChar->mnReqRead = hairChar->mnReqWrite = -1;
    PersonSim::AnimSelectedCB(body_, &data, &move);
    ASSERT_GE(hairChar->mnReqWrite, 0);
    const AnimTable::AnimData& r = hairChar->maRequest[hairChar->mnReqWrite];
    // A failed match still queues a request, with the body's duration and blend rate and
    // 0xFFFFFFFF as its animation.
    EXPECT_EQ(r.anim, c.hairAnim);
    EXPECT_EQ(r.duration, 0.75f);
    EXPECT_EQ(r.blendRate, 9.0f);
    EXPECT_EQ(r.callback, &PersonSim::SyncAnimCB);
    EXPECT_EQ(r.user, body_);
  }
}

TEST_F(PersonServicesTest, TheAiReadsTheBodyThroughTheGamesRecord) {
  AiServices_Set(Game_AiServices());
  AiNpc npc;
  npc.mpPerson = body_;
  // The pointer is compared, not the coordinates: the AI sees the body's own position and follows
  // it as it moves.
  EXPECT_EQ(npc.GetPosition(), &body_->mvPos);
  EXPECT_EQ(AiServices_Get().isOffScreen(body_), 0);
  body_->SetFlag(PSF_CULLED);
  EXPECT_EQ(AiServices_Get().isOffScreen(body_), 1);
  AiServices_Get().setPhysical(body_, 1);
  EXPECT_EQ(AiServices_Get().isPhysical(body_), 1);
  AiServices_Get().setPhysical(body_, 0);
  EXPECT_EQ(AiServices_Get().isPhysical(body_), 0);
  AiServices_Get().setName(body_, 77);
  EXPECT_EQ(body_->mnName, 77u);
  EXPECT_EQ(AiServices_Get().isDead(body_), body_->IsDead());
  EXPECT_EQ(AiServices_Get().alpha(body_), body_->GetAlpha());
  EXPECT_EQ(AiServices_Get().cutscenePlaying(), 0);
  // mpPerson is still set here, so the fallback to the npc's own position comes from the missing
  // services and not from a missing body.
  AiServices_Set(nullptr);
  EXPECT_EQ(AiServices_Get().position(body_), nullptr);
  EXPECT_EQ(npc.GetPosition(), &npc.mvPos) << "unset: where it was put";
}

TEST_F(PersonServicesTest, BreathParticlesAreMadeQuietOncePerArchetype) {
  // Drops messages sent while the body was set up, so the counts below start from zero.
  ComponentRig_Messages().clear();
  body_->SetBreathParticles(int(RigId("fx")));
  ComponentContainer* first = body_->mpBreathContainer;
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(ComponentRig_Messages().size(), 1u);
  EXPECT_EQ(ComponentRig_Messages()[0].msg, PERSON_MSG_STOP);

  // The same archetype again neither remakes nor restarts them.
  body_->SetBreathParticles(int(RigId("fx")));
  EXPECT_EQ(body_->mpBreathContainer, first);
  EXPECT_EQ(ComponentRig_Messages().size(), 1u);

  // The new container may reuse the address of the old one, so the template identifier is what
  // proves the change. The total of two messages allows one for the replacement.
  body_->SetBreathParticles(int(RigId("fx2")));
  EXPECT_NE(body_->mpBreathContainer, nullptr);
  EXPECT_EQ(body_->mnBreathTemplate, RigId("fx2"));
  EXPECT_EQ(ComponentRig_Messages().size(), 2u);

  // 0 leaves the container for the update to release once it has died out.
  ComponentContainer* second = body_->mpBreathContainer;
  body_->SetBreathParticles(0);
  EXPECT_EQ(body_->mpBreathContainer, second);
  EXPECT_EQ(body_->mnBreathTemplate, 0u);
}

}  // namespace

}  // namespace person_services_test

// The states that play animations chosen from outside the body: the user
// animation, the interaction and the throw. The body runs its states one
// frame at a time over a probe locomotion, and the tests play the start
// callbacks the character would call.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "anim/AnimTable.h"
#include "anim/AnimTableDesc.h"
#include "anim/AnimTree.h"
#include "anim/SkelAnim.h"
#include "anim/character/Character.h"
#include "components/PhysicalDynamicComponent.h"
#include "core/Crc32.h"
#include "data/RomInstanceStr.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonProxy.h"
#include "person/PersonSim.h"
#include "platform/HavokPhysics.h"
#include "script/ScriptMgr.h"
#include "sdk/physics/hkpRigidBody.h"
#include "tests/anim/SkelBuilders.h"
#include "tests/components/PhysicalRig.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/CollisionBlock.h"
#include "tests/fixtures/StreamFiles.h"
#include "tests/person/InteractPoints.h"
#include "tests/person/PersonRig.h"

namespace person_interact_test {

constexpr V_t kAt = {1.0f, 2.0f, 3.0f};
constexpr int kUserAnim = 8;
constexpr int kInteract = 6;
constexpr int kThrow = 11;
constexpr u32 kReleaseNote = 0x1cde5cb2;  // a note kind: its flag is bit 12
constexpr int kReleaseFlag = 1 << 12;

class LocoProbe : public LocoMotion {
 public:
  void SetPhysicalInternal(int on) override { physical = on; }
  void SetVelocity(const V_t* v) override { velocity = *v; }
  void CalcIdleAcc() override { ++idle; }
  int IsInAir(float, float) override { return inAir; }

  int physical = -1;
  V_t velocity = {};
  int idle = 0, inAir = 0;
};

// Sets what the character's main animation raised this frame.
struct NotesAccess : AnimTreeMasker {
  static void Set(AnimTreeCombiner* masker, int notes) { masker->*(&NotesAccess::lastNotesA_) = notes; }
};

int gCalls = 0;
void CountCall(int, int) { ++gCalls; }

class PersonInteractTest : public PersonMovesRig<LocoProbe> {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    SetUpMoves({5, 102, kTableMove});
    gCalls = 0;
  }
  void TearDown() override {
    if (body_ && body_->mbActive) body_->Destroy();
    if (probe_) VM::UnlockObject(probe_);
    PersonMovesRig::TearDown();
  }

  // A body that walks at 2 m/s.
  void Create(PersonSimDesc d, int throwObject = 0) {
    d.walkSpeed = 2.0f;
    MakeBody(d, kAt, throwObject);
  }
  // The animation of the newest request, then the ring emptied, so that a
  // request the next frame repeats is seen too; 0 for none.
  u32 TakeRequest() {
    Character* c = body_->mpCharacter;
    if (c->mnReqWrite < 0 || c->mnReqWrite == c->mnReqRead) return 0;
    const u32 anim = LastRequest().anim;
    c->mnReqRead = c->mnReqWrite;
    return anim;
  }
  void Step(float dt) {
    OutputCapture quiet;  // the interaction's stand-ins say so once
    Frame(dt);
  }
  VM::VMObject* Probe() {
    if (!probe_) {
      probe_ = VM::NewFunction(RigId("interactprobe"), -1, CountCall, nullptr);
      VM::LockObject(probe_);
    }
    return probe_;
  }
  static int RunDelayedCalls() {
    gCalls = 0;
    DScriptMgr::ExecuteDelayedCalls();
    return gCalls;
  }

  // A record whose throw has the elevation limit, a hand marker and the
  // release note.
  static PersonSimDesc Thrower(float limit) {
    PersonSimDesc d = Person();
    d.throwWords[0] = std::bit_cast<u32>(limit);
    d.throwWords[1] = 0xfafc5fc6;
    d.throwWords[2] = kReleaseNote;
    return d;
  }
  void ReleaseNote() {
    ASSERT_NE(body_->mpCharacter->mpMasker, nullptr);
    NotesAccess::Set(body_->mpCharacter->mpMasker, kReleaseFlag);
  }

  static constexpr int kTableMove = 40;
  VM::VMObject* probe_ = nullptr;
};

// ---- User animation -----------------------------------------------------------------------------------------------

TEST_F(PersonInteractTest, AUserAnimationPlaysItsCountOfLoopsOrUntilCancelled) {
  Create(Person());
  for (int loops : {3, 0}) {
    ASSERT_EQ(body_->PlayUserAnim(500, 0, 0, loops, 0, 7.5f), 1);
    ASSERT_EQ(body_->mnUserAnimPhase, 100) << "no in-animation: the main one at once";
    int plays = 0;
    for (; plays < 6 && body_->mnState == kUserAnim; ++plays) {
      Step(0.1f);
      ASSERT_EQ(TakeRequest(), 500u);
      EXPECT_EQ(LastRequest().callback, &PersonSim::UserAnimCB);
      EXPECT_EQ(LastRequest().transition, CHARACTER_TRANSITION_NEXT);
      EXPECT_FLOAT_EQ(LastRequest().blendRate, 7.5f);
      PersonSim::UserAnimCB(body_->mpCharacter, body_, Anim(1.0f));
      Step(0.5f);
      EXPECT_EQ(body_->mnState, kUserAnim) << "half way through play " << plays;
      Step(0.5f);
    }
    if (loops) {
      EXPECT_EQ(plays, 3);
      EXPECT_EQ(body_->mnState, 0);
    } else {
      EXPECT_EQ(plays, 6) << "endless";
      Step(0.1f);
      PersonSim::UserAnimCB(body_->mpCharacter, body_, Anim(1.0f));
      EXPECT_EQ(body_->CancelUserAnim(), 1);
      Step(0.1f);
      EXPECT_EQ(body_->mnState, 0);
    }
  }
}

TEST_F(PersonInteractTest, AUserAnimationGoesThroughItsInAndOutAnimationsAndCallsItsEndFunctionOnLeaving) {
  Create(Person());
  body_->mpUserAnimEndCB = Probe();
  body_->PlayUserAnim(500, 400, 600, 1, 0, 0.0f);
  EXPECT_EQ(loco_->physical, 1);
  const struct {
    u32 request;
    int phase;
  } steps[] = {{400, 1}, {500, 101}, {600, 201}};
  for (const auto& s : steps) {
    Step(0.1f);
    ASSERT_EQ(TakeRequest(), s.request);
    EXPECT_EQ(body_->mnUserAnimPhase, s.phase);
    Step(0.1f);
    EXPECT_EQ(TakeRequest(), 0u) << "waits for the start callback";
    PersonSim::UserAnimCB(body_->mpCharacter, body_, Anim(0.25f));
    EXPECT_EQ(body_->mnUserAnimPhase, s.phase + 1);
    Step(0.2f);
    EXPECT_EQ(body_->mnState, kUserAnim);
    Step(0.1f);
  }
  EXPECT_EQ(body_->mnState, 0);
  EXPECT_EQ(RunDelayedCalls(), 1);
  EXPECT_EQ(body_->mpUserAnimEndCB, probe_) << "kept for the next user animation";

  // The animation speed scales the time; falling leaves for the air state.
  body_->mfAnimSpeed = 2.0f;
  body_->PlayUserAnim(500, 0, 0, 1, 0, 0.0f);
  Step(0.1f);
  PersonSim::UserAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  Step(0.5f);
  EXPECT_EQ(body_->mnState, 0);
  body_->PlayUserAnim(500, 0, 0, 1, 0, 0.0f);
  loco_->inAir = 1;
  Step(0.1f);
  EXPECT_EQ(body_->mnState, 3);
  EXPECT_EQ(RunDelayedCalls(), 2);
}

TEST_F(PersonInteractTest, AMoveWishAboveAHalfEndsAUserAnimation) {
  Create(Person());
  const struct {
    float x, z;
    bool ends;
  } cases[] = {{0.5f, 0.0f, false}, {0.0f, -0.5f, false}, {std::sqrt(0.26f), 0.0f, true}};
  for (const auto& c : cases) {
    body_->ChangeState(0);
    body_->mvMoveVel = {};
    body_->PlayUserAnim(500, 0, 0, 0, 0, 0.0f);
    Step(0.1f);
    PersonSim::UserAnimCB(body_->mpCharacter, body_, Anim(1.0f));
    body_->mvMoveVel = {c.x, 0.0f, c.z};
    Step(0.1f);
    EXPECT_EQ(body_->mnState, c.ends ? 0 : kUserAnim) << c.x << ", " << c.z;
  }
}

TEST_F(PersonInteractTest, ABlendAnimationIgnoresCancellingAndCallsItsBlendFunctionOnceBlendedIn) {
  Create(Person());
  body_->PlayUserAnim(500, 0, 0, 0, 0, 4.0f);
  body_->SetFlag(PSF_BLEND_ANIM);
  VM::VMObject* fn = Probe();
  const u16 testLocks = fn->refs;
  VM::LockObject(fn);  // the body's own, as blendanim stores it
  body_->mpBlendAnimEndCB = fn;
  Step(0.125f);
  EXPECT_EQ(TakeRequest(), 500u);
  EXPECT_EQ(LastRequest().transition, CHARACTER_TRANSITION_KEEP_PHASE);
  EXPECT_FLOAT_EQ(body_->mfUserAnimBlend, 0.5f);
  EXPECT_EQ(RunDelayedCalls(), 0);
  PersonSim::UserAnimCB(body_->mpCharacter, body_, Anim(0.1f));
  EXPECT_EQ(body_->CancelUserAnim(), 1);
  EXPECT_EQ(body_->mbUserAnimCancel, 0u);
  Step(0.125f);
  EXPECT_EQ(RunDelayedCalls(), 1) << "blended in at 1.0";
  EXPECT_EQ(body_->mpBlendAnimEndCB, nullptr);
  EXPECT_EQ(fn->refs, testLocks) << "forgotten, the function is no longer locked by the body";
  for (int i = 0; i < 3; ++i) Step(0.125f);
  EXPECT_EQ(RunDelayedCalls(), 0);
  EXPECT_EQ(body_->mnState, kUserAnim);
  body_->ChangeState(0);
  EXPECT_FALSE(body_->TstFlag(PSF_BLEND_ANIM)) << "leaving clears the blend mode";
}

// ---- Interact -----------------------------------------------------------------------------------------------------

class PersonInteractUseTest : public PersonInteractTest {
 protected:
  void TearDown() override {
    if (body_ && body_->mbActive) body_->Destroy();
    if (point_) point_->Release();
    PersonInteractTest::TearDown();
  }
  // A use of a new point 5 m from the body, its direction +z.
  void Use(bool noWalk, bool moveAnims, s32 loops, s8 repeat = 1) {
    if (point_) point_->Release();
    InteractPointSpec s;
    s.mode = kPointMode;
    s.inAnim = 700;
    s.anim = 701;
    s.outAnim = 702;
    s.loops = loops;
    s.noWalk = noWalk;
    s.moveAnims = moveAnims;
    s.pos = {kAt.x + 3.0f, kAt.y, kAt.z + 4.0f};
    ic_ = InteractPoint_Make(s, &point_);
    ASSERT_NE(ic_, nullptr);
    OutputCapture quiet;
    ASSERT_EQ(body_->UseInteractComponent(ic_, kPointMode), 1);
    body_->mbInteractRepeat = repeat;
    ASSERT_EQ(body_->mnState, kInteract);
    TakeRequest();
  }
  // Plays the phase's animation of the given length through its start callback.
  void Play(float seconds) {
    Step(0.01f);
    PersonSim::InteractAnimCB(body_->mpCharacter, body_, Anim(seconds));
  }
  // The point's messages since the last call.
  std::vector<std::string> Heard() { return InteractPoint_Heard(point_, &heard_); }

  static constexpr int kPointMode = 2;
  InteractComponent* ic_ = nullptr;
  ComponentContainer* point_ = nullptr;
  size_t heard_ = 0;
};

using Messages = std::vector<std::string>;

TEST_F(PersonInteractUseTest, TheBodyWalksToTheInteractionThenPlaysInLoopAndOut) {
  Create(Person());
  Use(false, false, 2);
  EXPECT_EQ(Heard(), Messages({"used"}));
  // 5 m at "walk" 2: 2.5 s of walking forward at that speed.
  EXPECT_FLOAT_EQ(body_->mfInteractTime, 2.5f);
  Step(1.0f);
  EXPECT_EQ(body_->mnInteractPhase, 0);
  EXPECT_EQ(TakeRequest(), 1005u);
  EXPECT_NEAR(loco_->velocity.x, 1.2f, 1e-5f);
  EXPECT_NEAR(loco_->velocity.z, 1.6f, 1e-5f);
  Step(1.5f);
  EXPECT_EQ(body_->mnInteractPhase, 100);

  // Each animation's end reaches the point as its message.
  const u32 order[] = {700, 701, 701, 702};
  const int waiting[] = {101, 201, 201, 301};
  const Messages ended[] = {{"indone"}, {}, {"loopdone"}, {"outdone"}};
  for (int i = 0; i < 4; ++i) {
    Step(0.01f);
    ASSERT_EQ(TakeRequest(), order[i]) << i;
    EXPECT_EQ(body_->mnInteractPhase, waiting[i]);
    EXPECT_EQ(LastRequest().transition, CHARACTER_TRANSITION_NEXT);
    EXPECT_FLOAT_EQ(LastRequest().blendRate, 5.0f);
    PersonSim::InteractAnimCB(body_->mpCharacter, body_, Anim(0.5f));
    Step(0.4f);
    EXPECT_EQ(body_->mnInteractPhase, waiting[i] + 1);
    EXPECT_EQ(Heard(), Messages()) << "still playing " << i;
    Step(0.2f);
    EXPECT_EQ(Heard(), ended[i]) << i;
  }
  EXPECT_EQ(body_->mnState, 0) << "the out-animation ended";
}

TEST_F(PersonInteractUseTest, CountedAndEndlessLoopsEndAsTheirRepeatSays) {
  Create(Person());
  struct Case {
    s32 loops;
    s8 repeat;
    int playsBeforeOut;  // -1: still looping after five
  } cases[] = {{2, 1, 2}, {1, 0, 1}, {-1, 0, 1}, {-1, 1, -1}};
  for (const Case& c : cases) {
    body_->ChangeState(0);
    Use(true, false, c.loops, c.repeat);
    body_->mnInteractInAnim = 0;
    Step(0.01f);  // straight on: no walking
    Step(0.01f);  // no in-animation
    ASSERT_EQ(body_->mnInteractPhase, 200);
    int plays = 0;
    while (plays < 5 && body_->mnInteractPhase < 300) {
      Play(0.5f);
      ++plays;
      Step(0.25f);
      // An endless loop without repeat ends on the first frame it plays.
      if (c.loops == -1 && !c.repeat) break;
      EXPECT_EQ(body_->mnInteractPhase, 202);
      Step(0.25f);
    }
    if (c.playsBeforeOut < 0) {
      EXPECT_EQ(plays, 5);
      EXPECT_EQ(body_->mnInteractPhase, 200);
      // Using the component again stops the repeating.
      {
        OutputCapture quiet;
        body_->UseInteractComponent(ic_, kPointMode);
      }
      Play(0.5f);
      Step(0.01f);
    } else {
      EXPECT_EQ(plays, c.playsBeforeOut) << c.loops;
    }
    EXPECT_EQ(body_->mnInteractPhase, 300) << c.loops << " " << int(c.repeat);
    EXPECT_EQ(Heard(), Messages({"used", "loopdone"})) << "the loops end once";
  }
}

TEST_F(PersonInteractUseTest, StayingPutTurnsTowardTheInteractionAndMoveNamesPlayTableMoves) {
  Create(Person());
  body_->mfAngle = 0.0f;
  Use(true, true, 1);
  body_->mnInteractInAnim = int(Ostvale::Crc32(AnimTable::mazMoves[kTableMove]).GetValue());
  const float target = std::atan2(4.0f, 3.0f);
  EXPECT_FLOAT_EQ(body_->mfInteractAngle, target);
  Step(0.1f);
  EXPECT_EQ(body_->mnInteractPhase, 100);
  EXPECT_EQ(TakeRequest(), 0u) << "no walking";
  EXPECT_NEAR(body_->mfAngle, 0.5f * target, 1e-5f);
  Step(0.1f);
  EXPECT_EQ(TakeRequest(), 1000u + kTableMove);
  EXPECT_EQ(LastRequest().callback, &PersonSim::InteractAnimCB);
  // The loop's note bits reach the interaction; a hit ends it without the
  // pending start callbacks.
  Play(0.005f);
  Step(0.01f);
  ASSERT_EQ(body_->mnInteractPhase, 200);
  ASSERT_NE(body_->mpCharacter->mpMasker, nullptr);
  Play(1.0f);
  ReleaseNote();
  Step(0.01f);
  Heard();
  NotesAccess::Set(body_->mpCharacter->mpMasker, kReleaseFlag);
  Step(0.01f);
  EXPECT_EQ(Heard(), Messages()) << "a note the interaction does not hear of";
  NotesAccess::Set(body_->mpCharacter->mpMasker, 0x01000000);
  Step(0.01f);
  EXPECT_EQ(body_->mnInteractPhase, 202);
  EXPECT_EQ(Heard(), Messages({"note"}));
  body_->ChangeState(7);
  EXPECT_EQ(LastRequest().callback, nullptr) << "the pending start callbacks are dropped";
}

// ---- Throw --------------------------------------------------------------------------------------------------------

TEST_F(PersonInteractTest, AThrowIsRefusedAboveTheElevationLimitAndEndsAUserAnimationFirst) {
  const V_t pos = {kAt.x, kAt.y, kAt.z};
  struct Case {
    float limit;
    V_t target;
    int from;
    int result;
  } cases[] = {
      {0.0f, {pos.x + 5.0f, pos.y, pos.z}, 0, 1},          // level: 90 degrees is not below 90
      {0.0f, {pos.x + 5.0f, pos.y + 0.01f, pos.z}, 0, 0},  // slightly above
      {0.0f, {pos.x + 5.0f, pos.y - 3.0f, pos.z}, 2, 1},   // below, from running
      {30.0f, {pos.x + 5.0f, pos.y + 2.0f, pos.z}, 0, 1},  // about 22 degrees up
      {30.0f, {pos.x + 5.0f, pos.y + 4.0f, pos.z}, kUserAnim, 0},
      {30.0f, {pos.x + 5.0f, pos.y, pos.z}, 3, 0},  // in the air
  };
  for (const Case& c : cases) {
    if (body_->mbActive) body_->Destroy();
    Create(Thrower(c.limit));
    body_->CalcPlayerMtx();
    body_->mvPos = pos;
    if (c.from == kUserAnim)
      body_->PlayUserAnim(500, 0, 0, 0, 0, 0.0f);
    else
      body_->ChangeState(c.from);
    EXPECT_EQ(body_->DoThrow(&c.target, 4.0f), c.result) << c.limit << " " << c.target.y;
    const int after = c.result ? kThrow : (c.from == kUserAnim ? 0 : c.from);
    EXPECT_EQ(body_->mnState, after);
  }
}

TEST_F(PersonInteractTest, AThrowWithoutAnObjectOnlyPlaysTheAnimation) {
  Create(Thrower(90.0f));
  const V_t target = {0.0f, 0.0f, 0.0f};
  ASSERT_EQ(body_->DoThrow(&target, 3.0f), 1);
  Step(0.1f);
  EXPECT_EQ(TakeRequest(), 1102u);
  EXPECT_EQ(LastRequest().callback, &PersonSim::ThrowAnimCB);
  EXPECT_EQ(body_->mnThrowPhase, 0);
  PersonSim::ThrowAnimCB(body_->mpCharacter, body_, Anim(1.0f));
  Step(0.1f);
  EXPECT_EQ(body_->mnThrowPhase, 2);
  ReleaseNote();
  Step(0.1f);
  EXPECT_EQ(body_->mnState, 0) << "nothing to throw";
  // A refused request of the move goes on without the animation.
  body_->mpCharacter->mpAnimTable = nullptr;
  body_->DoThrow(&target, 3.0f);
  Step(0.1f);
  EXPECT_EQ(body_->mnThrowPhase, 1);
}

// The throw with objects made from placed instances: "rock" has a simulated
// body, "pebble" none.
const char* kThrownXml = R"(<archetypes name="thrown">
  <archetype name="rock">
    <component name="d" type="physicaldynamic">
      <bool name="isactive" value="true"/><bool name=")" PHYS_START_DYNAMIC R"(" value="true"/>
      <float name="mass" value="2"/>
    </component>
  </archetype>
  <archetype name="pebble"><component name="p" type="messageprobe"/></archetype>
</archetypes>)";

constexpr u32 kRock = 0x51;
constexpr u32 kPebble = 0x52;
constexpr u32 kBox = 0xB0C5;

class PersonThrowTest : public StreamFilesTestOf<PersonInteractTest> {
 protected:
  void SetUp() override {
    // The stream manager takes arena memory where a physics heap made before
    // another test may still live: start on fresh heaps (the reset forgets
    // that heap too) with a physics heap of their own.
    ResetMemory();
    StreamFilesTestOf::SetUp();
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, 0.0f);
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kThrownXml);
    }
    files[STREAM_TYPE_ICS][kBox] = CollisionBlock_Box({0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f});
    for (auto [id, archetype] : {std::pair{kRock, "rock"}, std::pair{kPebble, "pebble"}})
      files[0][id] = Placed_Record({id, archetype, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, 0.0f, kBox});
    StreamDataTypeInfo types[STREAM_NUM_TYPES];
    for (auto& t : types) t = {1, 16};
    types[0] = {16, StreamRecordBytes(sizeof(RomInstanceStr))};
    types[STREAM_TYPE_ICS] = {8, StreamRecordBytes(sizeof(IcsStr))};
    Start(types);
    // The mission holds the object's instance, as the game's levels do.
    for (u32 id : {kRock, kPebble}) held_.push_back(RomInstanceStr::Create(int(id), 0, 0));
    for (int i = 0; i < 4; ++i) Frame();
  }
  void TearDown() override {
    if (body_->mbActive) {
      LendHand(false);
      body_->Destroy();
    }
    for (RomInstanceStr* e : held_)
      if (e) e->Delete(0);
    ComponentContainerMgr::Destroy();  // the bodies hold shape entries
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    StreamFilesTestOf::TearDown();
  }
  // A throw of the object toward target up to the release note, on a frame
  // of dt with lastFrame seconds of the animation left.
  void ThrowToRelease(u32 object, const V_t& target, float speed, float lastFrame = 0.5f, bool worldFrame = true) {
    Create(Thrower(90.0f), int(object));
    LendHand(withHand_);
    body_->CalcPlayerMtx();
    ASSERT_EQ(body_->DoThrow(&target, speed), 1);
    Step(0.1f);
    PersonSim::ThrowAnimCB(body_->mpCharacter, body_, Anim(1.0f));
    Step(0.1f);
    ASSERT_EQ(body_->mnThrowPhase, 2);
    ReleaseNote();
    body_->mfThrowTime = lastFrame + 0.1f;
    Step(0.1f);
    if (worldFrame) WorldFrame();
  }
  // The world's frame between the body's: the object's shape arrives and its
  // body is made; an unlocked object that simulates nothing goes.
  void WorldFrame() {
    Frame();
    ComponentRig_Step(1.0f / 60);
  }
  // A skeleton of the character's own with the hand marker, a metre up and
  // turned a quarter about y; taken back before the character goes.
  void LendHand(bool on) {
    Character* c = body_->mpCharacter;
    if (!on) {
      c->mapBones[0] = nullptr;
      c->mapMarkerMtx[0] = nullptr;
      return;
    }
    skeleton_ = BoneArrayRecord({{0, 0}}, {{0, PERSON_MARKER_HAND_A}}).Vector();
    Mtx_EulerY(&hand_, float(M_PI / 2));
    hand_.m[13] = 1.0f;
    c->mapBones[0] = reinterpret_cast<const BoneArray*>(skeleton_.data());
    c->mapMarkerMtx[0] = &hand_;
  }
  static hkpRigidBody* Rigid(ComponentContainer* c) {
    auto* d = static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
    return d ? d->GetRigidBody() : nullptr;
  }
  std::vector<RomInstanceStr*> held_;
  bool withHand_ = false;
  std::vector<u8> skeleton_;
  Mtx_t hand_;
};

TEST_F(PersonThrowTest, TheReleaseNoteMakesTheObjectAtTheHandAndLaunchesItTowardTheTarget) {
  const V_t target = {kAt.x + 6.0f, kAt.y + 1.0f, kAt.z + 8.0f};
  // Without a hand marker the object starts at the render matrix.
  ThrowToRelease(kPebble, target, 5.0f);
  ASSERT_NE(body_->mpThrownContainer, nullptr);
  EXPECT_EQ(std::memcmp(&body_->mpThrownContainer->local, &body_->mRenderMtx, sizeof(Mtx_t)), 0);
  LendHand(false);
  body_->Destroy();

  withHand_ = true;
  ThrowToRelease(kRock, target, 5.0f);
  ComponentContainer* c = body_->mpThrownContainer;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(body_->mnThrowPhase, 3);
  Mtx_t atHand;
  ComponentContainer_MtxConcat(&hand_, &body_->mRenderMtx, &atHand);
  EXPECT_EQ(std::memcmp(&c->local, &atHand, sizeof(Mtx_t)), 0);
  EXPECT_TRUE(c->flags & CONTAINER_MOVABLE);
  Step(0.1f);
  EXPECT_EQ(body_->mnThrowPhase, 4);
  hkpRigidBody* rigid = Rigid(c);
  ASSERT_NE(rigid, nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(rigid, PERSONPROXY_PROPERTY_THROWN), c);
  // 10 m across at 5 m/s: 2 s of flight, rising 1 m against gravity.
  const V_t* from = c->GetCompPos();
  const float dx = target.x - from->x, dy = target.y - from->y, dz = target.z - from->z;
  const float h = std::sqrt(dx * dx + dz * dz);
  const float t = h / 5.0f;
  const hkVector4 v = rigid->getLinearVelocity();
  EXPECT_NEAR(v(0), dx / h * 5.0f, 1e-3f);
  EXPECT_NEAR(v(1), dy / t + 0.5f * 9.8f * t, 1e-3f);
  EXPECT_NEAR(v(2), dz / h * 5.0f, 1e-3f);
  // Released once the animation is over.
  c->Lock();
  Step(0.3f);
  EXPECT_EQ(body_->mnState, kThrow);
  Step(0.2f);
  EXPECT_EQ(body_->mnState, 0);
  EXPECT_EQ(body_->mpThrownContainer, nullptr);
  EXPECT_EQ(c->locks, 1) << "only the test's own lock is left";
  c->Release();
}

TEST_F(PersonThrowTest, NoSpeedOrNoHorizontalDistanceLaunchesNothingAndAnObjectWithoutABodyIsOnlyReleased) {
  struct Case {
    u32 object;
    float speed;
    V_t offset;
  } cases[] = {{kRock, 0.0f, {6.0f, 0.0f, 8.0f}},
               {kRock, -2.0f, {6.0f, 0.0f, 8.0f}},
               {kRock, 5.0f, {0.0f, 9.0f, 0.0f}},
               {kPebble, 5.0f, {6.0f, 0.0f, 8.0f}}};
  for (const Case& k : cases) {
    if (body_->mbActive) body_->Destroy();
    const V_t target = {kAt.x + k.offset.x, kAt.y + k.offset.y, kAt.z + k.offset.z};
    ThrowToRelease(k.object, target, k.speed);
    ComponentContainer* c = body_->mpThrownContainer;
    ASSERT_NE(c, nullptr);
    c->Lock();
    Step(0.1f);
    if (hkpRigidBody* rigid = Rigid(c)) {
      const hkVector4 v = rigid->getLinearVelocity();
      for (int i = 0; i < 3; ++i) EXPECT_EQ(v(i), 0.0f) << k.speed << " " << k.offset.y;
    } else {
      EXPECT_EQ(k.object, kPebble);
    }
    Step(1.0f);
    EXPECT_EQ(body_->mnState, 0);
    EXPECT_EQ(c->locks, 1);
    c->Release();
  }
}

TEST_F(PersonThrowTest, AnObjectMadeOnTheThrowsLastFrameOrHeldWhenTheStateEndsIsReleased) {
  const V_t target = {kAt.x + 6.0f, kAt.y, kAt.z + 8.0f};
  ThrowToRelease(kPebble, target, 5.0f, 0.0f, false);
  EXPECT_EQ(body_->mnState, 0) << "the time ran out on the release frame";
  EXPECT_EQ(body_->mpThrownContainer, nullptr);
  ComponentContainer* c = ComponentContainerMgr::FindContainer(int(kPebble));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->locks, 0);
  WorldFrame();
  EXPECT_EQ(ComponentContainerMgr::FindContainer(int(kPebble)), nullptr);

  body_->Destroy();
  ThrowToRelease(kRock, target, 5.0f);
  ComponentContainer* held = body_->mpThrownContainer;
  ASSERT_NE(held, nullptr);
  held->Lock();
  body_->ChangeState(7);  // a hit
  EXPECT_EQ(body_->mpThrownContainer, nullptr);
  EXPECT_EQ(held->locks, 1);
  held->Release();

  // No instance record for the object: the throw goes on without one.
  body_->Destroy();
  ThrowToRelease(0x99, target, 5.0f);
  EXPECT_EQ(body_->mnThrowPhase, 3);
  EXPECT_EQ(body_->mpThrownContainer, nullptr);
  Step(0.1f);
  Step(1.0f);
  EXPECT_EQ(body_->mnState, 0);
}

}  // namespace person_interact_test

// Seeker fumes and their emitter over a real physics world and trigger
// manager: flight, lock-on, hits, their end, and the emitter's bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Vector.h"
#include "entity/TriggerComponent.h"
#include "game/CutSceneInGameMgr.h"
#include "game/SeekerFume.h"
#include "game/SeekerFumeDesc.h"
#include "game/SeekerFumeMgr.h"
#include "game/types/SeekerFumeEmitterComponent.h"
#include "platform/HavokPhysics.h"
#include "platform/TriggerListener.h"
#include "sdk/physics/hkpRigidBody.h"
#include "sdk/physics/hkpShape.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/person/PersonRig.h"

namespace seeker_fume_test {

const float kDt = 1.0f / 60;

// "hot" and "cold" have the same trigger and differ only in the heat component, so a difference in
// lock-on can come from nothing else. The emitter gives neither isactive nor isexplodeoncontact,
// and later tests depend on both being unset. A number of 3 with a time of 0.5 sets the burst that
// the emitter tests count.
const char* kFumeArchetypes = R"(<archetypes name="fumes">
  <archetype name="hot">
    <component name="t" type="trigger"><bool name="isactive" value="yes"/>
      <list name="objectlist"><item value="person"/><item value="heat"/><item value="neutral"/></list>
      <float name="range" value="0.5"/></component>
    <component name="h" type="heat"><float name="heat" value="2"/></component>
  </archetype>
  <archetype name="cold">
    <component name="t" type="trigger"><bool name="isactive" value="yes"/>
      <list name="objectlist"><item value="person"/><item value="heat"/><item value="neutral"/></list>
      <float name="range" value="0.5"/></component>
  </archetype>
  <archetype name="look"><component name="p" type="messageprobe"/></archetype>
  <archetype name="emitter">
    <component name="e" type="seekerfumeemitter">
      <crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>
      <crc32 name="donemessage" value="done"/><crc32 name="killallfumesmessage" value="killall"/>
      <int name="number" value="3"/><float name="time" value="0.5"/><float name="speed" value="4"/>
      <float name="lifetime" value="100"/><float name="range" value="100"/>
      <float name="collisionradius" value="0.2"/><int name="isnolockon" value="1"/>
      <float name="damage" value="1"/>
      <list name="factionlist"><item value="enemies"/></list>
    </component>
    <component name="p" type="messageprobe"/>
  </archetype>
</archetypes>)";

// The fade test serves a prop instance under this id and puts the same id in the descriptor's
// rayId, which is how the fume finds its body.
const u32 kBodyInstance = 0x5EE40001;

class SeekerFumeTest : public PersonRig {
 protected:
  // The archetypes are loaded first, then the physics world is made, then the fume manager, since
  // fumes create bodies in that world. Tests change desc_ after this and before Launch.
  void SetUp() override {
    PersonRig::SetUp();
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kFumeArchetypes);
    }
    HavokPhysics::Init();
    HavokPhysics::Create(5000.0f, -9.81f);
    ASSERT_NE(HavokPhysics::GetWorld(), nullptr);
    SeekerFumeMgr::Create();
    ASSERT_NE(SeekerFumeMgr::mpInstance, nullptr);
    SeekerFumeDesc_SetDefaults(&desc_);
    // Clearing the whole descriptor leaves only the two fields set below in effect. With a damage
    // factor of 1 a hit costs one point of health, and Hits relies on that.
    std::memset(&personDesc_, 0, sizeof personDesc_);
    personDesc_.hurtByFumes = 1;
    personDesc_.damageFactor = 1.0f;
    // The three persons share one descriptor and face +z from the origin. Their health of 100 is
    // the value Hits counts down from.
    for (PersonSim* p : {&victim_, &owner_, &bystander_}) {
      p->mpDesc = &personDesc_;
      p->mnState = PERSON_STATE_IDLE;
      p->mfHealth = 100.0f;
      p->mnNumSeekerFumes = 0;
      p->mMtx = Facing(0.0f, 0.0f, 1.0f);
    }
    // Messages sent during the set-up are dropped, so the counts in a test start from nothing.
    ComponentRig_Messages().clear();
  }
  // This undoes SetUp in reverse. The fumes go while the world that holds their bodies still
  // exists, then the test's own references to the tagged bodies are dropped, and the world is
  // destroyed before the library is shut down.
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    for (hkpRigidBody* b : tagged_) b->removeReference();
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    PersonRig::TearDown();
  }

  // A frame whose third row (forward) is the unit vector (x, y, z), at the origin.
  static Mtx_t Facing(float x, float y, float z) {
    // The right row is (z, 0, -x) and the up row is fixed at (0, 1, 0). For a forward of (1, 0, 0)
    // the right row is (0, 0, -1). The rows are at right angles only when y is 0, and the tests
    // pass no other value.
    Mtx_t m = {};
    m.m[8] = x;
    m.m[9] = y;
    m.m[10] = z;
    m.m[0] = z;
    m.m[2] = -x;
    m.m[5] = 1.0f;
    m.m[15] = 1.0f;
    return m;
  }
  static Mtx_t At(float x, float y, float z) {
    Mtx_t m = Facing(0, 0, 1);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
  }

  // The world frame's order: physics, components, fumes, then triggers.
  static void Frame(float dt = kDt) {
    // The order matters to the emitter tests. A fume emitted in the component step is updated by
    // the manager in the same frame, and one that the emitter lets go of can be removed in that
    // frame as well.
    HavokPhysics::Update(dt);
    ComponentRig_Step(dt);
    SeekerFumeMgr::Update(dt);
    TriggerMgr::Update(dt);
  }

  // The fume starts at (0, 1, 0) and is not deleted by the caller. The manager removes it once it
  // is dead and unlocked, or at a Flush or Destroy, so a test that reads a fume after its death
  // has to lock it first.
  SeekerFume* Launch(const V_t& dir = {0, 0, 1}, void* owner = nullptr, short isPerson = 0) {
    const Mtx_t start = At(0, 1, 0);
    return new SeekerFume(&start, &dir, &desc_, owner, isPerson);
  }

  static TriggerComponent* TriggerOf(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(int(TRIGGER_COMPONENT_TYPE)));
  }
  // A container of the archetype at (x, y, z) with its trigger placed.
  static ComponentContainer* Place(const char* archetype, float x, float y, float z) {
    // Made there: a trigger reported where it was made is not reported again.
    const Mtx_t at = At(x, y, z);
    return ComponentContainerMgr::CreateContainer(&at, int(RigId(archetype)), 1, 0, 1, nullptr);
  }

  // A kit object that carries the person, as a body's proxy does.
  hkpRigidBody* Tagged(PersonSim* person) {
    auto* ball = new hkpSphereShape(0.5f);
    const V_t at = {0, 0, 0};
    hkpRigidBody* b = HavokPhysics::CreateRigidBody(ball, &at, nullptr, 0, hkpMotion::MOTION_KEYFRAMED, 1.0f, 0.0f,
                                                    0.0f, 0.0f, 0.0f, nullptr, nullptr);
    // The body keeps its own reference to the shape, so the one from new is given up here. The
    // body's creation reference stays with tagged_ until TearDown.
    ball->removeReference();
    HavokPhysics::SetObjectProperty(b, SEEKERFUME_PROPERTY_PERSON, person);
    tagged_.push_back(b);
    return b;
  }
  // The listener is called directly with a made-up event, so a contact begins and ends exactly
  // where the test says and not where the simulation would find it. Only the second collidable is
  // filled in.
  static void Overlap(SeekerFume* fume, hkpRigidBody* b, bool added) {
    if (added) {
      const hkpCollidableAddedEvent e = {nullptr, b->getCollidable(), HK_COLLIDABLE_ACCEPT};
      fume->mpContactListener->collidableAddedCallback(e);
    } else {
      const hkpCollidableRemovedEvent e = {nullptr, b->getCollidable(), true};
      fume->mpContactListener->collidableRemovedCallback(e);
    }
  }
  // Health is a float, so the difference is rounded. The result is a number of hits only while one
  // hit costs one point and the person started at 100.
  int Hits(const PersonSim& p) const { return int(std::lround(100.0f - p.mfHealth)); }

  // The path of a fume launched along z for a second; fastest takes its
  // greatest speed.
  std::vector<V_t> Fly(float* fastest) {
    // The greatest speed is carried on from the value passed in, so one variable can gather it
    // over several flights and must be initialised by the caller. The Flush at the end removes the
    // fume, and the next flight starts in an empty manager.
    SeekerFume* fume = Launch();
    std::vector<V_t> path;
    for (int i = 0; i < 60; ++i) {
      Frame();
      path.push_back(Pos(fume));
      *fastest = std::fmax(*fastest, V_Mag(&fume->mvVelocity));
    }
    SeekerFumeMgr::Flush();
    return path;
  }

  static V_t Pos(const SeekerFume* f) { return {f->mMtx.m[12], f->mMtx.m[13], f->mMtx.m[14]}; }

  SeekerFumeDesc desc_;
  PersonSimDesc personDesc_;
  PersonSim victim_, owner_, bystander_;
  std::vector<hkpRigidBody*> tagged_;
};

TEST_F(SeekerFumeTest, TheDescriptorDefaultsAreTheRecordAnEmittedFumeStartsFrom) {
  EXPECT_EQ(desc_.speed.get(), 5.0f);
  EXPECT_EQ(desc_.lockRadious.get(), 20.0f);
  EXPECT_EQ(desc_.isExplodeOnContact.get(), 1u);
  EXPECT_EQ(desc_.isFadeOnLimit.get(), 1u);
  // The angle is stored as its cosine, cos 30 degrees or about 0.866, so that it can be compared
  // with a dot product.
  EXPECT_NEAR(desc_.lockAngle.get(), std::cos(30.0f * 3.14159265f / 180.0f), 1e-5f);
  EXPECT_EQ(desc_.traceAccuracy.get(), 2.0f);
  EXPECT_EQ(u32(desc_.targetFaction.get()), 0x10000000u);
}

TEST_F(SeekerFumeTest, ARecordReadFromTextKeepsEachKeyAtItsOwnOffset) {
  // The descriptor type has to be registered before the text is added, or the seekerfume element
  // would have no reader.
  SeekerFumeDesc_Register();
  // The values are chosen to differ from the defaults, so a key stored at a wrong offset shows up.
  // An angle of 60 degrees must come back as its cosine 0.5, and 134217728 is 0x08000000. Speed is
  // left out to show that a missing key keeps the default of 5.
  const std::string text =
      "<descriptors><seekerfume name=\"f\"><rangedattack damage=\"3\" damagetime=\"0.5\" lockangle=\"60\" "
      "wobble=\"1 2 3\" trailballlength=\"4\" isexplodeoncontact=\"no\" targetfaction=\"134217728\"/>"
      "</seekerfume></descriptors>";
  {
    OutputCapture quiet;
    DescMgr::AddXML(text.data(), int(text.size()), 0);
  }
  const auto* d = static_cast<const SeekerFumeDesc*>(DescMgr::FindID(int(RigId("f")), int(SEEKERFUMEDESC_TYPE_ID)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->damage.get(), 3.0f);
  EXPECT_EQ(d->damageTime.get(), 0.5f);
  EXPECT_NEAR(d->lockAngle.get(), 0.5f, 1e-5f) << "kept as the cosine";
  EXPECT_EQ(d->wobble.get().y, 2.0f);
  EXPECT_EQ(d->trailBallLength.get(), 4);
  EXPECT_EQ(d->isExplodeOnContact.get(), 0u);
  EXPECT_EQ(d->targetFaction.get(), 0x08000000);
  EXPECT_EQ(d->speed.get(), 5.0f) << "unwritten: the default";
}

TEST_F(SeekerFumeTest, WithoutWobbleTimeThereIsNoWobbleAndItNeverFliesFasterThanItsSpeed) {
  // With no lock-on nothing steers the fume, so wobble is the only thing that can change its path.
  desc_.isNoLockOn = 1;
  desc_.speed = 4.0f;
  float fastest = 0.0f;
  const std::vector<V_t> calm = Fly(&fastest);
  struct Case {
    float wobbleTime;
    bool same;
  };
  // Both cases set a wobble strength, and only the time differs. With a time of 0 the path must
  // equal the calm one exactly, which is possible because both flights repeat the same steps from
  // the same start.
  for (const Case& c : {Case{0.0f, true}, Case{0.8f, false}}) {
    SCOPED_TRACE(c.wobbleTime);
    desc_.wobble.set({3.0f, 3.0f, 3.0f});
    desc_.wobbleTime = c.wobbleTime;
    const std::vector<V_t> path = Fly(&fastest);
    float apart = 0.0f;
    // The measure is the largest sideways offset in any frame, |dx| + |dy|. The flight goes along
    // z, so z is left out.
    for (size_t i = 0; i < path.size(); ++i)
      apart = std::fmax(apart, std::fabs(path[i].x - calm[i].x) + std::fabs(path[i].y - calm[i].y));
    if (c.same)
      EXPECT_EQ(apart, 0.0f);
    else
      EXPECT_GT(apart, 0.05f);
  }
  // Measured after the step, the speed may carry one step's acceleration.
  EXPECT_LE(fastest, 4.0f + 0.05f);
}

TEST_F(SeekerFumeTest, TheSteeringActionHoldsTheBodyToItsSpeedLimit) {
  struct Case {
    V_t velocity;
    float limit;
    V_t after;
  };
  // A velocity above the limit is scaled and keeps its direction: (3, 0, 4) has speed 5, and a
  // limit of 2.5 halves it to (1.5, 0, 2). A velocity below the limit, such as speed 1 under 4, is
  // left as it is.
  for (const Case& c :
       {Case{{0, 0, 10}, 4.0f, {0, 0, 4}}, Case{{3, 0, 4}, 2.5f, {1.5f, 0, 2}}, Case{{0, 1, 0}, 4.0f, {0, 1, 0}}}) {
    SCOPED_TRACE(c.limit);
    SeekerFume* fume = Launch();
    hkVector4 v;
    HavokV_V(v, &c.velocity);
    fume->mpBody->setLinearVelocity(v);
    fume->mpAction->mfSpeedLimit = c.limit;
    // The step has no duration, so steering adds nothing and only the limit shows in the result.
    const hkStepInfo step = {0.0f, 0.0f, 0.0f, 0.0f};
    fume->mpAction->applyAction(step);
    V_t after;
    V_HavokV(&after, fume->mpBody->getLinearVelocity());
    EXPECT_NEAR(after.x, c.after.x, 1e-5f);
    EXPECT_NEAR(after.y, c.after.y, 1e-5f);
    EXPECT_NEAR(after.z, c.after.z, 1e-5f);
    SeekerFumeMgr::Flush();
  }
}

TEST_F(SeekerFumeTest, AReturningFumeAtItsLimitDropsEveryTargetAndFliesBackToItsStart) {
  // The target is 4 units from the start, and at speed 3 the fume covers about 1.5 units before
  // its limit of 0.5 s. It can therefore lock on but not arrive, which the last check relies on.
  ComponentContainer* hot = Place("hot", 0, 1, 4);
  ASSERT_NE(hot, nullptr);
  desc_.isReturning = 1;
  desc_.lifetime = 0.5f;
  desc_.speed = 3.0f;
  SeekerFume* fume = Launch();
  bool locked = false, backHome = false;
  for (int i = 0; i < 240; ++i) {
    Frame();
    // Frames before the limit only look for the lock. Without the continue, the launch position
    // itself would count as being back home.
    if (fume->mfAge < 0.5f) {
      locked = locked || fume->mpTarget;
      continue;
    }
    // The listener reports the target again as soon as it is dropped; the
    // flight never steers by it.
    const V_t p = Pos(fume);
    backHome = backHome || std::hypot(p.x, p.y - 1.0f, p.z) < 0.5f;
  }
  EXPECT_TRUE(locked) << "the target was taken before the limit";
  EXPECT_TRUE(backHome);
  EXPECT_FALSE(fume->mnStateFlags & SEEKERFUME_SHUT_DOWN) << "never reached the hot target";
}

TEST_F(SeekerFumeTest, FadingAtTheLimitTellsTheBodyOnceAndStopsNothing) {
  PropInstanceStream stream;
  stream.Serve(PropInstance(kBodyInstance, RigId("look"), {0, 0, 0}, {0, 0, 0, 1}, {}));
  stream.Start();
  RomInstanceStr* held = PropInstanceStream::Resident(kBodyInstance);
  ASSERT_NE(held, nullptr);
  desc_.rayId = kBodyInstance;
  desc_.lifetime = 0.2f;
  desc_.isNoLockOn = 1;
  SeekerFume* fume = Launch();
  fume->Lock();  // kept to be looked at once its body is done
  ASSERT_NE(fume->mpBodyContainer, nullptr);
  // The id is read before the frames run, and the messages are matched by it afterwards without
  // touching the body again.
  const u32 body = fume->mpBodyContainer->id;
  // Thirty frames are 0.5 s, well past the lifetime of 0.2 s, so a fade sent again in later
  // updates would show up in the count.
  for (int i = 0; i < 30; ++i) Frame();
  int fades = 0, stops = 0, starts = 0;
  for (const RigMessage& m : ComponentRig_Messages()) {
    if (m.container != body) continue;
    fades += m.msg == SEEKERFUME_MSG_FADE;
    stops += m.msg == SEEKERFUME_MSG_STOP;
    starts += m.msg == SEEKERFUME_MSG_START;
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(fades, 1);
  EXPECT_EQ(stops, 0);
  EXPECT_TRUE(fume->mnStateFlags & SEEKERFUME_SHUT_DOWN);
  EXPECT_TRUE(fume->mnStateFlags & SEEKERFUME_FADED);
  // The fume goes first because its body was made from the streamed instance. Then the test's hold
  // on the instance is dropped, and the stream is stopped last.
  SeekerFumeMgr::Flush();
  held->Delete(0);
  stream.Stop();
}

TEST_F(SeekerFumeTest, NothingIsScannedBeforeTheLockWaitAndOnlyAHeatedTriggerIsTaken) {
  ComponentContainer* cold = Place("cold", 0, 1, 3);
  ASSERT_NE(cold, nullptr);
  // The wait of 0.25 s is 15 frames. The first ten frames end at about 0.17 s with no listener
  // yet, and the twenty after that reach 0.5 s with one in place. The low speed keeps the fume
  // well short of the triggers throughout.
  desc_.lockWaitTime = 0.25f;
  desc_.speed = 0.5f;
  SeekerFume* fume = Launch();
  for (int i = 0; i < 10; ++i) {
    Frame();
    EXPECT_EQ(fume->mpHeatListener, nullptr) << "age " << fume->mfAge;
  }
  for (int i = 0; i < 20; ++i) Frame();
  ASSERT_NE(fume->mpHeatListener, nullptr);
  EXPECT_EQ(fume->mpTarget, nullptr) << "no heat component";
  // From the fume this trigger lies about 10 degrees off its course, inside the default lock angle
  // of 30 degrees. Heat is then the only thing that sets it apart from the cold one.
  ComponentContainer* hot = Place("hot", 0.5f, 1, 3);
  ASSERT_NE(hot, nullptr);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(fume->mpTarget, TriggerOf(hot));
}

TEST_F(SeekerFumeTest, LockOnWeighsDistanceOverHeatAndCountsThePersonsLockedOn) {
  ComponentContainer* a = Place("hot", 0, 1, 3);
  ComponentContainer* b = Place("hot", 0, 1, 3);
  ComponentContainer* far = Place("hot", 0, 1, 9);
  ComponentContainer* behind = Place("hot", 0, 1, -3);
  ASSERT_TRUE(a && b && far && behind);
  PersonSim& other = bystander_;
  TriggerOf(a)->person = &victim_;
  TriggerOf(b)->person = &other;
  // This keeps the fume from scanning by itself, so the target changes only through the callbacks
  // that the test calls by hand.
  desc_.isNoLockOn = 1;
  SeekerFume* fume = Launch({0, 0, 1}, &owner_, 1);
  struct Step {
    ComponentContainer* reported;
    ComponentContainer* target;
    int victimCount, otherCount;
  };
  // The steps build on one another. Targets a and b share a place and a heat, so their scores are
  // equal and the later report wins. The far one is at 9 units against 3 and loses. When the
  // target passes from a to b, the first person's count must drop in the same call that raises the
  // second's.
  const Step steps[] = {
      {behind, nullptr, 0, 0},  // outside the owner's cone
      {a, a, 1, 0},
      {far, a, 1, 0},  // farther at the same heat
      {b, b, 0, 1},    // an equal score: the later one
  };
  for (const Step& s : steps) {
    SeekerFume::HeatListenerCBEnter(TriggerOf(s.reported), fume);
    EXPECT_EQ(fume->mpTarget, s.target ? TriggerOf(s.target) : nullptr);
    EXPECT_EQ(victim_.mnNumSeekerFumes, s.victimCount);
    EXPECT_EQ(other.mnNumSeekerFumes, s.otherCount);
  }
  EXPECT_EQ(fume->mbTargetLost, 1u);
  // A trigger that leaves without being the target must not clear the lock. Only the exit of b
  // does that, and it also takes back the count on its person.
  SeekerFume::HeatListenerCBExit(TriggerOf(a), fume);
  EXPECT_EQ(fume->mpTarget, TriggerOf(b)) << "not the target";
  SeekerFume::HeatListenerCBExit(TriggerOf(b), fume);
  EXPECT_EQ(fume->mpTarget, nullptr);
  EXPECT_EQ(other.mnNumSeekerFumes, 0);
}

TEST_F(SeekerFumeTest, APersonInTheTrailIsHurtOnContactThenEveryDamageTimeUntilItLeaves) {
  // The fume has to outlive its contacts, so exploding is switched off, and at speed 0.1 it hardly
  // moves. The contact itself comes from Overlap.
  desc_.isNoLockOn = 1;
  desc_.isExplodeOnContact = 0;
  desc_.damageTime = 0.5f;
  desc_.speed = 0.1f;
  SeekerFume* fume = Launch({0, 0, 1}, &owner_, 1);
  hkpRigidBody* victim = Tagged(&victim_);
  Overlap(fume, victim, true);
  EXPECT_EQ(Hits(victim_), 1) << "the first contact";
  EXPECT_EQ(fume->HitPerson(&victim_, 1), 0);
  EXPECT_EQ(Hits(victim_), 2) << "the first proxy contact";
  EXPECT_EQ(fume->HitPerson(&victim_, 1), 0);
  EXPECT_EQ(Hits(victim_), 2) << "the contact flag holds until the timer";
  // After 29 frames, about 0.48 s, the damage time of 0.5 s has not run out. Two more frames pass
  // it and bring the third hit, and thirty more pass one second and bring the fourth. The spare
  // frame absorbs rounding in the summed time.
  for (int i = 0; i < 29; ++i) Frame();
  EXPECT_EQ(Hits(victim_), 2);
  for (int i = 0; i < 2; ++i) Frame();
  EXPECT_EQ(Hits(victim_), 3) << "half a second on";
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_EQ(Hits(victim_), 4);
  Overlap(fume, victim, false);
  // Ninety frames are three damage times, so a record left behind by the removal would have hurt
  // the person again.
  for (int i = 0; i < 90; ++i) Frame();
  EXPECT_EQ(Hits(victim_), 4) << "out of the trail";
  EXPECT_EQ(DynArray_NumElements(fume->mpHitRecords), 0);

  // The owner is never hit, by the trail or by its proxy.
  Overlap(fume, Tagged(&owner_), true);
  // A result of 1 means that the contact is ignored and the fume passes through, while 0 means
  // that it was not.
  EXPECT_EQ(fume->HitPerson(&owner_, 1), 1);
  EXPECT_EQ(Hits(owner_), 0);
}

TEST_F(SeekerFumeTest, AfterTheExplosionAContactRecordsNothing) {
  desc_.isNoLockOn = 1;
  SeekerFume* fume = Launch();
  fume->Lock();  // dead once exploded: kept to be asked again
  EXPECT_EQ(fume->HitPerson(&victim_, 1), 0);
  EXPECT_EQ(Hits(victim_), 1);
  // The contact only marks the fume, and the explosion is carried out by the next update. The
  // number of records is taken after that, so anything added later comes from the second person.
  Frame();
  ASSERT_TRUE(fume->mnStateFlags & SEEKERFUME_EXPLODED);
  const int records = DynArray_NumElements(fume->mpHitRecords);
  PersonSim& other = bystander_;
  EXPECT_EQ(fume->HitPerson(&other, 1), 0);
  Overlap(fume, Tagged(&other), true);
  EXPECT_EQ(Hits(other), 0);
  EXPECT_EQ(DynArray_NumElements(fume->mpHitRecords), records);
  fume->Unlock();
}

TEST_F(SeekerFumeTest, WhilePlayersPassAPlayersProxyGoesThroughUnhurt) {
  desc_.isNoLockOn = 1;
  SeekerFume* fume = Launch();
  fume->mnStateFlags |= SEEKERFUME_PLAYERS_PASS;
  struct Case {
    int player;
    int ignored, hits;
  };
  // Both cases use the same fume, so the order counts. The player passes through without being
  // hit, and the case that does hit comes last because a hit leaves a mark on the fume.
  for (const Case& c : {Case{1, 1, 0}, Case{0, 0, 1}}) {
    SCOPED_TRACE(c.player);
    victim_.mnPlayerNumber = s8(c.player);
    victim_.mfHealth = 100.0f;
    EXPECT_EQ(fume->HitPerson(&victim_, 1), c.ignored);
    EXPECT_EQ(Hits(victim_), c.hits);
  }
}

TEST_F(SeekerFumeTest, ADeadFumeStaysListedAndUpdatedWhileLockedAndGoesAfterItsUnlock) {
  desc_.isNoLockOn = 1;
  SeekerFume* fume = Launch();
  fume->Lock();
  fume->Kill();
  Frame();
  ASSERT_EQ(SeekerFumeMgr::NumFumes(), 1);
  // An age of one step shows that the manager updated the fume although it was already dead.
  EXPECT_FLOAT_EQ(fume->mfAge, kDt);
  fume->Unlock();
  Frame();
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);
}

// ---- The emitter ------------------------------------------------------------------------------------------------

class SeekerFumeEmitterTest : public SeekerFumeTest {
 protected:
  // The container is placed where Launch puts its fumes, facing z. The emitter is left off, so a
  // test decides itself when emission begins.
  void SetUp() override {
    SeekerFumeTest::SetUp();
    container_ = ComponentRig_Make("emitter", 0);
    ASSERT_NE(container_, nullptr);
    emitter_ = static_cast<SeekerFumeEmitterComponent*>(
        container_->GetComponentByType(int(SeekerFumeEmitterComponent::TYPE_ID)));
    ASSERT_NE(emitter_, nullptr);
    container_->local = At(0, 1, 0);
  }
  // Both the container and the message have to match, since other containers can receive messages
  // as well.
  int Seen(u32 msg) const {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.container == container_->id && m.msg == msg;
    return n;
  }

  ComponentContainer* container_ = nullptr;
  SeekerFumeEmitterComponent* emitter_ = nullptr;
};

TEST_F(SeekerFumeEmitterTest, ItsRecordTakesItsParametersAndTheTypesDefaultsForTheRest) {
  // The emitter's text gives the speed of 4 and the faction, and both differ from the descriptor
  // defaults of 5 and 0x10000000. The lock angle and trace accuracy are not given and equal the
  // defaults. The contact flag is the exception, being 0 here although the plain descriptor has 1.
  const SeekerFumeDesc* d = emitter_->GetDesc();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->speed.get(), 4.0f);
  EXPECT_EQ(d->isNoLockOn.get(), 1u);
  EXPECT_EQ(u32(d->targetFaction.get()), 0x08000000u) << "\"enemies\"";
  EXPECT_EQ(d->isFadeOnLimit.get(), 1u);
  EXPECT_NEAR(d->lockAngle.get(), std::cos(30.0f * 3.14159265f / 180.0f), 1e-5f);
  EXPECT_EQ(d->traceAccuracy.get(), 2.0f);
  EXPECT_EQ(d->isExplodeOnContact.get(), 0u) << "a parameter left unset";
}

TEST_F(SeekerFumeEmitterTest, ABurstOfThreeLeavesHalfASecondApartAndIsDoneWhenAllThreeDie) {
  // Owner and container face different ways on purpose, so a launch along x can only come from the
  // owner's frame.
  owner_.mMtx = Facing(1, 0, 0);  // the emitter's container faces z
  emitter_->SetOwner(&owner_, 1);
  container_->SendMsg(int(RigId("go")), 0);
  std::vector<int> emittedAt;
  // Seventy-five frames are 1.25 s. That covers the three launches, due at about frames 0, 30 and
  // 60, and leaves time in which a fourth one would show.
  for (int i = 0; i < 75; ++i) {
    const int before = emitter_->NumEmitted();
    Frame();
    if (emitter_->NumEmitted() > before) emittedAt.push_back(i);
  }
  ASSERT_EQ(emittedAt.size(), 3u);
  EXPECT_EQ(emittedAt[0], 0) << "the first update after the start";
  for (int k : {1, 2}) EXPECT_NEAR(emittedAt[k] - emittedAt[k - 1], 30, 1) << "0.5 s at 60 frames a second";
  ASSERT_EQ(emitter_->NumLive(), 3);
  // A spread of 0 launches along the owner's forward axis.
  for (int i = 0; i < 3; ++i) {
    const V_t v = emitter_->GetFume(i)->mvVelocity;
    EXPECT_NEAR(v.x, 4.0f, 0.05f);
    EXPECT_NEAR(v.z, 0.0f, 1e-3f);
  }
  emitter_->GetFume(0)->Kill();
  Frame();
  EXPECT_EQ(emitter_->NumLive(), 2) << "dropped in the update that saw it";
  // The components run before the fumes in the world frame: the manager's
  // next update is in the same frame.
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 2);
  EXPECT_EQ(Seen(RigId("done")), 0);
  // The list has closed up after the first death, so the two fumes left are at indices 0 and 1.
  // The done message needs both the full number emitted and none alive, which is why it had not
  // been sent before.
  emitter_->GetFume(0)->Kill();
  emitter_->GetFume(1)->Kill();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Seen(RigId("done")), 1);
  EXPECT_FALSE(emitter_->IsOn());
}

TEST_F(SeekerFumeEmitterTest, KillAllEndsLiveFumesAndLeavesAnEmitterWithNoneOn) {
  container_->SendMsg(int(RigId("go")), 0);
  container_->SendMsg(int(RigId("killall")), 0);
  EXPECT_TRUE(emitter_->IsOn()) << "no fume lives yet";
  Frame();
  ASSERT_EQ(emitter_->NumLive(), 1);
  SeekerFume* fume = emitter_->GetFume(0);
  // No frame runs after this message, so the manager has not yet removed the fume and it can still
  // be read. The emitter must have given up its lock on it and taken its record away from it.
  container_->SendMsg(int(RigId("killall")), 0);
  EXPECT_FALSE(emitter_->IsOn());
  EXPECT_EQ(emitter_->NumLive(), 0);
  EXPECT_TRUE(fume->IsDead());
  EXPECT_EQ(fume->mnLockCount, 0);
  EXPECT_EQ(fume->mpDesc, nullptr);
}

TEST_F(SeekerFumeEmitterTest, WithoutAnOwnerItAimsAndFramesItsFumesWithItsContainer) {
  // The container is turned towards x, so the direction of the fume shows whose frame was used. No
  // owner is set, and the container itself takes that place with the person flag at 0.
  container_->local = Facing(1, 0, 0);
  container_->local.m[13] = 1.0f;
  emitter_->TurnOn();
  Frame();
  ASSERT_EQ(emitter_->NumLive(), 1);
  SeekerFume* fume = emitter_->GetFume(0);
  EXPECT_EQ(fume->mpOwner, container_);
  EXPECT_EQ(fume->mnOwnerIsPerson, 0);
  EXPECT_NEAR(fume->mvVelocity.x, 4.0f, 1e-2f);
}

TEST_F(SeekerFumeEmitterTest, AResetWithFumesInFlightLeavesNoneLockedAndSavesOnlyWhetherItIsOn) {
  emitter_->TurnOn();
  // The second launch falls in about the 31st frame, so two fumes are in flight when the reset
  // comes.
  for (int i = 0; i < 31; ++i) Frame();
  ASSERT_EQ(emitter_->NumLive(), 2);
  // The pointers are copied first because the reset empties the emitter's list. They stay readable
  // until the next Frame, in which the manager removes the dead fumes.
  std::vector<SeekerFume*> flying = {emitter_->GetFume(0), emitter_->GetFume(1)};
  emitter_->PersistenceReset();
  EXPECT_EQ(emitter_->NumLive(), 0);
  EXPECT_FALSE(emitter_->IsOn()) << "\"isactive\" unset";
  for (SeekerFume* f : flying) {
    EXPECT_EQ(f->mnLockCount, 0);
    EXPECT_TRUE(f->IsDead());
  }
  Frame();
  EXPECT_EQ(SeekerFumeMgr::NumFumes(), 0);

  u8 record[4];
  emitter_->TurnOn();
  // The saved form is four bytes holding a big-endian 1 while the emitter is on, and the returned
  // pointer stands just past them. The emitter is turned off before the load, so the on state
  // afterwards can only come from the record.
  EXPECT_EQ(emitter_->PersistenceSave(record), record + 4);
  EXPECT_EQ(BE_Read<u32>(record), 1u);
  emitter_->TurnOff();
  emitter_->PersistenceLoad(record);
  EXPECT_TRUE(emitter_->IsOn());
}

TEST_F(SeekerFumeEmitterTest, FumesAWorldFlushDeletedAreForgottenWithoutBeingTouched) {
  emitter_->TurnOn();
  Frame();
  ASSERT_EQ(emitter_->NumLive(), 1);
  // A Flush deletes the fumes while the emitter still lists them. The reset has to drop such
  // entries without reading through the pointers, and the second half of the test asks the same of
  // the ordinary update.
  SeekerFumeMgr::Flush();
  emitter_->PersistenceReset();
  EXPECT_EQ(emitter_->NumLive(), 0);
  emitter_->TurnOn();
  Frame();
  ASSERT_EQ(emitter_->NumLive(), 1);
  SeekerFumeMgr::Flush();
  Frame();
  EXPECT_EQ(emitter_->NumLive(), 0) << "forgotten by the update";
}

}  // namespace seeker_fume_test

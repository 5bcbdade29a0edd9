// What a body carries: riding a container, weapons and their script forms,
// head gear and hint creations, attached objects, the hair style, fume hits
// and the notes of the body's animations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimKey.h"
#include "anim/character/Character.h"
#include "components/MeshComponent.h"
#include "core/Matrix.h"
#include "entity/ComponentContainer.h"
#include "entity/ComponentContainerMgr.h"
#include "person/LocoMotion.h"
#include "person/PersonSim.h"
#include "render/Elmvar.h"
#include "sound/SoundInfo.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/person/PersonRig.h"
#include "tests/sound/SoundRig.h"

namespace person_attach_test {

using scriptcalls::Num;
using scriptcalls::Ud;

// Message numbers the tests look for in the probes' log: kEquip after a weapon is given to a hand,
// kStart once an attached object, head gear or hint has landed, kStop when one is detached or
// replaced.
constexpr u32 kEquip = 0x4BD19A03;
constexpr u32 kStop = 0xB95616B6;
constexpr u32 kStart = 0x9F79558F;
constexpr u32 kMarkerA = 0xFAFC5FC6;  // a marker name of kind 97
constexpr u32 kMarkerB = 0x00F362A5;  // kind 98
// Placed instances the weapons and objects are made from: their records
// name the archetypes "fx", "fx2" and "gun" (one with a mesh).
constexpr u32 kSword = 300, kAxe = 301, kBead = 302, kGun = 303;
// Expected error texts are compared whole, including the stars and the final newline, so a change
// of wording in the script methods has to be made here too.
const std::string kSetWeaponSyntax =
    "Error: Syntax is person:setweapon(left_hand/right_hand/left_foot/right_foot, weapon_name) ***\n";
const std::string kSetHandSyntax = "Error: Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n";

// A locomotion that counts the physical switches it is told of.
class SwitchLoco : public LocoMotion {
 public:
  // Replaces the base behaviour instead of extending it, so a test sees how often the body
  // reported a switch and nothing else happens as a result.
  void ProcessPhysicalStateChange() override { ++switches; }
  int switches = 0;
};

// The counter sits in a function because the callback below is a plain function pointer and can
// carry no state. It outlives a test, so whoever reads it sets it to zero first.
int& FumeCalls() {
  static int calls = 0;
  return calls;
}
void CountFumes(int, int) { ++FumeCalls(); }

// Whether a probe heard the message since the messages were last cleared.
bool Received(u32 msg) {
  // The log is shared by the probes, so this tells that the message was sent to one of them but
  // not to which. Clear the log just before the step under test, or an earlier message can satisfy
  // the check.
  const auto& all = ComponentRig_Messages();
  return std::any_of(all.begin(), all.end(), [msg](const RigMessage& m) { return m.msg == msg; });
}

// Gives every test an uncreated body, four resident instances and the script methods registered as
// natives. A test calls Create before it uses the body, then drives it either directly or through
// Call, which goes the way a script would.
class PersonAttachTest : public PersonRig {
 protected:
  void SetUp() override {
    PersonRig::SetUp();
    AddCharacters({"hero", "hairchar"});
    // The camera matrix is a global that another test may have left changed, so it is set to a
    // known value here.
    Mtx_Identity(&Elmvar_CamToWorldMtx);
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(R"(<archetypes name="arms"><archetype name="gun">
        <component name="p" type="messageprobe"/><component name="m" type="mesh"/></archetype></archetypes>)");
    }
    const Q_t still = {0, 0, 0, 1};
    // The first two archetypes are not declared here, while "gun" is the one just registered with
    // a mesh. Sword and bead share "fx" under different instance ids, so a test can tell a request
    // by its id even where the archetype is the same.
    for (auto [id, archetype] :
         {std::pair{kSword, "fx"}, std::pair{kAxe, "fx2"}, std::pair{kBead, "fx"}, std::pair{kGun, "gun"}})
      stream_.Serve(PropInstance(id, RigId(archetype), {0, 0, 0}, still, {}));
    stream_.Start();
    // Resident from the start: weapons are made from them at once.
    for (u32 id : {kSword, kAxe, kBead, kGun}) held_.push_back(PropInstanceStream::Resident(id));
    // The natives are registered under names with a "t_" prefix, and Call finds them by the hash
    // of that same name. A method missing from this list cannot be reached through Call.
    for (auto [name, fn] :
         std::vector<std::pair<const char*, VM::NativeFn>>{{"t_sethand", PersonSim::DSetHand},
                                                           {"t_setweapon", PersonSim::DSetWeapon},
                                                           {"t_getweapon", PersonSim::DGetWeapon},
                                                           {"t_attachobject", PersonSim::DAttachObject},
                                                           {"t_detachobject", PersonSim::DDetachObject},
                                                           {"t_sethairstyle", PersonSim::DSetHairStyle},
                                                           {"t_setheadgear", PersonSim::DSetHeadGear},
                                                           {"t_removeheadgear", PersonSim::DRemoveHeadGear},
                                                           {"t_sethintcomponent", PersonSim::DSetHintComponent},
                                                           {"t_cancelhintcomponent", PersonSim::DCancelHintComponent}})
      DScriptMgr::AddFunction(name, -1, fn, nullptr);
    body_ = new PersonSim();
  }
  void TearDown() override {
    // A test may have destroyed the body itself, so Destroy runs here only while it is still
    // active. The body goes before the held instances because its weapons were made from them.
    if (body_->mbActive) body_->Destroy();
    delete body_;
    // Resident's result is stored unchecked in SetUp, so an entry may be null and is skipped.
    for (RomInstanceStr* entry : held_)
      if (entry) entry->Delete(0);
    PersonRig::TearDown();
    stream_.Stop();
  }

  // The record is added under the given name before the body is created from it, so a second
  // Create in one test needs a name of its own if its record differs, as "masked" does in the fume
  // test.
  void Create(PersonSimDesc d = Person(), const char* name = "p") {
    AddPerson(name, d);
    OutputCapture quiet;
    body_->Create(&kAt, 0.0f, Desc(name), Char("hero"), 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
    // The locomotion made by Create is deleted before its pointer is overwritten. The counting one
    // goes in afterwards, so switches starts at 0 and leaves out whatever happened during
    // creation. loco_ refers to the one from the latest Create.
    delete body_->mpLocoMotion;
    body_->mpLocoMotion = loco_ = new SwitchLoco;
  }
  // The method on the body with the arguments after it; the error it raised.
  std::string Call(const char* method, const std::vector<VM::VarType>& args, VM::VarType* result = nullptr) {
    // The body's table goes first, as the receiver does in a script call of the form
    // person:method(...). The size passed on therefore counts it: a setweapon with two arguments
    // is called with three.
    std::vector<VM::VarType> all = {scriptcalls::Object(VM::TYPE_TABLE, body_->GetTarnikTable())};
    all.insert(all.end(), args.begin(), args.end());
    // Arguments fill the stack from slot 0 upward, so the result slot has to lie above the longest
    // list used here.
    const int kResult = 100;
    for (size_t i = 0; i < all.size(); ++i) VM::maFullStack[i] = all[i];
    // A method that returns nothing leaves this slot alone, and the caller then reads nil instead
    // of a value from an earlier call.
    VM::SetNil(&VM::maFullStack[kResult]);
    // The error text stays in its buffer after a call, so it is reported only when the error count
    // has moved. Otherwise a successful call would return the text of an older failure.
    const unsigned before = VM::mnErrors;
    {
      OutputCapture out;
      DScriptMgr::Call(RigId(method), int(all.size()), kResult);
    }
    if (result) *result = VM::maFullStack[kResult];
    return VM::mnErrors != before ? std::string(VM::macError) : std::string();
  }
  // How many containers the manager holds.
  static int Containers() {
    // Walks the manager's linked list. Tests compare the number before and after a step, so
    // containers that were already there do not matter.
    int n = 0;
    for (ComponentContainer* c = ComponentContainerMgr::mpInstance->first; c; c = c->next) ++n;
    return n;
  }
  static VM::VarType Table(ComponentContainer* c) { return scriptcalls::Object(VM::TYPE_TABLE, c->GetTarnikTable()); }
  static VM::VarType Nil() {
    VM::VarType v;
    VM::SetNil(&v);
    return v;
  }

  // Three different values, none of them zero, so a swapped or untouched coordinate shows.
  static constexpr V_t kAt = {1.0f, 2.0f, 3.0f};
  PersonSim* body_ = nullptr;
  SwitchLoco* loco_ = nullptr;
  PropInstanceStream stream_;
  std::vector<RomInstanceStr*> held_;
};

// Runs the same ride twice, once with turning and moving both asked for and once with neither. The
// place must follow in both, while heading and velocity may change only in the first.
TEST_F(PersonAttachTest, AnAttachedBodyFollowsTheMatrixAsAskedAndDetachingMakesItPhysicalAgain) {
  Create();
  ComponentContainer* ride = ComponentRig_Make("fx", 0);
  ASSERT_NE(ride, nullptr);
  struct Case {
    int turns, moves;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.turns);
    // Heading and velocity are put back to known values because the first case leaves them at 2.
    body_->mfAngle = 0.5f;
    body_->mvVelocity = {};
    Mtx_t m;
    Mtx_EulerY(&m, 0.0f);
    // Heading 2: the z row is (cos 2, 0, sin 2).
    m.m[8] = std::cos(2.0f);
    m.m[10] = std::sin(2.0f);
    m.m[12] = 4.0f;
    ride->SetCompMtx(&m);
    // Set by hand so that the check after DoAttach shows the flag being cleared, not merely
    // absent.
    body_->SetFlag(PSF_PHYSICAL);
    body_->DoAttach(ride, c.turns, c.moves, nullptr);
    EXPECT_TRUE(body_->TstFlag(PSF_ATTACHED));
    EXPECT_FALSE(body_->TstFlag(PSF_PHYSICAL));
    EXPECT_NEAR(body_->mfAttachAngle, 2.0f, 1e-5f);
    EXPECT_EQ(body_->mvLastAttachPos.x, 4.0f);

    // One unit further along x within an update of half a second gives a velocity of (5 - 4) / 0.5
    // = 2, the value expected below when moving was asked for.
    m.m[12] = 5.0f;
    ride->SetCompMtx(&m);
    {
      OutputCapture quiet;
      body_->Update(0.5f);
    }
    EXPECT_EQ(body_->mvPos.x, 5.0f) << "the place always follows";
    EXPECT_EQ(body_->mMtx.m[12], 5.0f);
    EXPECT_NEAR(body_->mfAngle, c.turns ? 2.0f : 0.5f, 1e-5f);
    EXPECT_EQ(body_->mvVelocity.x, c.moves ? 2.0f : 0.0f);

    // Raised here so that the detach has something to clear; the attach itself is not expected to
    // set it.
    body_->SetFlag(PSF_EXTERNAL_MATRIX);
    body_->DoDetach();
    EXPECT_TRUE(body_->TstFlag(PSF_PHYSICAL));
    EXPECT_FALSE(body_->TstFlag(PSF_ATTACHED | PSF_ATTACH_MOVES | PSF_ATTACH_TURNS | PSF_EXTERNAL_MATRIX));
    EXPECT_EQ(body_->mpAttachMtx, nullptr);
  }
  // Two cases with one attach and one detach each give 4 switches.
  EXPECT_EQ(loco_->switches, 4) << "each attach and detach tells the locomotion";
  body_->DoDetach();
  EXPECT_EQ(loco_->switches, 4) << "detaching a detached body does nothing";
  ride->Release();
}

// The body keeps a pointer to the container's matrix, so it must drop that pointer when the
// container dies. The update after the release would otherwise read freed memory.
TEST_F(PersonAttachTest, DeletingTheRiddenContainerLetsTheBodyGoWhereItStands) {
  Create();
  ComponentContainer* ride = ComponentRig_Make("fx", 0);
  ASSERT_NE(ride, nullptr);
  Mtx_t m;
  Mtx_EulerY(&m, 0.0f);
  m.m[12] = 4.0f;
  m.m[13] = 1.0f;
  ride->SetCompMtx(&m);
  body_->DoAttach(ride, 1, 1, nullptr);
  {
    OutputCapture quiet;
    body_->Update(0.5f);
  }
  ASSERT_EQ(body_->mvPos.x, 4.0f);
  // Taken by value before the release, as the state the body has to keep once it is let go.
  const V_t at = body_->mvPos;
  const float angle = body_->mfAngle;

  // The matrix the body read lies in the deleted container.
  ride->Release();
  {
    OutputCapture quiet;
    body_->Update(0.5f);
  }
  EXPECT_FALSE(body_->TstFlag(PSF_ATTACHED | PSF_ATTACH_MOVES | PSF_ATTACH_TURNS));
  EXPECT_TRUE(body_->TstFlag(PSF_PHYSICAL));
  EXPECT_EQ(body_->mpAttachMtx, nullptr);
  EXPECT_EQ(body_->mvPos.x, at.x);
  EXPECT_EQ(body_->mvPos.z, at.z);
  EXPECT_EQ(body_->mfAngle, angle);
  EXPECT_EQ(loco_->switches, 2) << "attached, then let go";
}

// Walks one location through being filled, replaced and emptied. In mapWeapons the right hand is
// index 1 and the left hand index 0.
TEST_F(PersonAttachTest, SetweaponMakesReplacesAndReleasesTheWeaponOfALocation) {
  Create();
  ComponentRig_Messages().clear();
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("right_hand")), Ud(kSword)}), "");
  ComponentContainer* first = body_->mapWeapons[1];
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Received(kEquip)) << "a new weapon hears it is held";
  EXPECT_TRUE(first->flags & CONTAINER_MOVABLE);
  // Without markers the weapon sits on the body matrix.
  EXPECT_EQ(first->local.m[12], body_->mMtx.m[12]);

  VM::VarType got;
  // Containers are compared through their script tables, since that is the form in which getweapon
  // hands them out.
  Call("t_getweapon", {}, &got);
  EXPECT_EQ(VM::GetTable(&got), first->GetTarnikTable());

  // A second weapon replaces the first, which is let go.
  first->Lock();
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("right_hand")), Ud(kAxe)}), "");
  EXPECT_NE(body_->mapWeapons[1], first);
  EXPECT_EQ(first->locks, 1) << "only the test's lock is left";
  first->Release();

  // The right hand emptied: its weapon and mesh go, and getweapon is nil
  // though the left hand holds one.
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("left_hand")), Ud(kSword)}), "");
  // The gun is the instance whose archetype has a mesh component, so this is the step that fills
  // mpHandMeshB.
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("right_hand")), Ud(kGun)}), "");
  ASSERT_NE(body_->mpHandMeshB, nullptr);
  // Both sides are brought to the base type so that the comparison is between pointers to the same
  // kind of object.
  EXPECT_EQ(static_cast<Component*>(body_->mpHandMeshB), body_->mapWeapons[1]->GetComponentByType(int(RigId("mesh"))))
      << "the mesh of the right hand's weapon";
  // The location alone, with no weapon after it, empties the hand.
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("right_hand"))}), "");
  EXPECT_EQ(body_->mapWeapons[1], nullptr);
  EXPECT_EQ(body_->mpHandMeshB, nullptr);
  EXPECT_NE(body_->mapWeapons[0], nullptr);
  Call("t_getweapon", {}, &got);
  EXPECT_EQ(got.type, VM::TYPE_NIL);

  // A name outside the five makes nothing; a weapon with too many arguments
  // is refused with the count text.
  const int streaming = ComponentContainerMgr::mNumStreamingContainers;
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("left_elbow")), Ud(kSword)}), kSetWeaponSyntax);
  EXPECT_EQ(Call("t_setweapon", {Ud(RigId("head")), Ud(kSword), Num(1.0f)}),
            "Error: Expected 1 or 2 parameters! Syntax is "
            "person:setweapon(left_hand/right_hand/left_foot/right_foot, weapon_name) ***\n");
  // Starts at 1 because the left hand, index 0, still holds the sword from above.
  for (int i = 1; i < PERSON_WEAPONS; ++i) EXPECT_EQ(body_->mapWeapons[i], nullptr) << i;
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, streaming);
}

TEST_F(PersonAttachTest, SethandTakesAContainerOrAnArchetypeForOneHandAndChecksItsArguments) {
  Create();
  ComponentContainer* sword = ComponentRig_Make("fx", 0);
  ASSERT_NE(sword, nullptr);
  // The new container carries one lock, held by the test, and the body adds its own, which makes
  // 2. The counts below follow from that.
  EXPECT_EQ(Call("t_sethand", {Ud(RigId("right")), Table(sword)}), "");
  EXPECT_EQ(body_->mapWeapons[1], sword);
  EXPECT_EQ(sword->locks, 2) << "the body holds a lock of its own";
  EXPECT_EQ(Call("t_sethand", {Ud(RigId("right")), Table(sword), Num(0.0f)}), "");
  EXPECT_EQ(sword->locks, 2) << "the same weapon again is not locked twice";

  EXPECT_EQ(Call("t_sethand", {Ud(RigId("left")), Ud(kAxe)}), "");
  EXPECT_NE(body_->mapWeapons[0], nullptr);

  // The first entry passes user data where the offset must be a number and gets the syntax text.
  // The second leaves out the weapon and gets the count text.
  struct Bad {
    std::vector<VM::VarType> args;
    std::string error;
  } bad[] = {
      {{Ud(RigId("left")), Ud(kSword), Ud(1)}, kSetHandSyntax},
      {{Ud(RigId("left"))},
       "Error: Expected 2 or 3 parameters! Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n"},
  };
  // The axe set just before. Refused calls must leave this very container in place, not an equal
  // one made anew.
  ComponentContainer* left = body_->mapWeapons[0];
  for (const Bad& b : bad) {
    EXPECT_EQ(Call("t_sethand", b.args), b.error);
    EXPECT_EQ(body_->mapWeapons[0], left) << "nothing changed";
  }

  // An explicit nil empties the hand, whereas leaving the argument out is an error as checked
  // above. The body's lock goes with it, so 2 falls back to 1.
  EXPECT_EQ(Call("t_sethand", {Ud(RigId("right")), Nil()}), "");
  EXPECT_EQ(body_->mapWeapons[1], nullptr);
  EXPECT_EQ(sword->locks, 1);
  sword->Release();

  // Any hand but "right" is the left one.
  EXPECT_EQ(Call("t_sethand", {Ud(RigId("middle")), Nil()}), "");
  EXPECT_EQ(body_->mapWeapons[0], nullptr);
}

// Requests and landed objects share one limit of eight. Each request has its own record, which is
// also what the callback receives, so the order of landing cannot mix up markers.
TEST_F(PersonAttachTest, EachAttachedObjectLandsFromItsOwnRequestAndANinthIsRefused) {
  Create();
  ASSERT_EQ(Call("t_attachobject", {Ud(kMarkerA), Ud(kBead)}), "");
  ASSERT_EQ(Call("t_attachobject", {Ud(kMarkerB), Ud(kAxe)}), "");
  EXPECT_EQ(body_->mnNumAttachStreams, 2);
  // The later request lands first: each object keeps its own marker.
  PersonSim::AttachRequest* first = &body_->maAttachStreams[0];
  PersonSim::AttachRequest* second = &body_->maAttachStreams[1];
  // Both requests are withdrawn from the manager but stay in the body's list. The test can then
  // deliver them by hand in the opposite order without the manager delivering them a second time.
  ComponentContainerMgr::CancelStreamingContainer(first, PersonSim::AttachObjectCB);
  ComponentContainerMgr::CancelStreamingContainer(second, PersonSim::AttachObjectCB);
  ComponentContainer* b = ComponentRig_Make("fx2", 0);
  ComponentContainer* a = ComponentRig_Make("fx", 0);
  ComponentRig_Messages().clear();
  // Called as the manager would call it, with the request as the context. The body takes over the
  // lock of the container it is given, so the test does not release a or b.
  PersonSim::AttachObjectCB(second, b);
  PersonSim::AttachObjectCB(first, a);
  ASSERT_EQ(body_->mnNumAttached, 2);
  EXPECT_EQ(body_->mnNumAttachStreams, 0);
  EXPECT_EQ(body_->maAttached[0].container, b);
  EXPECT_EQ(body_->maAttached[0].marker, 98);
  // The word comes from the request and is the instance id asked for, not the archetype the
  // container was made from.
  EXPECT_EQ(body_->maAttached[0].word, kAxe);
  EXPECT_EQ(body_->maAttached[1].container, a);
  EXPECT_EQ(body_->maAttached[1].marker, 97);
  EXPECT_TRUE(Received(kStart));

  // A third lands through the container manager.
  ASSERT_EQ(Call("t_attachobject", {Ud(kMarkerB), Ud(kBead)}), "");
  // Creates the containers still queued and calls their callbacks, so the request made just above
  // lands within this call.
  ComponentContainerMgr::UpdateInternalForCreateContainer();
  ASSERT_EQ(body_->mnNumAttached, 3);
  EXPECT_EQ(body_->maAttached[2].marker, 98);
  EXPECT_EQ(body_->mnNumAttachStreams, 0);

  // Five more fit beside the three, counting those still coming.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Call("t_attachobject", {Ud(kMarkerA), Ud(kBead)}), "") << i;
  const std::string refused = Call("t_attachobject", {Ud(kMarkerA), Ud(kBead)});
  EXPECT_NE(refused.find("not attached"), std::string::npos) << refused;
  EXPECT_EQ(body_->mnNumAttachStreams, 5);

  // Those still coming are called off with the body.
  body_->Destroy();
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
}

TEST_F(PersonAttachTest, DetachobjectWithOnlyAMarkerRemovesEveryObjectThereAlsoOneMovedIntoAFreedPlace) {
  Create();
  const u32 fx = RigId("fx"), fx2 = RigId("fx2");
  struct Entry {
    s32 marker;
    u32 archetype;
  };
  // Writes the body's list directly, which fixes the order of the entries. It sets the count to
  // zero without releasing anything, so the list has to be emptied before it is filled again.
  auto fill = [&](std::initializer_list<Entry> entries) {
    body_->mnNumAttached = 0;
    for (const Entry& e : entries)
      body_->maAttached[body_->mnNumAttached++] = {ComponentRig_Make(e.archetype == fx ? "fx" : "fx2", 0), e.archetype,
                                                   e.marker};
  };
  auto markers = [&] {
    std::vector<s32> m;
    for (int i = 0; i < body_->mnNumAttached; ++i) m.push_back(body_->maAttached[i].marker);
    return m;
  };
  // The last entry, on the same marker, moves into the first freed place.
  fill({{97, fx}, {98, fx}, {97, fx2}});
  Call("t_detachobject", {Ud(kMarkerA)});
  EXPECT_EQ(markers(), std::vector<s32>{98});

  // With an archetype only the first of that archetype on the marker goes.
  body_->RemoveAttachedObject(int(kMarkerB), 0);
  fill({{97, fx}, {97, fx2}, {97, fx2}});
  ComponentRig_Messages().clear();
  // The first fx2, entry 1, goes and the last entry takes its place, so fx and one fx2 remain.
  Call("t_detachobject", {Ud(kMarkerA), Ud(fx2)});
  ASSERT_EQ(body_->mnNumAttached, 2);
  EXPECT_EQ(body_->maAttached[0].word, fx);
  EXPECT_EQ(body_->maAttached[1].word, fx2);
  EXPECT_TRUE(Received(kStop));
}

TEST_F(PersonAttachTest, ACreationThatReplacesAHeadGearOrHintStopsAndReleasesTheOneItReplaces) {
  Create();
  // Head gear and hint follow the same rule, so one loop checks both through a pair of callback
  // and member pointer.
  for (auto [cb, stored] : {std::pair{&PersonSim::HeadGearCB, &PersonSim::mpHeadGear},
                            std::pair{&PersonSim::HintCreationCB, &PersonSim::mpHintContainer}}) {
    ComponentContainer* old = ComponentRig_Make("fx", 0);
    ComponentContainer* fresh = ComponentRig_Make("fx2", 0);
    old->Lock();  // the test's, to look at it once replaced
    // Raised in both rounds, but checked only after the loop, when the hint callback has run last.
    body_->SetFlag(PSF_HINT_STREAMING);
    cb(body_, old);
    // Cleared after the first landing, so a start heard later must come from the replacement.
    ComponentRig_Messages().clear();
    cb(body_, fresh);
    EXPECT_EQ(body_->*stored, fresh);
    // Making the container gave it one lock and the test added a second. A count of 1 means the
    // lock handed to the body was released exactly once.
    EXPECT_EQ(old->locks, 1) << "the body's lock on the replaced one is gone";
    EXPECT_TRUE(Received(kStop));
    EXPECT_TRUE(Received(kStart));
    old->Release();
  }
  EXPECT_FALSE(body_->TstFlag(PSF_HINT_STREAMING)) << "the hint has landed";
}

// Calling the request off has to reach the manager. If it stayed queued, the creation step below
// would still put head gear on the body.
TEST_F(PersonAttachTest, RemovingAHeadGearStillStreamingCallsItOff) {
  Create();
  const int before = Containers();
  EXPECT_EQ(Call("t_setheadgear", {Ud(kBead)}), "");
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 1);
  EXPECT_EQ(Call("t_removeheadgear", {}), "");
  EXPECT_EQ(ComponentContainerMgr::mNumStreamingContainers, 0);
  ComponentContainerMgr::UpdateInternalForCreateContainer();
  EXPECT_EQ(body_->mpHeadGear, nullptr);
  EXPECT_EQ(Containers(), before);
}

TEST_F(PersonAttachTest, AHintTheBodyLetsGoIsDeleted) {
  Create();
  const int before = Containers();
  // The second round replaces the hint of the first. If the old one were merely forgotten, the
  // count would be before + 2.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Call("t_sethintcomponent", {Ud(kBead), Num(2.0f)}), "");
    ComponentContainerMgr::UpdateInternalForCreateContainer();
    ASSERT_NE(body_->mpHintContainer, nullptr);
    EXPECT_EQ(Containers(), before + 1) << "a hint replaced is gone";
  }
  EXPECT_EQ(Call("t_cancelhintcomponent", {}), "");
  EXPECT_EQ(body_->mpHintContainer, nullptr);
  EXPECT_EQ(Containers(), before);
}

// Each state is tried with a fresh health and cleared hit fields, so a hit in one case cannot show
// up in the next.
TEST_F(PersonAttachTest, AFumeHitReturnsAJumpingBodyToIdleAndHurtsItButLeavesDeadStunnedAndSpawningBodiesAlone) {
  PersonSimDesc d = Person();
  d.hurtByFumes = 1;
  // The strength is scaled by this factor: a hit of 0.5 costs 0.5 * 0.5 = 0.25, which takes the
  // health from 1 to the 0.75 expected below.
  d.damageFactor = 0.5f;
  Create(d);
  VM::VMObject* fn = VM::NewFunction(RigId("fumeprobe"), 1, CountFumes, nullptr);
  ASSERT_NE(fn, nullptr);
  // The lock keeps the virtual machine from collecting the function while the body's field is the
  // place that refers to it.
  VM::LockObject(fn);
  body_->mpFumesHitCB = fn;
  struct Case {
    int state;
    bool hit;
    int after;
  } cases[] = {{4, true, 0}, {2, true, 2}, {9, false, 9}, {12, false, 12}, {1, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    body_->mnState = c.state;
    body_->mfHealth = 1.0f;
    body_->ClrFlag(PSF_HIT_PENDING);
    body_->mnHitMove = 0;
    body_->mnLastDamageType = 0;
    {
      OutputCapture quiet;
      body_->HitByFumes(0.5f);
    }
    // The hit only queues the script callback, and ExecuteDelayedCalls runs it. The counter is
    // therefore set to zero between the two and counts this case alone.
    FumeCalls() = 0;
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(body_->mnState, c.after);
    EXPECT_EQ(FumeCalls(), c.hit ? 1 : 0);
    EXPECT_EQ(body_->mfHealth, c.hit ? 0.75f : 1.0f);
    EXPECT_EQ(body_->mnLastDamageType, c.hit ? PersonSim::ATTACK_FUME : 0u);
    EXPECT_EQ(body_->TstFlag(PSF_HIT_PENDING), c.hit);
    EXPECT_EQ(body_->mnHitMove, c.hit ? 45 : 0) << "\"hitmelee\"";
  }
  // The last case left the body in a state that ignores hits, so it is returned to idle before it
  // is destroyed.
  body_->mnState = PERSON_STATE_IDLE;

  // With the melee reaction masked, the hit plays over the upper body and
  // the state stays.
  body_->Destroy();
  d.meleeIsHitSubstate = 1;
  Create(d, "masked");
  body_->mnState = PERSON_STATE_RUN;
  body_->HitByFumes(0.5f);
  EXPECT_EQ(body_->mnState, PERSON_STATE_RUN);
  EXPECT_EQ(body_->mbSubStateAnim, 1u);
  EXPECT_FALSE(body_->TstFlag(PSF_HIT_PENDING));
  body_->mnState = PERSON_STATE_IDLE;
}

TEST_F(PersonAttachTest, SethairstyleKeepsTheShownHairUntilTheNewCanBeSeenAndAMissingRecordLeavesNoHair) {
  PersonHairDesc h;
  // The record is handed on as raw bytes, so unused references and padding must be zero and not
  // whatever was on the stack.
  std::memset(&h, 0, sizeof(h));
  h.hairCharDesc = RigId("hairchar");
  h.numAnimXRefs = 1;
  h.animXRefs[0].characterAnim = 5;
  h.animXRefs[0].hairAnim = 7;
  // Both names carry the same contents, so the changes below depend on a new style being set and
  // not on a difference in the hair.
  AddRecords(PERSONHAIRDESC_TYPE_ID, {{"short", Bytes(h)}, {"long", Bytes(h)}});
  Create();
  EXPECT_EQ(body_->GetAnimXRef(5), -1) << "no hair record";
  ASSERT_EQ(body_->mpHairCharacter, nullptr);

  EXPECT_EQ(Call("t_sethairstyle", {Ud(RigId("short"))}), "");
  Character* shown = body_->mpHairCharacter;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(body_->GetAnimXRef(5), 7);
  EXPECT_EQ(body_->GetAnimXRef(6), -1);

  // Set by hand as if a swap were already under way; the style change must take the flag back.
  body_->SetFlag(PSF_HAIR_SWAP_PENDING);
  Call("t_sethairstyle", {Ud(RigId("long"))});
  EXPECT_EQ(body_->mpOldHairCharacter, shown);
  EXPECT_NE(body_->mpHairCharacter, nullptr);
  EXPECT_FALSE(body_->TstFlag(PSF_HAIR_SWAP_PENDING));
  // Another change before the swap: the hair still shown stays the old one.
  Call("t_sethairstyle", {Ud(RigId("short"))});
  EXPECT_EQ(body_->mpOldHairCharacter, shown);

  // A person record is no hair record: no hair then, which is said.
  char said[128];
  std::snprintf(said, sizeof said, "person:sethairstyle - no hair descriptor 0x%08X; the body goes without hair.\n",
                RigId("p"));
  EXPECT_NE(Call("t_sethairstyle", {Ud(RigId("p"))}).find(said), std::string::npos);
  EXPECT_EQ(body_->mpHairCharacter, nullptr);
  EXPECT_EQ(body_->mpHairDesc, nullptr);
  EXPECT_EQ(body_->mpOldHairCharacter, shown);
}

TEST_F(PersonAttachTest, ANotesMessageReachesTheBodyContainer) {
  PersonSimDesc d = Person();
  d.archetype = RigId("plainbody");
  Create(d);
  KeyNote note;
  std::memset(&note, 0, sizeof(note));
  note.message = 0x1234;
  // Messages sent while the body was being created are dropped, so the exact count of one below
  // belongs to the note.
  ComponentRig_Messages().clear();
  PersonSim::NoteTrackCB(&note, body_);
  ASSERT_EQ(ComponentRig_Messages().size(), 1u);
  EXPECT_EQ(ComponentRig_Messages()[0].msg, 0x1234u);
}

// A note's sound over the sound layer: a bank with one positional event.
class PersonNoteSoundTest : public soundrig::SoundRig {
 protected:
  void SetUp() override {
    SoundRig::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(R"(<archetypes name="notes">
        <archetype name="notebody"><component name="p" type="messageprobe"/></archetype></archetypes>)");
      // The character type is registered before the mount, because the mounted data includes the
      // "hero" record that the test looks up by that type.
      CharacterDesc_Register();
    }
    MountOneEventBank("chime", R"(<character name="hero" mesh=""/>)");
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, the components before the sound layer they were
    // started on.
    ComponentRig_Down();
    SoundRig::TearDown();
  }
};

TEST_F(PersonNoteSoundTest, ANotesSoundPlaysAtTheFeet) {
  PersonSimDesc d;
  // This fixture has no helper for a default person, so the record starts out all zero and the
  // test fills just the fields it needs.
  std::memset(&d, 0, sizeof(d));
  d.proxyRadius = 0.4f;
  d.mode = PERSONSIMDESC_MODE_NORMAL;
  d.archetype = RigId("notebody");
  const auto* hero = static_cast<const CharacterDesc*>(DescMgr::FindID(int(RigId("hero")), int(CHARACTERDESC_TYPE_ID)));
  ASSERT_NE(hero, nullptr);
  PersonSim body;
  const V_t at = {3.0f, 1.0f, -2.0f};
  {
    OutputCapture quiet;
    body.Create(&at, 0.0f, &d, hero, 0, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
  }
  KeyNote note;
  std::memset(&note, 0, sizeof(note));
  note.sound = RigId("chime");
  PersonSim::NoteTrackCB(&note, &body);
  // The kit's information handle of the event keeps where it last started.
  Ostvale::Sound::SoundInfo* info = mgr->GetSoundInfo(Ostvale::Crc32("chime"));
  ASSERT_NE(info, nullptr);
  // FMOD_EVENT_INFOONLY asks for the event's information handle and does not take a playing
  // instance, so the lookup does not disturb the sound just started.
  FMOD::Event* event = nullptr;
  ASSERT_EQ(mgr->GetBank(Ostvale::Crc32("test"))
                ->mpEventProject->getEventByProjectID(u32(info->mIndex), FMOD_EVENT_INFOONLY, &event),
            FMOD_OK);
  // Starts at a place the body is not, so a read that fills in nothing fails the comparisons.
  FMOD_VECTOR pos = {-99.0f, -99.0f, -99.0f}, vel;
  event->get3DAttributes(&pos, &vel);
  EXPECT_EQ(pos.x, at.x);
  EXPECT_EQ(pos.y, at.y);
  EXPECT_EQ(pos.z, at.z);
  // The body lives on the stack, so it is destroyed here, while the component and sound layers are
  // still up.
  body.Destroy();
}

}  // namespace person_attach_test

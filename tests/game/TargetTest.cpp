// Targets: which contacts become hits (speed, object list, one record per
// body, a body touching again soon after it left), the collision message and
// the script calls the materials choose for each new hit, "once" and the
// start message, hits from the entry point, what is missing (materials, an
// owner, a container gone, a function), and the points.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "components/PhysicalBase.h"
#include "game/types/TargetComponent.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/StrayBall.h"
#include "tests/game/BallRig.h"

namespace target_test {

namespace {

// Two property types of the material "collision": the target names a script
// function for each, the projectile the value handed to it.
#define MATERIALS(a, b)                                                                                  \
  R"(<component name="m" type="materialproperties"><multilist name="materialproperties" numlists="4" )"  \
  R"(numitems="2"><mllist type="crc32"><mlitem value="collision"/><mlitem value="collision"/></mllist>)" \
  R"(<mllist type="crc32"><mlitem value="t1"/><mlitem value="t2"/></mllist>)"                            \
  R"(<mllist type="float"><mlitem value="0"/><mlitem value="0"/></mllist>)"                              \
  R"(<mllist type="crc32"><mlitem value=")" a R"("/><mlitem value=")" b R"("/></mllist>)"                \
  R"(</multilist></component>)"
// These macros expand to string literals, which the compiler joins with their neighbours into one
// piece of XML. An archetype therefore picks its parts by listing them side by side.
#define BODY                                                                                \
  R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)" \
  R"(<float name="radius" value="0.5"/><float name="mass" value="1"/></component>)"
// All three arguments must be string literals, since they are pasted between the raw strings. The
// message probe at the end puts the container's messages on the rig's record, which Struck()
// counts, and the hit value of 5 is the number of points the script calls are expected to carry.
#define TARGET(list, minspeed, once)                                                             \
  R"(<component name="t" type="target"><bool name="isactivestartup" value="true"/>)"             \
  R"(<crc32 name="startmessage" value="arm"/><crc32 name="stopmessage" value="disarm"/>)"        \
  R"(<crc32 name="collisionmessage" value="struck"/><list name="objectlist">)" list R"(</list>)" \
  R"(<float name="minspeed" value=")" minspeed R"("/><bool name="once" value=")" once R"("/>)"   \
  R"(<int name="hitvalue" value="5"/></component><component name="p" type="messageprobe"/>)"
// The same layer name that SetUp turns into layer_, so a body made with layer_ matches this list.
#define DARTS R"(<item value="layer_projectile"/>)"
#define FIXED_BODY                                                               \
  R"(<component name="b" type="physicalshape"><int name="isactive" value="1"/>)" \
  R"(<float name="radius" value="0.5"/></component>)"

// "board" is the base case, and the other targets change one thing each: the once flag, the kind
// of body, the minimum speed, the object list, the materials or a function name. "dart" is the
// projectile's side. Its types t1 and t2 pair with the target's, so a hit on "board" calls
// hitscore with "ten" and hitbonus with "two".
const char* kTargetXml = "<archetypes name=\"targets\">"
    "<archetype name=\"board\">" BODY MATERIALS("hitscore", "hitbonus") TARGET(DARTS, "2", "false") "</archetype>"
    "<archetype name=\"once\">" BODY MATERIALS("hitscore", "hitbonus") TARGET(DARTS, "2", "true") "</archetype>"
    "<archetype name=\"fixed\">" FIXED_BODY MATERIALS("hitscore", "hitbonus") TARGET(DARTS, "2", "false")
    "</archetype>"
    "<archetype name=\"still\">" BODY MATERIALS("hitscore", "hitbonus") TARGET(DARTS, "0", "false") "</archetype>"
    "<archetype name=\"deaf\">" BODY MATERIALS("hitscore", "hitbonus") TARGET("", "0", "false") "</archetype>"
    "<archetype name=\"byname\">" BODY MATERIALS("hitscore", "hitbonus")
        TARGET(R"(<item value="bob"/>)", "2", "false") "</archetype>"
    "<archetype name=\"plain\">" BODY TARGET(DARTS, "2", "false") "</archetype>"
    "<archetype name=\"lost\">" BODY MATERIALS("nosuchfunction", "hitbonus") TARGET(DARTS, "2", "false")
    "</archetype>"
    "<archetype name=\"dart\">" MATERIALS("ten", "two") "</archetype>"
    R"(<archetype name="tally"><component name="t" type="target"><int name="hitvalue" value="5"/></component>)"
    "</archetype>"
    R"(<archetype name="bare"><component name="p" type="messageprobe"/></archetype>)"
    R"(<archetype name="tinted"><component name="c" type="meshcolor"/></archetype>)"
    "</archetypes>";

constexpr float kStep = 1.0f / 60;

// One script call as it arrived. The defaulted comparison covers every field, so whole lists of
// calls can be compared, order included.
struct ScriptHit {
  u32 function;
  VM::VMObject* target;
  VM::VMObject* projectile;
  u32 value;
  f32 points;
  bool operator==(const ScriptHit&) const = default;
};

// Record is handed to the script manager as a plain function and has no object to write to, so the
// calls collect in this one list. It outlives a test, which is why SetUp empties it.
std::vector<ScriptHit>& Heard() {
  static std::vector<ScriptHit> heard;
  return heard;
}

// The template argument gives each registered function its own instance, and so a mark in the list
// that tells hitscore (1) from hitbonus (2). The arguments are read by position: target table,
// projectile table, material value, points.
template <u32 Function>
void Record(int, int retSlot) {
  VM::ReturnNil(retSlot);
  Heard().push_back({Function, VM::GetTable(0), VM::GetTable(1), VM::GetUserdata(2), VM::GetNumber(3)});
}

// The tests do not wait for real collisions. Touch and Leave hand contact events straight to the
// target's listener, ComponentRig_Step lets the target work through what it recorded, and RunCalls
// then carries out the script calls it queued. A test that checks script calls has to keep to that
// order.
class TargetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BallRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kTargetXml);
    DScriptMgr::AddFunction("hitscore", 4, Record<0x1>, nullptr);
    DScriptMgr::AddFunction("hitbonus", 4, Record<0x2>, nullptr);
    Heard().clear();
    layer_ = HavokPhysics::Crc32ToCollisionLayer(RigId("layer_projectile"));
  }
  void TearDown() override {
    for (ComponentContainer* c : made_) c->Release();
    TargetComponent::DestroyTarnikClass();
    BallRig_Down();
  }

  // The fixture releases whatever is in made_ at the end, so a test that releases a container
  // itself must take it out of the list first.
  ComponentContainer* Make(const char* archetype, ComponentContainer* parent = nullptr, int id = 0) {
    ComponentContainer* c = ComponentRig_Make(archetype, id, parent);
    EXPECT_NE(c, nullptr);
    made_.push_back(c);
    return c;
  }
  // A target holding its body and listening.
  TargetComponent* Target(const char* archetype, int id = 0) {
    // The target has its body and its listener only after an update, hence the step before the
    // checks. The single listener also shows that the target attached itself once.
    ComponentContainer* c = Make(archetype, nullptr, id);
    ComponentRig_Step(kStep);
    auto* t = ComponentOfType<TargetComponent>(c);
    EXPECT_NE(t->GetBody(), nullptr);
    EXPECT_EQ(t->GetBody()->getCollisionListeners().size(), 1u);
    return t;
  }
  // A body out of the way on the layer, named when name is non-zero, its
  // "owner" the container when there is one.
  static hkpRigidBody* Other(u32 layer, int name = 0, ComponentContainer* owner = nullptr) {
    // The owner property is how a hit gets from the bare body to the container whose materials and
    // table the script calls use. Without an owner the body can still be hit with, but no calls
    // follow.
    hkpRigidBody* body = StrayBall_Add(layer, name);
    if (owner) HavokPhysics::SetObjectProperty(body, HAVOK_PROPERTY_OWNER, owner);
    return body;
  }
  hkpRigidBody* Dart(ComponentContainer* owner) { return Other(layer_, 0, owner); }
  // A confirmed contact point, and a lost one, as the kit reports them.
  static void Touch(TargetComponent* t, hkpRigidBody* other, float speed) {
    // The other body comes first here and the target's own comes first in Leave, so the listener
    // meets its own body on either side of an event.
    hkpRigidBody* own = t->GetBody();
    hkpContactPointConfirmedEvent e = {other->getCollidable(), own->getCollidable(), {}, {}, speed, 1};
    t->GetListener()->contactPointConfirmedCallback(e);
  }
  static void Leave(TargetComponent* t, hkpRigidBody* other) {
    hkpContactPointRemovedEvent e = {t->GetBody(), other, 1};
    t->GetListener()->contactPointRemovedCallback(e);
  }
  // Counts the message from every container since the record was last cleared, so a test with
  // several targets has to clear it or add up.
  static int Struck() { return RigMessages_Count(RigId("struck")); }
  // Returns all calls since SetUp, not only those just carried out. A second run with nothing new
  // gives the same list again.
  static std::vector<ScriptHit> RunCalls() {
    DScriptMgr::ExecuteDelayedCalls();
    return Heard();
  }
  static VM::VMObject* TableOf(TarnikObject* o) { return o->GetTarnikTable(); }

  u32 layer_ = 0;
  std::vector<ComponentContainer*> made_;
};

}  // namespace

TEST_F(TargetTest, ContactsBecomeHitsBySpeedListAndBody) {
  struct Case {
    const char* archetype;
    bool onLayer;
    int name;
    float speed;
    bool recorded;
  } cases[] = {
      {"board", true, 0, -2.0f, true},                    // exactly the minimum speed, closing
      {"board", true, 0, 1.99f, false},                   // below it
      {"board", true, int(RigId("anyone")), 3.0f, true},  // the layer's name lets any name in
      {"board", false, 0, 3.0f, false},                   // not on the listed layer
      {"deaf", true, 0, 3.0f, false},                     // an empty list takes nothing
      {"byname", false, int(RigId("bob")), 3.0f, true},
  };
  // Each case gets a fresh target and body, so no earlier record can stop a new one.
  for (const Case& c : cases) {
    TargetComponent* t = Target(c.archetype);
    hkpRigidBody* body = Other(c.onLayer ? layer_ : 1, c.name);
    // The second touch must add neither a record nor a reference: after both touches a body that
    // counts has gained exactly one.
    const int before = body->getReferenceCount();
    Touch(t, body, c.speed);
    Touch(t, body, c.speed);  // the same body again
    EXPECT_EQ(t->GetListener()->NumHits(), c.recorded ? 1 : 0) << c.archetype << " " << c.speed;
    EXPECT_EQ(body->getReferenceCount(), before + (c.recorded ? 1 : 0)) << "a record holds its body";
  }
}

TEST_F(TargetTest, ABodyScoresAgainOnlyFiveUpdatesAfterItLeft) {
  // Two and four updates away are too short, and the new touch belongs to the old hit. At five and
  // six the old record has gone and the same body counts as a second hit.
  for (const int later : {2, 4, 5, 6}) {
    // The counts are compared per round, so the messages of the round before must not remain.
    ComponentRig_Messages().clear();
    TargetComponent* t = Target("board");
    hkpRigidBody* dart = Dart(nullptr);
    Touch(t, dart, 3.0f);
    ComponentRig_Step(kStep);
    Leave(t, dart);
    ComponentRig_Step(kStep, later);
    Touch(t, dart, 3.0f);
    ComponentRig_Step(kStep);
    EXPECT_EQ(Struck(), later >= 5 ? 2 : 1) << later << " updates after";
  }
}

// A ball sliding down the board loses one contact point as it gains the
// next: still touching, it is the same contact and scores once.
TEST_F(TargetTest, ABodyStillTouchingThroughPointsThatComeAndGoScoresOnce) {
  TargetComponent* t = Target("board");
  hkpRigidBody* dart = Dart(nullptr);
  Touch(t, dart, 3.0f);
  ComponentRig_Step(kStep);
  // Each gap lasts three updates, under the five that end a contact. Over four rounds the gaps add
  // up to twelve, so the test also fails if the time away were summed instead of starting anew
  // with each touch.
  for (int i = 0; i < 4; ++i) {
    Leave(t, dart);
    ComponentRig_Step(kStep, 3);
    Touch(t, dart, 3.0f);
    ComponentRig_Step(kStep, 3);
  }
  EXPECT_EQ(Struck(), 1);
}

TEST_F(TargetTest, EachNewHitSendsTheMessageAndCallsTheScriptsInRecordOrder) {
  TargetComponent* t = Target("board");
  ComponentContainer* first = Make("dart");
  ComponentContainer* second = Make("dart");
  Touch(t, Dart(first), 3.0f);
  Touch(t, Dart(second), 4.0f);
  // A touch only makes a record. The message and the calls wait for the next update.
  EXPECT_EQ(Struck(), 0) << "recorded only";
  ComponentRig_Step(kStep);
  EXPECT_EQ(Struck(), 2);
  VM::VMObject* own = TableOf(t->GetContainer());
  // Both calls for the first dart come before those for the second, so the order follows the
  // records and, within a record, the material types. The 5 is the target's hit value.
  const std::vector<ScriptHit> want = {
      {0x1, own, TableOf(first), RigId("ten"), 5.0f},
      {0x2, own, TableOf(first), RigId("two"), 5.0f},
      {0x1, own, TableOf(second), RigId("ten"), 5.0f},
      {0x2, own, TableOf(second), RigId("two"), 5.0f},
  };
  EXPECT_EQ(RunCalls(), want);
  // The records are still there, because neither dart has left, yet further updates must not
  // handle them again.
  ComponentRig_Step(kStep, 3);
  EXPECT_EQ(Struck(), 2) << "each hit once";
  EXPECT_EQ(RunCalls().size(), 4u);
}

TEST_F(TargetTest, AFixedBoardHoldingAShapeOfItsOwnScoresLikeAMovingOne) {
  TargetComponent* t = Target("fixed");
  ComponentContainer* dart = Make("dart");
  Touch(t, Dart(dart), 3.0f);
  ComponentRig_Step(kStep);
  VM::VMObject* own = TableOf(t->GetContainer());
  const std::vector<ScriptHit> want = {{0x1, own, TableOf(dart), RigId("ten"), 5.0f},
                                       {0x2, own, TableOf(dart), RigId("two"), 5.0f}};
  EXPECT_EQ(RunCalls(), want);
}

TEST_F(TargetTest, OnceHandlesTheFirstHitThenListensAgainAfterTheStartMessage) {
  TargetComponent* t = Target("once");
  ComponentContainer* first = Make("dart");
  ComponentContainer* second = Make("dart");
  // Fetched before the target detaches, so that the body's listener list can still be looked at
  // afterwards.
  hkpRigidBody* body = t->GetBody();
  // Both hits are recorded before the update, so it is the handling, not the recording, that stops
  // after the first.
  Touch(t, Dart(first), 3.0f);
  Touch(t, Dart(second), 3.0f);
  ComponentRig_Step(kStep);
  EXPECT_EQ(Struck(), 1);
  const std::vector<ScriptHit> calls = RunCalls();
  ASSERT_EQ(calls.size(), 2u);
  // With two calls in the list, the second one decides: it belongs to the first dart too, so a
  // single hit still gets all its material types.
  EXPECT_EQ(calls[1].projectile, TableOf(first));
  // Detaching takes one more update after the hit was handled.
  ComponentRig_Step(kStep);
  EXPECT_TRUE(body->getCollisionListeners().empty()) << "detached";
  EXPECT_EQ(t->GetListener()->NumHits(), 0);
  t->GetContainer()->SendMsg(int(RigId("arm")), 0);
  EXPECT_TRUE(body->getCollisionListeners().empty()) << "not before the next update";
  ComponentRig_Step(kStep);
  EXPECT_EQ(body->getCollisionListeners().size(), 1u);
  // The second dart's hit was dropped with the records and is not made up for once the target
  // listens again.
  EXPECT_EQ(Struck(), 1);
}

TEST_F(TargetTest, TheEntryPointWithSpeedZeroCountsOnlyWhereTheMinimumAllowsIt) {
  for (const char* archetype : {"board", "still"}) {
    ComponentRig_Messages().clear();
    TargetComponent* t = Target(archetype);
    hkpRigidBody* dart = Dart(nullptr);
    // Goes past the listener, but the minimum speed still applies: 0 is under the 2 of "board" and
    // just meets the 0 of "still".
    t->Hit(dart, dart->getCollidable(), 0.0f);
    ComponentRig_Step(kStep);
    EXPECT_EQ(Struck(), std::string(archetype) == "still" ? 1 : 0) << archetype;
  }
}

TEST_F(TargetTest, MissingPiecesLeaveTheMessageOrNothing) {
  // No materials on the target: no message, and the record still ages away.
  TargetComponent* plain = Target("plain");
  hkpRigidBody* dart = Dart(Make("dart"));
  Touch(plain, dart, 3.0f);
  ComponentRig_Step(kStep);
  Leave(plain, dart);
  // Five updates after the contact ended are enough for the record to go, even though it never led
  // to a message.
  ComponentRig_Step(kStep, 5);
  EXPECT_EQ(Struck(), 0);
  EXPECT_EQ(plain->GetListener()->NumHits(), 0);

  // None on the projectile, no owner, or an owner deleted since the contact
  // while its body lives on: the message and no calls.
  TargetComponent* t = Target("board");
  ComponentContainer* gone = Make("dart");
  hkpRigidBody* orphan = Dart(gone);
  // Three hits that each lack something different on the projectile's side: materials, an owner,
  // and an owner that still exists when the update comes.
  Touch(t, Dart(Make("bare")), 3.0f);
  Touch(t, Dart(nullptr), 3.0f);
  Touch(t, orphan, 3.0f);
  // Taken out of the list before the release, or TearDown would release it a second time.
  std::erase(made_, gone);
  gone->Release();
  ComponentRig_Step(kStep);
  EXPECT_EQ(Struck(), 3);
  EXPECT_TRUE(RunCalls().empty());

  // A function id that names no function: the delayed call reports it and the
  // other type's call still goes out.
  TargetComponent* lost = Target("lost");
  Touch(lost, Dart(Make("dart")), 3.0f);
  // The error count is global and keeps growing, so only the difference is checked.
  const unsigned errors = VM::mnErrors;
  {
    OutputCapture quiet;
    // The error is already counted in this step, before RunCalls: the unknown function is noticed
    // when the call is queued.
    ComponentRig_Step(kStep);
  }
  EXPECT_EQ(VM::mnErrors, errors + 1);
  const std::vector<ScriptHit> calls = RunCalls();
  // Nothing earlier in this test reached a script function, so the only entry is the one from the
  // second material type.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, 0x2u);
}

TEST_F(TargetTest, PointsAreSavedResetAndSetByScripts) {
  ComponentContainer* c = Make("tally", nullptr, 0x7A);
  auto* t = ComponentOfType<TargetComponent>(c);
  const VM::VarType self = scriptcalls::Object(VM::TYPE_TABLE, TableOf(t));
  const VM::VarType* set = scriptcalls::Method(TableOf(t), RigId("setpoints"));
  const VM::VarType* get = scriptcalls::Method(TableOf(t), RigId("getpoints"));
  ASSERT_NE(set, nullptr);
  ASSERT_NE(get, nullptr);
  // The fraction is cut off, not rounded: 7.9 gives 7.
  scriptcalls::CallFunction(set, {self, scriptcalls::Num(7.9f)});
  EXPECT_EQ(t->GetPoints(), 7);
  const VM::VarType points = scriptcalls::CallFunction(get, {self});
  EXPECT_EQ(VM::GetNumber(&points), 7.0f);
  // Cut toward zero, so -300.5 becomes -300 and not -301. The save holds it as four bytes, highest
  // first: FF FF FE D4 is -300 in two's complement.
  scriptcalls::CallFunction(set, {self, scriptcalls::Num(-300.5f)});
  const std::vector<u8> saved = ComponentRig_Save(c);
  EXPECT_EQ(saved, (std::vector<u8>{0xFF, 0xFF, 0xFE, 0xD4}));
  // The reset puts a different value in place, so the -300 afterwards can only have come from the
  // load.
  ComponentRig_Reset(c);
  EXPECT_EQ(t->GetPoints(), 5) << "the hit value";
  ComponentRig_Load(c, saved);
  EXPECT_EQ(t->GetPoints(), -300);
}

TEST_F(TargetTest, TheMeshColourOfTheFirstChildThatHasOne) {
  TargetComponent* t = Target("board");
  ComponentContainer* c = t->GetContainer();
  const VM::VarType* find = scriptcalls::Method(TableOf(t), RigId("getmeshcolorcomp"));
  ASSERT_NE(find, nullptr);
  const VM::VarType self = scriptcalls::Object(VM::TYPE_TABLE, TableOf(t));
  // With no children yet the search has to end in nil, not in an error.
  EXPECT_EQ(scriptcalls::CallFunction(find, {self}).type, VM::TYPE_NIL);
  // A child without a mesh colour, which the search has to pass over.
  Make("bare", c);
  Make("tinted", c);
  Make("tinted", c);
  // The child list's own order decides, whatever the order they were made in.
  Component* want = nullptr;
  // Finds the expected component by the same walk over the children, so the test does not depend
  // on where a new child is put in the list.
  for (ComponentContainer* k = c->firstChild; k && !want; k = k->nextSibling)
    want = k->GetComponentByType(int(RigId("meshcolor")));
  ASSERT_NE(want, nullptr);
  const VM::VarType got = scriptcalls::CallFunction(find, {self});
  ASSERT_TRUE(VM::IsTable(&got));
  EXPECT_EQ(VM::GetTable(&got), want->GetTarnikTable());
}

}  // namespace target_test

// The simulated body type: its two modes, entering and leaving the world,
// the action slot, and its saved pose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "components/PhysicalDynamicComponent.h"
#include "core/Quat.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace physical_dynamic_component_test {

namespace {

// "crate" starts active and dynamic and has a message for each switch. "dozer" is dynamic too but
// enters the world asleep. "carried" starts inactive and keyframed, with the single message "go"
// serving both as create and as dynamic.
const char* kDynamicXml = R"(<archetypes name="dyn">
  <archetype name="crate">
    <component name="d" type="physicaldynamic">
      <bool name="isactive" value="true"/><bool name=")" PHYS_START_DYNAMIC R"(" value="true"/>
      <int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
      <float name="mass" value="2"/><float name="friction" value="0.5"/><float name="restitution" value="0.25"/>
      <float name="lineardamping" value="0"/><float name="angulardamping" value="0.05"/>
      <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/>
      <crc32 name=")" PHYS_DYNAMIC_MSG R"(" value="fall"/><crc32 name=")" PHYS_STATIC_MSG R"(" value="hold"/>
    </component>
  </archetype>
  <archetype name="dozer">
    <component name="d" type="physicaldynamic">
      <bool name="isactive" value="true"/><bool name=")" PHYS_START_DYNAMIC R"(" value="true"/>
      <bool name=")" PHYS_START_ASLEEP R"(" value="true"/><int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
      <float name="mass" value="1"/>
      <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/>
    </component>
  </archetype>
  <archetype name="carried">
    <component name="d" type="physicaldynamic">
      <bool name="isactive" value="false"/><int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
      <float name="mass" value="1"/>
      <crc32 name="createmessage" value="go"/><crc32 name=")" PHYS_DYNAMIC_MSG R"(" value="go"/>
    </component>
  </archetype>
</archetypes>)";

constexpr float kStep = 1.0f / 30;

// Counts its steps and its end.
class CountedAction : public hkpAction {
 public:
  // The flag belongs to the test and is written by the destructor, so it has to outlive the
  // action. It lets the test see the end of an object it can no longer touch.
  explicit CountedAction(bool* gone) : gone_(gone) {}
  ~CountedAction() override { *gone_ = true; }
  void applyAction(const hkStepInfo&) override { ++steps; }
  hkpAction* clone() const override { return nullptr; }
  int steps = 0;

 private:
  bool* gone_;
};

// Builds a saved record by hand, so that a test can load poses that no running body would give.
// Fields are assigned one by one to go through their own conversion before the struct is copied
// out as raw bytes, and the unused byte stays zero.
std::vector<u8> Record(const float rotation[4], const float position[3], u8 active, u8 dynamic, u8 poseValid) {
  PhysicalDynamicRecord r = {};
  for (int i = 0; i < 4; ++i) r.rotation[i] = rotation[i];
  for (int i = 0; i < 3; ++i) r.position[i] = position[i];
  r.active = active;
  r.dynamic = dynamic;
  r.poseValid = poseValid;
  std::vector<u8> bytes(sizeof r);
  std::memcpy(bytes.data(), &r, sizeof r);
  return bytes;
}

class DynamicTest : public PhysicalRig {
 protected:
  void SetUp() override {
    PhysicalRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kDynamicXml);
  }
  static PhysicalDynamicComponent* Dyn(ComponentContainer* c) {
    return static_cast<PhysicalDynamicComponent*>(c->GetComponentByType(int(PhysicalDynamicComponent::TYPE_ID)));
  }
  // A body outside the world has a null world pointer, so it counts as not in the world as long as
  // the physics world exists.
  static bool InWorld(const hkpRigidBody* body) { return body->getWorld() == HavokPhysics::GetWorld(); }
};

}  // namespace

// Mass and restitution are set in the archetype, while inertia and centre of mass are not and have
// to come with the shape. The expected values can therefore tell the two sources apart.
TEST_F(DynamicTest, TheBodyTakesTheShapesInertiaAndCentreAndCarriesItsOwners) {
  ComponentContainer* c = Made("crate");
  World(kStep);
  PhysicalDynamicComponent* d = Dyn(c);
  hkpRigidBody* body = d->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_BOX_INERTIA) << "made so, and dynamic from the start";
  EXPECT_FLOAT_EQ(body->getMass(), 2.0f);
  EXPECT_NEAR(body->getRestitution(), 0.25f, 1e-6f);
  const hkVector4 inertia = body->getInertiaDiagonalLocal();
  EXPECT_NEAR(inertia(0), 1.0f, 1e-6f);
  EXPECT_NEAR(inertia(1), 1.5f, 1e-6f);
  EXPECT_NEAR(inertia(2), 2.0f, 1e-6f);
  EXPECT_NEAR(body->getCenterOfMassLocal()(1), 0.25f, 1e-6f);
  // Made does not set the movable flag here, so it has to come from the component when the body is
  // made.
  EXPECT_TRUE(c->IsMovable()) << "a made body makes its container movable";
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), static_cast<PhysicalBaseComponent*>(d));
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, HAVOK_PROPERTY_OWNER), c);
  EXPECT_EQ(HavokPhysics::GetObjectName(body), int(c->GetName()));
  c->Release();
}

// Follows one body through falling, held and falling again. While it is dynamic the body drives
// the container's world matrix, and while it is keyframed the container's local matrix drives the
// body.
TEST_F(DynamicTest, AFallingBodyMovesTheWorldMatrixAndKeyframedItReturnsToTheContainer) {
  ComponentContainer* c = Made("crate");
  // The container is placed before the first frame, so the body is made at (1, 2, 3) and starts
  // its fall from there.
  MoveTo(c, 1, 2, 3);
  World(kStep, 10);
  hkpRigidBody* body = Dyn(c)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_LT(c->GetCompPos()->y, 1.9f);
  EXPECT_NEAR(c->GetCompPos()->y, BodyAt(body).y, 1e-6f) << "drawn where the body is";
  EXPECT_EQ(c->local.m[13], 2.0f) << "the local matrix is the body's starting place still";

  // The fall left the local matrix alone, so it still says (1, 2, 3). That is where the body comes
  // back on the next frame, not where the fall had taken it.
  c->SendMsg(int(RigId("hold")), 0);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  EXPECT_FALSE(InWorld(body)) << "leaves the world, to come back at the container";
  World(kStep);
  EXPECT_TRUE(InWorld(body));
  EXPECT_V_NEAR(BodyAt(body), 1, 2, 3, 1e-5f);
  EXPECT_V_NEAR(*c->GetCompPos(), 1, 2, 3, 1e-5f);

  // Keyframed, it follows its container and stops with it.
  MoveTo(c, 1.5f, 2, 3);
  // The update sets the speed to 0.5 * 30 = 15 units a second. The physics step of the next frame
  // covers the distance, and the update after it finds the body in place and sets the speed to
  // zero.
  World(kStep);
  EXPECT_NEAR(Speed(body).x, 15.0f, 1e-3f);
  World(kStep);
  EXPECT_NEAR(BodyAt(body).x, 1.5f, 1e-4f);
  EXPECT_V_NEAR(Speed(body), 0, 0, 0, 0.0f);

  // Turning dynamic needs no new placing, so the body is not taken out of the world as it was for
  // "hold". It falls from the height of 2 where it was held.
  c->SendMsg(int(RigId("fall")), 0);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_DYNAMIC);
  EXPECT_TRUE(InWorld(body)) << "a body turned dynamic stays in the world";
  World(kStep, 5);
  EXPECT_LT(BodyAt(body).y, 1.95f);
  c->Release();
}

// The sleep applies to the first entry only. Ten frames leave the body at height 0, while five
// frames after it has been taken out and put back it has fallen.
TEST_F(DynamicTest, StartAsleepHoldsTheFirstEntryAndAReentryWakesADynamicBody) {
  ComponentContainer* c = Made("dozer");
  World(kStep, 10);
  hkpRigidBody* body = Dyn(c)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(InWorld(body));
  EXPECT_FALSE(body->isActive());
  EXPECT_NEAR(BodyAt(body).y, 0.0f, 1e-6f);
  c->SendMsg(int(RigId("off")), 0);
  World(kStep);
  EXPECT_FALSE(InWorld(body));
  c->SendMsg(int(RigId("on")), 0);
  World(kStep, 5);
  EXPECT_TRUE(InWorld(body));
  EXPECT_LT(BodyAt(body).y, -0.01f);
  c->Release();
}

// Guards against a handler that stops at the first matching message. Both flags have to be set by
// the one call, before a frame runs, or the body would enter the world and still hang there
// keyframed.
TEST_F(DynamicTest, OneMessageThatIsBothCreateAndDynamicDoesBoth) {
  ComponentContainer* c = Made("carried");
  World(kStep);
  PhysicalDynamicComponent* d = Dyn(c);
  ASSERT_NE(d->GetRigidBody(), nullptr);
  EXPECT_FALSE(InWorld(d->GetRigidBody())) << "inactive: made, but out of the world";
  EXPECT_EQ(d->GetRigidBody()->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
  c->SendMsg(int(RigId("go")), 0);
  EXPECT_EQ(d->GetFlags() & (DYNAMIC_ACTIVE | DYNAMIC_DYNAMIC), u32(DYNAMIC_ACTIVE | DYNAMIC_DYNAMIC));
  World(kStep, 3);
  EXPECT_TRUE(InWorld(d->GetRigidBody()));
  EXPECT_LT(BodyAt(d->GetRigidBody()).y, 0.0f);
  c->Release();
}

// Follows the ownership of two actions. The first passes its one reference to the slot, so the
// test does not release it. The second is refused because the slot is taken, and the test has to
// release it itself.
TEST_F(DynamicTest, TheActionSlotTakesOneReferenceAndGivesItBackAtTheEnd) {
  ComponentContainer* c = Made("crate");
  World(kStep);
  PhysicalDynamicComponent* d = Dyn(c);
  bool firstGone = false, secondGone = false;
  auto* first = new CountedAction(&firstGone);
  auto* second = new CountedAction(&secondGone);
  d->AddAction(first);
  d->AddAction(second);
  EXPECT_EQ(d->GetAction(), first);
  EXPECT_EQ(second->getReferenceCount(), 1) << "refused: the caller keeps it";
  second->removeReference();
  EXPECT_TRUE(secondGone);
  World(kStep, 2);
  // The world steps a thirtieth of a second as two sixtieths, and the action
  // acts in each.
  EXPECT_EQ(first->steps, 2 * 2);

  // Keyframed, the body and its action leave the world; the slot keeps it.
  c->SendMsg(int(RigId("hold")), 0);
  EXPECT_EQ(d->GetFlags() & DYNAMIC_ACTION_IN_WORLD, 0u);
  HavokPhysics::Update(kStep);
  EXPECT_EQ(first->steps, 2 * 2);
  c->SendMsg(int(RigId("off")), 0);
  World(kStep);
  // The action is already out of the world, so this call changes nothing and the slot still owns
  // it. Its reference is given back only when the component goes.
  d->RemoveAction();
  EXPECT_EQ(d->GetAction(), first) << "out of the world, RemoveAction leaves the slot";
  c->Release();
  World(kStep);
  EXPECT_TRUE(firstGone) << "the component's going releases an action left out of the world";
}

// Saves in mid-fall, lets the body fall on, and loads, so that the saved pose differs from both
// the current one and the container's. The second half does the same for a held body, whose record
// has no pose.
TEST_F(DynamicTest, ADynamicBodyComesBackAtItsSavedPoseAndAKeyframedOneAtItsContainer) {
  ComponentContainer* c = Made("crate", 0x61);
  const Mtx_t turned = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1}};
  c->local = turned;
  World(kStep, 6);
  hkpRigidBody* body = Dyn(c)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  const V_t savedAt = BodyAt(body);
  const std::vector<u8> saved = ComponentRig_Save(c);
  // Four floats of rotation, three of position and four single bytes make 16 + 12 + 4 = 32.
  ASSERT_EQ(saved.size(), 32u);
  PhysicalDynamicRecord r;
  std::memcpy(&r, saved.data(), sizeof r);
  EXPECT_EQ(r.active, 1);
  EXPECT_EQ(r.dynamic, 1);
  EXPECT_EQ(r.poseValid, 1);
  EXPECT_EQ(r.unused, 0);
  EXPECT_NEAR(r.rotation[2].get(), -0.70710678f, 1e-4f) << "the engine's rotation: the kit's z negated";
  EXPECT_NEAR(body->getRotation()(2), 0.70710678f, 1e-4f);
  // The position is stored as it is and compares exactly. The rotation is stored in the opposite
  // sense to the body's, so its z has the other sign.
  EXPECT_EQ(r.position[1].get(), savedAt.y);

  World(kStep, 6);
  ASSERT_LT(BodyAt(body).y, savedAt.y - 0.01f);
  ComponentRig_Load(c, saved);
  // A save right after a load must give back the loaded bytes exactly, even though no frame has
  // yet put the body back into the world.
  EXPECT_EQ(ComponentRig_Save(c), saved) << "saved again before a frame: the same bytes";
  EXPECT_V_NEAR(BodyAt(body), savedAt.x, savedAt.y, savedAt.z, 1e-5f);
  EXPECT_V_NEAR(Speed(body), 0, 0, 0, 0.0f);
  EXPECT_FALSE(InWorld(body));
  World(kStep);
  EXPECT_TRUE(InWorld(body)) << "back in the world, woken";
  // The frame before this one put the body back at its saved height. One further physics step is
  // enough to show that it is awake and falls from there.
  HavokPhysics::Update(kStep);
  EXPECT_LT(BodyAt(body).y, savedAt.y);

  // Keyframed: no pose saved, and a load puts the body at the container.
  c->SendMsg(int(RigId("hold")), 0);
  World(kStep);
  const std::vector<u8> held = ComponentRig_Save(c);
  ASSERT_EQ(held.size(), 32u);
  // The first 28 bytes are rotation and position, which stay zero without a valid pose. The four
  // after them are active, dynamic, pose valid and unused, so only byte 28 is set.
  EXPECT_TRUE(std::all_of(held.begin(), held.begin() + 28, [](u8 b) { return b == 0; }));
  EXPECT_EQ(held[28], 1);
  EXPECT_EQ(held[29], 0);
  EXPECT_EQ(held[30], 0);
  EXPECT_EQ(held[31], 0);
  // The container moves after the save, so a body found at x = 4 can only have been placed by the
  // container and not by the record.
  MoveTo(c, 4, 0, 0);
  ComponentRig_Load(c, held);
  World(kStep);
  EXPECT_V_NEAR(BodyAt(body), 4, 0, 0, 1e-5f);
  c->Release();
}

// ComponentRig_Make leaves the shape unserved, so the record is loaded while there is no body to
// take the pose. The pinned flag marks the pose as waiting, and the container's matrix carries it
// until then.
TEST_F(DynamicTest, APoseLoadedBeforeTheShapeArrivesIsWhereTheBodyIsMade) {
  ComponentContainer* c = ComponentRig_Make("crate", 0x62);
  const float rotation[4] = {0, 0, 0, 1}, position[3] = {0, 5, 0};
  ComponentRig_Load(c, Record(rotation, position, 1, 1, 1));
  EXPECT_NE(Dyn(c)->GetFlags() & DYNAMIC_POSE_PINNED, 0u);
  World(kStep, 2);
  EXPECT_NEAR(c->GetCompPos()->y, 5.0f, 1e-6f) << "the container holds the pose until the body is made";
  ServeShapes();
  World(kStep);
  hkpRigidBody* body = Dyn(c)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(BodyAt(body).y, 5.0f, 1e-5f);
  // The body was made at the pinned pose and the pin is gone. If it stayed, the container would be
  // held at height 5 while the body falls.
  EXPECT_EQ(Dyn(c)->GetFlags() & DYNAMIC_POSE_PINNED, 0u);
  c->Release();
}

// The records claim a valid pose, so the numbers themselves have to be checked on loading. A bad
// pose must not reach the body, and the rest of the record still counts.
TEST_F(DynamicTest, APoseThatIsNoPlaceLoadsAsNoPose) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float one[4] = {0, 0, 0, 1}, none[4] = {0, 0, 0, 0}, inf[4] = {0, 0, std::numeric_limits<float>::infinity(), 1};
  const float at[3] = {0, 9, 0}, nowhere[3] = {nan, 9, 0};
  struct Case {
    const char* what;
    const float* rotation;
    const float* position;
  };
  // Each case spoils either the rotation or the position and leaves the other good, so that each
  // check is tried by itself.
  const Case cases[] = {{"a position that is not a number", one, nowhere},
                        {"a rotation of no length", none, at},
                        {"an infinite rotation", inf, at}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Made("crate", 0x63);
    World(kStep);
    // With the container at x = 3, a body placed there can be told from one at the origin and from
    // one at the record's height of 9.
    MoveTo(c, 3, 0, 0);
    ComponentRig_Load(c, Record(k.rotation, k.position, 1, 1, 1));
    World(kStep);
    hkpRigidBody* body = Dyn(c)->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_V_NEAR(BodyAt(body), 3, 0, 0, 1e-5f);
    const hkQuaternion q = body->getRotation();
    // A w of 1 means no rotation, which is the container's. It also shows that neither the zero
    // nor the infinite rotation got into the body.
    EXPECT_NEAR(q(3), 1.0f, 1e-6f);
    const std::vector<u8> again = ComponentRig_Save(c);
    // Byte 30 is the pose valid flag. The rejected pose does not leave it off for good, since the
    // next save reads the pose of the body as it now stands.
    EXPECT_EQ(again[30], 1) << "a body placed and dynamic has a pose again";
    c->Release();
    World(kStep);
  }
}

}  // namespace physical_dynamic_component_test

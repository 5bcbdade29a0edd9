// The keyframed body type and the three-list factory update: fixed bodies
// leave the update, movable ones follow their container, records bring the
// active state back.
#include <gtest/gtest.h>

#include "components/PhysicalComponent.h"
#include "components/SurfaceComponents.h"
#include "core/Heap.h"
#include "core/Mem.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "entity/ComponentContainerMgr.h"
#include "tests/components/PhysicalRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"

namespace physical_component_test {

// ---- The three lists, on a probe type whose answers the test sets ----------------

struct ListProbeParams {
  be_u32 unused;
};
ComponentStructDescEntry aListProbeComponentStructDesc[1] = {
    {0x1, COMPTYPE_WORD, 0, 0, nullptr, 0, false, NameKind::NotAName}};

class ListProbeComponent : public ComponentOf<ListProbeComponent, ListProbeParams> {
 public:
  COMPONENT_TYPE(0x3C1A7E55, 0, aListProbeComponentStructDesc)
  ListProbeComponent(int name, ComponentContainer* owner, void* defaults) : ComponentOf(name, owner, defaults) {}
  void Update(float) override { ++updates; }
  // The two answers together pick the list. Not loaded stays pending, loaded with need of updates
  // goes to moving, and loaded without it goes to static.
  bool IsLoaded() const { return loaded; }
  bool IsNeedUpdate() const { return needUpdate; }
  int updates = 0;
  bool loaded = false, needUpdate = false;
};

THREE_LIST_FACTORY(ListProbeComponent)

namespace {

using ProbeLists = ThreeListFactoryOf<ListProbeComponent>;
using PhysLists = ThreeListFactoryOf<PhysicalComponent>;
// The values are compared with what ListOf returns, so their order has to match the factory's own
// list indices, with pending at 0.
enum { PENDING, MOVING, STATIC };

// The raw string is closed and reopened around PHYS_SHAPE_NAME so that the macro's text is joined
// into the XML. The three physical archetypes share one shape value and differ in what puts the
// body into the world: "box" starts active, "sleeper" starts inactive with no messages, and
// "switched" starts inactive but listens for "on" and "off". "plain" has no body and only supplies
// surface properties.
const char* kPhysXml = R"(<archetypes name="phys">
  <archetype name="probes"><component name="m" type="messageprobe"/></archetype>
  <archetype name="box">
    <component name="p" type="physical">
      <bool name="isactive" value="true"/><int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
      <crc32 name="collisionlayer" value="layer_none"/>
    </component>
  </archetype>
  <archetype name="sleeper">
    <component name="p" type="physical">
      <bool name="isactive" value="false"/><int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
    </component>
  </archetype>
  <archetype name="switched">
    <component name="p" type="physical">
      <bool name="isactive" value="false"/><int name=")" PHYS_SHAPE_NAME R"(" value="45253"/>
      <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/>
    </component>
  </archetype>
  <archetype name="plain">
    <component name="s" type="surfaceproperties"><int name="materialname" value="7"/></component>
  </archetype>
</archetypes>)";

class PhysicalTest : public PhysicalRig {
 protected:
  // The archetypes are loaded after the base rig is up, while the capture keeps their loading
  // output out of the test log until the function ends.
  void SetUp() override {
    PhysicalRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kPhysXml);
  }
  // The cast is unchecked, so this is only for containers whose archetype holds a physical
  // component.
  static PhysicalComponent* Phys(ComponentContainer* c) {
    return static_cast<PhysicalComponent*>(c->GetComponentByType(int(PhysicalComponent::TYPE_ID)));
  }
  // The flag has to be set before the first World call. Whether the body is fixed or keyframed is
  // settled when it is made, and a container that turns movable later keeps its fixed body.
  static ComponentContainer* Movable(const char* archetype, int id = 0) {
    ComponentContainer* c = Made(archetype, id);
    c->flags |= CONTAINER_MOVABLE;
    return c;
  }
};

}  // namespace

// Sorts three probes with different answers in one frame, then changes the answers to show that
// the sorting happens only while a component is pending.
TEST_F(PhysicalTest, LoadedComponentsLeaveThePendingListForMovingOrStatic) {
  ComponentContainer* c = ComponentRig_Make("probes", 0);
  ASSERT_NE(c, nullptr);
  // Made directly: the probe type has no archetype row of its own.
  auto* stays = static_cast<ListProbeComponent*>(
      ComponentFactoryMgr::CreateComponent(1, int(ListProbeComponent::TYPE_ID), c, nullptr));
  auto* moves = static_cast<ListProbeComponent*>(
      ComponentFactoryMgr::CreateComponent(2, int(ListProbeComponent::TYPE_ID), c, nullptr));
  auto* rests = static_cast<ListProbeComponent*>(
      ComponentFactoryMgr::CreateComponent(3, int(ListProbeComponent::TYPE_ID), c, nullptr));
  ASSERT_TRUE(stays && moves && rests);
  // The answers are set before the first step because that step already reads them. The probe
  // called stays keeps both at false.
  moves->loaded = moves->needUpdate = true;
  rests->loaded = true;

  // One step runs the pending pass and then the moving pass. The probe that needs updates changes
  // list between the two and so counts 2, while the others count 1.
  ComponentRig_Step(0.1f);
  EXPECT_EQ(stays->updates, 1);
  EXPECT_EQ(moves->updates, 2) << "pending pass, then the moving pass of the same frame";
  EXPECT_EQ(rests->updates, 1);
  EXPECT_EQ(ProbeLists::ListOf(stays), PENDING);
  EXPECT_EQ(ProbeLists::ListOf(moves), MOVING);
  EXPECT_EQ(ProbeLists::ListOf(rests), STATIC);

  rests->needUpdate = true;  // the factory never wakes a static component by itself
  moves->needUpdate = false;
  // Three more steps take stays from 1 to 4 and moves from 2 to 5. The static probe stays at 1
  // even though it now asks for updates.
  ComponentRig_Step(0.1f, 3);
  EXPECT_EQ(stays->updates, 4);
  EXPECT_EQ(moves->updates, 5) << "nor takes one out of the moving list";
  EXPECT_EQ(rests->updates, 1);
  // Going back to pending has the answers read afresh. The next step updates the probe in the
  // pending pass and again in the moving pass, so its count goes from 1 to 3.
  ProbeLists::MoveToPending(rests);
  ComponentRig_Step(0.1f);
  EXPECT_EQ(rests->updates, 3);
  EXPECT_EQ(ProbeLists::ListOf(rests), MOVING);
  EXPECT_EQ(ProbeLists::GetComponentHeadsArray(0), ProbeLists::mpFactory->List(0));
  delete stays;
  delete moves;
  delete rests;
  c->Release();
}

// The container is made with ComponentRig_Make and the shapes are served by hand, which leaves
// room for frames in which the component has to wait without a body.
TEST_F(PhysicalTest, AFixedBodyIsMadeOnceTheShapeArrivesAndThenLeavesTheUpdate) {
  ComponentContainer* c = ComponentRig_Make("box", 0);
  ASSERT_NE(c, nullptr);
  PhysicalComponent* p = Phys(c);
  World(0.1f, 2);
  EXPECT_EQ(p->GetRigidBody(), nullptr) << "the shape is not read yet";
  EXPECT_EQ(PhysLists::ListOf(p), PENDING);
  ServeShapes();
  World(0.1f);
  hkpRigidBody* body = p->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_FIXED);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  // Once the body exists and the container is not movable there is nothing left to follow, so the
  // component goes to the static list and gets no further updates.
  EXPECT_EQ(PhysLists::ListOf(p), STATIC);

  // Becoming movable later wakes nothing: the fixed body stays where it was made.
  c->EnableMovable();
  // The container moves to x = 3 and three frames pass. The static list is not updated, so the
  // body remains at the origin.
  MoveTo(c, 3, 0, 0);
  World(0.1f, 3);
  EXPECT_EQ(PhysLists::ListOf(p), STATIC);
  EXPECT_V_NEAR(BodyAt(body), 0, 0, 0, 1e-6f);
  EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_FIXED);
  c->Release();
}

// Checks the rotation in both directions, from container matrix to body quaternion and back to a
// matrix, and then the owner data stored on the body.
TEST_F(PhysicalTest, ABodyOfATurnedContainerIsTurnedAsItsAxesAndCarriesItsOwners) {
  ComponentContainer* plain = ComponentRig_Make("plain", 0);
  // "box" has no surface properties of its own. The rename points the default surface archetype at
  // "plain", so that the surface lookup at the end has a component to find. It is entered before
  // the box is made.
  ArchetypeMgr::mpMgr->renames[ArchetypeMgr::mpMgr->numRenames++] = {DEFAULT_SURFACE_ARCHETYPE, RigId("plain")};
  ComponentContainer* c = ComponentRig_Make("box", 0);
  // A quarter turn about z: the container's x axis points along world y.
  const Mtx_t turned = {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}};
  // The matrix is written before the body exists, so the body is made at this pose and not swept
  // to it. Elements 0 to 2 are the x axis, here (0, 1, 0), and 12 to 14 the position, here (5, 0,
  // 0).
  c->local = turned;
  ServeShapes();
  World(0.1f);
  hkpRigidBody* body = Phys(c)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  const hkQuaternion q = body->getRotation();
  // A turn by 90 degrees has the sine of 45 degrees, 0.7071, along its axis. The sign matters
  // here, since the opposite sense would give -0.7071.
  EXPECT_NEAR(q(2), 0.70710678f, 1e-5f) << "the kit's quarter turn about +z";
  const Q_t kit = {q(0), q(1), q(2), q(3)};
  const V_t x = {1, 0, 0};
  V_t turnedX;
  Q_RotateV(&kit, &x, &turnedX);  // v' = q v q*, the kit's sense
  EXPECT_V_NEAR(turnedX, 0, 1, 0, 1e-5f);
  Mtx_t back;
  // The way back has to give the same sixteen elements, position included. A rotation transposed
  // on just one of the two ways would show up here as swapped signs in elements 1 and 4.
  PhysicalBase_BodyMtx(body, &back);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back.m[i], turned.m[i], 1e-5f) << "element " << i;
  EXPECT_V_NEAR(BodyAt(body), 5, 0, 0, 1e-5f);

  EXPECT_EQ(HavokPhysics::GetObjectName(body), int(c->GetName()));
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), Phys(c));
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0xCF60E67C), c);
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), SurfacePropertiesComponent::FromComponentContainer(c));
  EXPECT_NE(HavokPhysics::GetObjectSurfaceComponent(body), nullptr);
  c->Release();
  plain->Release();
}

// Each case moves the container once and looks at the body twice, after the component's update and
// after one further physics step.
TEST_F(PhysicalTest, AMovableBodyFollowsItsContainerByKeyframesOrByAJump) {
  struct Case {
    const char* what;
    float move, dt;
    float oneStepLater;  // where the body is one physics step after the update that saw the move
  };
  // A sweep sets a velocity of distance over time, with the time taken as no less than 0.02. At a
  // thirtieth, 0.5 * 30 = 15 units a second covers the 0.5 in one step. At a hundredth, 0.5 / 0.02
  // = 25 units a second covers only 0.25. The last two cases stand on either side of the jump
  // distance, where exactly 10 is still a sweep.
  const Case cases[] = {
      {"half a unit at a thirtieth of a second: there one step later", 0.5f, 1.0f / 30, 0.5f},
      {"at a hundredth: driven with the inverse of 0.02, half-way", 0.5f, 0.01f, 0.25f},
      {"ten units: still swept", 10.0f, 1.0f / 30, 10.0f},
      {"eleven units: jumps there at once", 11.0f, 1.0f / 30, 11.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Movable("box");
    World(k.dt);
    PhysicalComponent* p = Phys(c);
    hkpRigidBody* body = p->GetRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->getMotionType(), hkpMotion::MOTION_KEYFRAMED);
    EXPECT_EQ(PhysLists::ListOf(p), MOVING);
    MoveTo(c, k.move, 0, 0);
    // For a sweep this frame only gives the body its velocity, so the body still reads 0
    // afterwards. The container reads 0 too, because its world matrix is taken from the body.
    World(k.dt);
    const bool jumped = k.move > 10.0f;
    EXPECT_NEAR(BodyAt(body).x, jumped ? k.move : 0.0f, 1e-4f) << "the update that saw the move";
    EXPECT_NEAR(c->GetCompPos()->x, BodyAt(body).x, 1e-5f) << "the container is drawn where the body is";
    // Physics is stepped alone, without a component update that could set a new velocity before
    // the position is read.
    HavokPhysics::Update(k.dt);
    EXPECT_NEAR(BodyAt(body).x, k.oneStepLater, 1e-3f);
    EXPECT_NE(p->GetFlags() & PHYSICAL_SETTLING, 0u);
    c->Release();
    World(k.dt);
  }
}

// Frames of 0.125 are exact in binary, so eight of them add up to exactly one second and the
// settle time can be compared with zero without a tolerance.
TEST_F(PhysicalTest, ABodyIsStoppedOneSettleTimeAfterItsContainerLastMoved) {
  ComponentContainer* c = Movable("box");
  World(0.125f);
  PhysicalComponent* p = Phys(c);
  hkpRigidBody* body = p->GetRigidBody();
  MoveTo(c, 0.3f, 0, 0);
  World(0.125f);
  // The step of 0.005 does not restart the settle time but is still followed, which is why the
  // body ends at 0.305 and not at 0.3.
  MoveTo(c, 0.305f, 0, 0);  // under the tolerance: not a move
  World(0.125f, 8);
  EXPECT_NE(p->GetFlags() & PHYSICAL_SETTLING, 0u) << "a second after the last move, not yet below zero";
  EXPECT_EQ(p->GetSettleTime(), 0.0f);
  EXPECT_NEAR(BodyAt(body).x, 0.305f, 1e-4f) << "still driven to the unchanged pose";
  // Settling ends only when the time falls below zero, so it takes this ninth frame to clear the
  // flag and stop the body.
  World(0.125f);
  EXPECT_EQ(p->GetFlags() & PHYSICAL_SETTLING, 0u);
  EXPECT_V_NEAR(Speed(body), 0, 0, 0, 0.0f);
  c->Release();
}

// A rigid body holds rotation and position but no scale, so the container's matrix can't be copied
// from the body as it is. The scale of 2 has to be put back on the axes, and must not count as a
// difference in pose, which would start the settling.
TEST_F(PhysicalTest, AScaledContainerKeepsItsScaleWhenItsMatrixComesFromTheBody) {
  ComponentContainer* c = Movable("box");
  // Scaled by 2 and turned a quarter about y.
  const Mtx_t m = {{0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 1, 2, 3, 1}};
  c->local = m;
  World(0.1f, 3);
  const Mtx_t* w = c->GetCompMtx();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(w->m[i], m.m[i], 1e-5f) << "element " << i;
  EXPECT_EQ(Phys(c)->GetFlags() & PHYSICAL_SETTLING, 0u) << "the scale is no move";
  c->Release();
}

// A body that exists is not enough to leave the pending list. The component waits there until it
// is active and its body is in the world.
TEST_F(PhysicalTest, AnInactiveBodyWithoutMessagesIsMadeButStaysOutOfTheWorld) {
  ComponentContainer* c = Movable("sleeper", 0x51);
  World(0.1f, 2);
  PhysicalComponent* p = Phys(c);
  ASSERT_NE(p->GetRigidBody(), nullptr);
  EXPECT_EQ(p->GetRigidBody()->getWorld(), nullptr);
  EXPECT_EQ(PhysLists::ListOf(p), PENDING);
  // With neither a create nor a destroy message there is no state to bring back, so no record is
  // written. "switched", which has both, writes four bytes.
  EXPECT_TRUE(ComponentRig_Save(c).empty());
  p->CreatePhysical();
  World(0.1f);
  EXPECT_EQ(p->GetRigidBody()->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(PhysLists::ListOf(p), MOVING);
  c->Release();
}

// Takes one body through on, off and load. The save made while it was active is kept and loaded
// later, when the body is out of the world.
TEST_F(PhysicalTest, MessagesAndRecordsSwitchTheBodyAndALoadPlacesItAtOnce) {
  ComponentContainer* c = Movable("switched", 0x52);
  PhysicalComponent* p = Phys(c);
  World(0.1f);
  ASSERT_NE(p->GetRigidBody(), nullptr);
  hkpRigidBody* body = p->GetRigidBody();
  EXPECT_EQ(body->getWorld(), nullptr);
  EXPECT_EQ(ComponentRig_Save(c), (std::vector<u8>{0, 0, 0, 0}));

  c->SendMsg(int(RigId("on")), 0);
  // The message only changes the state. Being in the pending list is what lets the next frame put
  // the body into the world.
  EXPECT_EQ(PhysLists::ListOf(p), PENDING);
  World(0.1f);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  const std::vector<u8> active = ComponentRig_Save(c);
  EXPECT_EQ(active, (std::vector<u8>{0, 0, 0, 4}));

  c->SendMsg(int(RigId("off")), 0);
  World(0.1f);
  EXPECT_EQ(body->getWorld(), nullptr);
  EXPECT_EQ(PhysLists::ListOf(p), PENDING);

  // A loaded record puts the body straight at the container, with no sweep.
  MoveTo(c, 6, 0, 0);
  // A move of 6 is below the jump distance and would normally be swept. Finding the body at 6 with
  // no speed after one frame shows that the load asked for a reposition, and the flag is cleared
  // once that is done.
  ComponentRig_Load(c, active);
  World(0.1f);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  EXPECT_V_NEAR(BodyAt(body), 6, 0, 0, 1e-5f);
  EXPECT_V_NEAR(Speed(body), 0, 0, 0, 0.0f);
  EXPECT_EQ(p->GetFlags() & PHYSICAL_REPOSITION, 0u);
  c->Release();
}

TEST_F(PhysicalTest, InstanceRecordsGetABlockOfTheirOwnAndTheArchetypesStaysShared) {
  ComponentContainer* a = Made("sleeper");
  ComponentContainer* b = Made("sleeper");
  EXPECT_EQ(&Phys(a)->GetParams(), &Phys(b)->GetParams()) << "both read the archetype's block";
  EXPECT_EQ(Phys(a)->GetFlags() & PHYSICAL_OWN_PARAMS, 0u);
  ImageBuilder records;
  records.U32(RigId("isactive")).U8(2).U8(0x80).U16(12).U32(1);
  // The first record makes the component copy the shared block and then write into the copy. The
  // shape name, which the record does not mention, therefore keeps the archetype's value.
  Phys(a)->LoadParams(reinterpret_cast<const ComponentHeader*>(records.Data()), 0);
  EXPECT_NE(Phys(a)->GetFlags() & PHYSICAL_OWN_PARAMS, 0u);
  EXPECT_EQ(Phys(a)->GetParams().isActive.get(), 1u);
  EXPECT_EQ(Phys(a)->GetParams().shapeName.get(), 45253u) << "copied from the archetype's";
  EXPECT_EQ(Phys(b)->GetParams().isActive.get(), 0u);

  // Without memory for a block of its own the component stays on the
  // archetype's, which the records must not reach.
  Heap* tiny = Heap_NewInMem2(256, "Tiny Heap", 4);
  ASSERT_NE(tiny, nullptr);
  // The tiny heap becomes the current one and is filled until an allocation fails, so LoadParams
  // finds no room for a copy. Output from the filling is captured separately, which leaves only
  // LoadParams' own output to search for the error.
  Mem_SetHeap(tiny);
  std::vector<void*> filler;
  {
    OutputCapture quiet;
    while (void* p = _Mem_Alloc(16)) filler.push_back(p);
  }
  {
    OutputCapture out;
    Phys(b)->LoadParams(reinterpret_cast<const ComponentHeader*>(records.Data()), 0);
    EXPECT_NE(out.Take().find("PhysicalComponent::LoadParams - Error"), std::string::npos);
  }
  // The blocks are freed while the tiny heap is still current, and the heap is unset before it is
  // deleted, so that no later allocation can land in it.
  for (void* p : filler) Mem_Free(p);
  Mem_SetHeap(nullptr);
  Heap_Delete(tiny);
  EXPECT_EQ(Phys(b)->GetFlags() & PHYSICAL_OWN_PARAMS, 0u);
  EXPECT_EQ(Phys(b)->GetParams().isActive.get(), 0u);
  // A third component made after the failed load reads the archetype's block directly, which would
  // show a value written there by mistake.
  ComponentContainer* c = Made("sleeper");
  EXPECT_EQ(Phys(c)->GetParams().isActive.get(), 0u) << "the archetype's block is as it was";
  EXPECT_EQ(&Phys(c)->GetParams(), &Phys(b)->GetParams());
  c->Release();
  a->Release();
  b->Release();
}

TEST_F(PhysicalTest, AReloadedShapeEntryDropsTheShapeOfTheOldBlock) {
  IcsStr* entry = IcsStr::Create(kBox, 0, 0);
  ASSERT_NE(entry, nullptr);
  ServeShapes();
  hkpShape* old = entry->shape;
  ASSERT_NE(old, nullptr);
  // The count of 2 is the entry's reference and this one. Holding it also keeps the old shape's
  // memory in use, so the new shape can't get the same address and the comparison of pointers
  // below means something.
  old->addReference();  // a body built on the old shape
  ASSERT_EQ(old->getReferenceCount(), 2);
  entry->Resolve(1);
  EXPECT_EQ(old->getReferenceCount(), 1) << "the entry's reference went with the reload";
  ASSERT_NE(entry->shape, nullptr);
  EXPECT_NE(entry->shape, old);
  EXPECT_EQ(entry->shape->getReferenceCount(), 1);
  old->removeReference();
  entry->Delete(0);
}

}  // namespace physical_component_test

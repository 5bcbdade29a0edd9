// Surface properties and surface references: parameter copies, the grapple
// placement, and the way a container finds the surface it is made of.
#include <gtest/gtest.h>

#include "components/SurfaceComponents.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "platform/HavokPhysics.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

// The material numbers tell the surfaces apart: 1 is the default "plain" and 2 is "mud".
// "borrower" has no surface of its own and names "mud", while "bare" has neither a surface nor a
// reference.
const char* kSurfaceXml = R"(<archetypes name="surfaces">
  <archetype name="plain">
    <component name="s" type="surfaceproperties"><int name="materialname" value="1"/></component>
  </archetype>
  <archetype name="mud">
    <component name="s" type="surfaceproperties">
      <int name="materialname" value="2"/><bool name="isbloodreceiver" value="true"/>
    </component>
  </archetype>
  <archetype name="borrower"><component name="r" type="surfaceref"><crc32 name="archetypename" value="mud"/></component></archetype>
  <archetype name="bare"><component name="r" type="messageprobe"/></archetype>
  <archetype name="grip">
    <component name="s" type="surfaceproperties">
      <markmtx name="grapplemtx" pos="1 2 3" quat="0 0 0.70710678 0.70710678"/>
    </component>
  </archetype>
</archetypes>)";

class SurfaceComponentsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kSurfaceXml);
    // The default surface archetype is known by identifier only.
    ArchetypeMgr* mgr = ArchetypeMgr::mpMgr;
    // Looking up the default identifier now leads to "plain", which is why the fallback surface in
    // the first test has material 1.
    mgr->renames[mgr->numRenames++] = {DEFAULT_SURFACE_ARCHETYPE, RigId("plain")};
  }
  void TearDown() override { ComponentRig_Down(); }
  // Looks only at the container itself, without following a reference or falling back to the
  // default. The tests use it as the known answer to compare with the full search. The cast relies
  // on the lookup having matched this class's TYPE_ID.
  static SurfacePropertiesComponent* Own(ComponentContainer* c) {
    return static_cast<SurfacePropertiesComponent*>(c->GetComponentByType(int(SurfacePropertiesComponent::TYPE_ID)));
  }
};

TEST_F(SurfaceComponentsTest, AContainerFindsItsOwnTheBorrowedOrTheDefaultSurface) {
  ComponentContainer* mud = ComponentRig_Make("mud", 0);
  ComponentContainer* borrower = ComponentRig_Make("borrower", 0);
  ComponentContainer* other = ComponentRig_Make("borrower", 0);
  ComponentContainer* bare = ComponentRig_Make("bare", 0);
  ASSERT_TRUE(mud && borrower && other && bare);

  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(mud), Own(mud));
  EXPECT_TRUE(Own(mud)->IsBloodReceiver());

  // The borrowed surface is the named archetype's single instance, made on
  // first use and shared, never the placed mud's.
  SurfacePropertiesComponent* borrowed = SurfacePropertiesComponent::FromComponentContainer(borrower);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_NE(borrowed, Own(mud));
  EXPECT_EQ(borrowed->GetMaterialName(), 2u);
  EXPECT_EQ(borrowed->GetContainer(), ComponentContainerMgr::GetSingleInstance(int(RigId("mud"))));
  // Both borrowers get the same pointer, so a change made through one would be seen through the
  // other.
  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(other), borrowed);

  SurfacePropertiesComponent* fallback = SurfacePropertiesComponent::FromComponentContainer(bare);
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->GetMaterialName(), 1u);
  // A null container is accepted and gives the default, the same component a container without a
  // surface gets.
  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(nullptr), fallback);

  // The physics layer's default is the same component.
  HavokPhysics::Init();
  HavokPhysics::Create(5000.0f, -9.8f);
  // A new Havok object starts with one reference, owned here by the test. It is given back with
  // removeReference and not with delete, since the body holds a reference to its shape as well.
  auto* shape = new hkpSphereShape(1.0f);
  const V_t at = {0, 0, 0};
  hkpRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 1, hkpMotion::MOTION_FIXED, 1, 0.5f, 0, 0, 0,
                                                     nullptr, nullptr);
  // No surface has been set on this body yet, so the answer is the default. After the set call
  // below it is the given component.
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), fallback);
  HavokPhysics::SetObjectSurfaceComponent(body, Own(mud));
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), Own(mud));
  body->removeReference();
  shape->removeReference();
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
}

TEST_F(SurfaceComponentsTest, TheGrapplePlacementFollowsTheContainer) {
  ComponentContainer* c = ComponentRig_Make("grip", 0);
  ASSERT_NE(c, nullptr);
  Mtx_t world;
  // The container is both turned about x and moved ten units along x. A placement that left out
  // either part would miss the expected point.
  Mtx_EulerX(&world, 0.5f);
  world.m[12] = 10.0f;
  c->SetCompMtx(&world);
  Mtx_t grip;
  Own(c)->GetGrappleMtx(&grip);
  const V_t local = {1, 2, 3};
  V_t expected;
  // The expected position is the grip's own offset (1, 2, 3) carried through the container's
  // matrix. Elements 12 to 14 of a matrix hold its translation.
  Mtx_MulV(&world, &local, &expected);
  EXPECT_NEAR(grip.m[12], expected.x, 1e-5f);
  EXPECT_NEAR(grip.m[13], expected.y, 1e-5f);
  EXPECT_NEAR(grip.m[14], expected.z, 1e-5f);
  // The grip's own quarter turn about z, then the container's: its x axis
  // becomes the container's -y axis.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(grip.m[i], -world.m[4 + i], 1e-5f) << i;

  // Same parameters, but a null owner. The x position is then the plain 1 from the archetype,
  // without the container's ten units or its turn.
  SurfacePropertiesComponent loose(0, nullptr, &Own(c)->GetParams());
  loose.GetGrappleMtx(&grip);
  EXPECT_NEAR(grip.m[12], 1.0f, 1e-6f) << "without a container the placement is its own";
}

}  // namespace

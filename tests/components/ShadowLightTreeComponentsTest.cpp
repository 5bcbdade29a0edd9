// The blob shadow over flat ground and out of its ray's reach, the light of
// a placed instance switched in the light manager and its external light,
// and the trees of placed instances.
#include <cstring>
#include <vector>

#include "components/LightComponent.h"
#include "components/ShadowComponent.h"
#include "components/TreeComponent.h"
#include "core/Geometry.h"
#include "render/Elmvar.h"
#include "render/ExtLightMgr.h"
#include "render/LightMgr.h"
#include "render/TreeMgr.h"
#include "sdk/physics/hkpShape.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/FixedBox.h"

namespace shadow_light_tree_components_test {

namespace {

// Each test puts archetypes from this XML into the world, steps the component rig and reads the
// result back from the component or from the manager it registers with. The managers are static
// and are created inside the test that needs them, while the fixture tears them all down after the
// components. Placed instances get their light or tree from words in their entry, so most cases
// pair an instance that has such an entry with one that has none.
const char* kXml =
    "<archetypes name=\"world\">"
    "<archetype name=\"blob\"><component name=\"s\" type=\"shadow\"><int name=\"isactive\" value=\"1\"/>"
    "<float name=\"blobsize\" value=\"1\"/></component></archetype>"
    "<archetype name=\"lamp\"><component name=\"l\" type=\"light\"/></archetype>"
    "<archetype name=\"grove\"><component name=\"t\" type=\"tree\"><int name=\"isactive\" value=\"1\"/>"
    "</component></archetype>"
    "</archetypes>";

// Entry data is made of 32-bit words, so floats go in as their bit patterns. Copying the bytes
// avoids reading a float through an integer pointer.
u32 Bits(f32 f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A light entry: switchable, white, reaching 10 units.
std::vector<u32> LightEntry(u32 flags) {
  // The second word is the length of the entry in words: these 3 and the 15 floats below make 18.
  // Adding or dropping a float means changing it too.
  std::vector<u32> w = {ROMTAG_LIGHT, 18, flags};
  for (f32 f : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 10.f, 0.f, 0.f, 0.f, 45.f}) w.push_back(Bits(f));
  return w;
}

// A tree entry of one particle.
std::vector<u32> TreeEntry() { return {ROMTAG_TREE, 10, 1, 0, 0, 0, 0x00100020, 0x00300040, 0x10001000, 0x10000040}; }

class WorldLinkTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    OutputCapture quiet;
    ComponentRig_Archetypes(kXml);
  }
  void TearDown() override {
    ComponentRig_Down();  // the components go before the managers they are in
    TreeMgr::Destroy();
    ExtLightMgr::Destroy();
    LightMgr::Destroy();
    // The frustum is a global that the tree test sets, so it is cleared here to keep it from
    // reaching later tests.
    Elmvar_ScreenFrustum = Frustum{};
    PlacedRig::TearDown();
  }
  template <class T>
  static T* Of(ComponentContainer* c) {
    // A null container gives a null component, which the tests then catch with an assertion.
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
  void Start() { StartStreams(); }
};

TEST_F(WorldLinkTest, TheBlobShrinksAndFadesWithHeightAndKeepsItsLastPlaceOutOfReach) {
  // Flat ground with its top at y = 0.
  ASSERT_NE(FixedBox_Add({0, -0.5f, 0}, {50.0f, 0.5f, 50.0f}), nullptr);
  Start();

  ComponentContainer* c = ComponentRig_Make("blob", 0);
  auto* s = Of<ShadowComponent>(c);
  ASSERT_NE(s, nullptr);
  // Element 13 is the y of the translation: 2.5 above ground whose top is at 0.
  c->local.m[13] = 2.5f;
  ComponentRig_Step(1.0f / 60);
  EXPECT_NEAR(s->GetSize(), 0.5f, 1e-3f);
  EXPECT_NEAR(s->GetAlpha(), 0.5f, 1e-3f);
  EXPECT_NEAR(s->GetPosition().y, -0.05f, 1e-3f);
  // At 7 the ray no longer meets the ground, so the size and alpha found at 2.5 must still be
  // there.
  c->local.m[13] = 7.0f;
  ComponentRig_Step(1.0f / 60);
  EXPECT_NEAR(s->GetSize(), 0.5f, 1e-3f);
  EXPECT_NEAR(s->GetAlpha(), 0.5f, 1e-3f);
  EXPECT_EQ(s->Render(1), 2);
}

TEST_F(WorldLinkTest, ALightIsAddedOnceAndItsExternalLightFollowsEverySwitch) {
  LightMgr::Create();
  ExtLightMgr::Create();
  Place({40, "lamp", {0, 0, 0}, {1, 1, 1}, 0, 0, 0, LightEntry(LIGHT_SWITCHABLE)});
  Place({41, "lamp", {0, 0, 0}, {1, 1, 1}});
  Start();
  // The placement's y of 4 must turn up in the light's own position.
  auto* lamp = Of<LightComponent>(FromInstance(40, At(3, 4, 5)));
  auto* dark = Of<LightComponent>(FromInstance(41, At(0, 0, 0)));
  ASSERT_TRUE(lamp && dark);
  ASSERT_TRUE(lamp->HasLight());
  EXPECT_EQ(lamp->GetLight().position[1], 4.0f);
  EXPECT_EQ(lamp->GetLight().outerRange, 10.0f);
  ASSERT_NE(lamp->GetExternal(), nullptr);
  // The counter is static, so the test compares against its value here and not against zero.
  const int before = LightMgr::snTriggers;
  lamp->TurnOn();
  // The second call must not count again, or the single TurnOff below would leave the counter one
  // too high.
  lamp->TurnOn();
  EXPECT_EQ(LightMgr::snTriggers, before + 1);
  EXPECT_NE(lamp->GetExternal()->flags & EXTLIGHT_ON, 0);
  lamp->TurnOff();
  EXPECT_EQ(LightMgr::snTriggers, before);
  EXPECT_EQ(lamp->GetExternal()->flags & EXTLIGHT_ON, 0);
  lamp->OnMoveableChanged(true);
  EXPECT_NE(lamp->GetLight().flags & LIGHT_ALWAYS_DYNAMIC, 0u);

  // No light entry: nothing to switch.
  EXPECT_FALSE(dark->HasLight());
  dark->TurnOn();
  EXPECT_FALSE(dark->IsOn());
  EXPECT_EQ(LightMgr::snTriggers, before);
}

TEST_F(WorldLinkTest, ATreeIsRegisteredOnlyForAnInstanceWithTreeParticlesAndToldWhenItIsInView) {
  TreeMgr::Create();
  Place({50, "grove", {0, 0, 0}, {1, 1, 1}, 0, 0, 0, TreeEntry()});
  Place({51, "grove", {0, 0, 0}, {1, 1, 1}});
  Start();
  Mtx_t camera;
  Mtx_Identity(&camera);
  Frustum_Init(&Elmvar_ScreenFrustum, &camera, 100, 100, 100);  // looking down -z from the origin
  auto* seen = Of<TreeComponent>(FromInstance(50, At(0, 0, -20)));
  auto* bare = Of<TreeComponent>(FromInstance(51, At(0, 0, -20)));
  ASSERT_TRUE(seen && bare);
  ASSERT_NE(seen->GetTree(), nullptr);
  EXPECT_EQ(bare->GetTree(), nullptr);
  // Two instances are placed but one has a tree entry, hence a count of 1.
  EXPECT_EQ(TreeMgr::mpMgr->count, 1u);
  ComponentRig_Step(1.0f / 60);
  EXPECT_NE(seen->GetTree()->flags & TREE_VISIBLE, 0u);
  // The tree's own placement is changed, not the container's, and the next step works out the
  // visible flag again from it.
  seen->GetTree()->placement.m[14] = 20;  // behind the camera
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(seen->GetTree()->flags & TREE_VISIBLE, 0u);
  seen->TurnOff();
  EXPECT_EQ(TreeMgr::mpMgr->count, 0u);
}

}  // namespace

}  // namespace shadow_light_tree_components_test

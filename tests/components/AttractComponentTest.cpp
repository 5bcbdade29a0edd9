// The attract component: a trigger of the wanted kinds entering its sphere
// pulls the entity towards it, the pull message, a second trigger, turning it
// off mid-pull, and the saved active word.
#include <gtest/gtest.h>

#include <cstring>

#include "components/AttractComponent.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "entity/TriggerComponent.h"
#include "platform/TriggerListener.h"
#include "platform/TriggerMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/ImageBuilder.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace attract_component_test {

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr u32 kAttractKind = 1u << 8, kPlayerKind = 1u << 30;

const char* kAttractXml = R"(<archetypes name="attracts">
  <archetype name="magnet">
    <component name="a" type="attract"><bool name="isactive" value="true"/><float name="radius" value="2"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="bait">
    <component name="t" type="trigger">
      <bool name="isactive" value="yes"/>
      <list name="objectlist"><item value="attract"/><item value="player"/></list>
      <float name="range" value="0.5"/>
    </component>
  </archetype>
</archetypes>)";

class AttractComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    TriggerMgr::Create(int(0xF8000000u), 0x1FFFF, TriggerMgr_GetParseArrayString(), TriggerMgr_GetParseArrayCrc32());
    OutputCapture quiet;
    ComponentRig_Archetypes(kAttractXml);
    Poke(4, RigId("on"));
    Poke(8, RigId("off"));
    Poke(12, RigId("pulled"));
    Poke(16, kPlayerKind);
    PokeF(24, 0.5f);
  }
  void TearDown() override {
    // The containers go first: their listeners and triggers give their handles back.
    ComponentContainerMgr::Destroy();
    TriggerMgr::Destroy();
    ComponentRig_Down();
  }
  static void Poke(u32 offset, u32 value) { Archetype_PokeWord("magnet", 0, offset, value); }
  static void PokeF(u32 offset, float value) { Archetype_PokeFloat("magnet", 0, offset, value); }
  static ComponentContainer* Bait(V_t at) {
    ComponentContainer* c = ComponentRig_Make("bait", 0);
    if (!c) return nullptr;
    c->EnableMovable();
    MoveTo(c, at);
    return c;
  }
  static void MoveTo(ComponentContainer* c, V_t at) {
    c->local.m[12] = at.x, c->local.m[13] = at.y, c->local.m[14] = at.z;
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ComponentRig_Step(kFrame);
      TriggerMgr::Update(kFrame);
    }
  }
  static AttractComponent* Attract(ComponentContainer* c) { return ComponentOfType<AttractComponent>(c); }
  static int Pulls() { return RigMessages_Count(RigId("pulled")); }
  static void ExpectAt(ComponentContainer* c, V_t want, const char* why) {
    const V_t* at = c->GetCompPos();
    EXPECT_NEAR(at->x, want.x, 2e-3f) << why;
    EXPECT_NEAR(at->y, want.y, 2e-3f) << why;
    EXPECT_NEAR(at->z, want.z, 2e-3f) << why;
  }
};

TEST_F(AttractComponentTest, AStillTriggerDrawsTheEntityAFifthPastItInASecondAndItStaysThere) {
  for (float radius : {2.0f, 0.0f}) {
    SCOPED_TRACE(radius);
    PokeF(20, radius);
    ComponentContainer* m = ComponentRig_Make("magnet", 0);
    ASSERT_NE(m, nullptr);
    AttractComponent* a = Attract(m);
    ASSERT_NE(a->GetListener(), nullptr);
    EXPECT_EQ(a->GetListener()->filter[0].live, kAttractKind | kPlayerKind);
    EXPECT_TRUE(m->IsMovable());
    ComponentContainer* bait = Bait({0.4f, 0, 0});
    ASSERT_NE(bait, nullptr);
    Frames(1);
    ASSERT_NE(a->GetTarget(), nullptr);
    // From the origin to (0.4, 0.5, 0), the trigger raised by the offset.
    Frames(60);
    ExpectAt(m, {0.42f, 0.525f, 0}, "1.05 of the way");
    Frames(30);
    ExpectAt(m, {0.42f, 0.525f, 0}, "and no further");
    // A slow trigger is followed at once, also with no radius to measure its speed by.
    // (The trigger takes its new place after the pull of the frame it moved.)
    MoveTo(bait, {0.5f, 0, 0});
    Frames(2);
    ExpectAt(m, {0.525f, 0.525f, 0}, "following");
    bait->Release();
    m->Release();
    Frames(1);
  }
}

TEST_F(AttractComponentTest, ThePullMessageGoesOnceAndASecondTriggerRestartsThePull) {
  ComponentContainer* m = ComponentRig_Make("magnet", 0);
  ComponentContainer* first = Bait({1, 0, 0});
  ASSERT_TRUE(m && first);
  Frames(61);
  EXPECT_EQ(Pulls(), 1);
  ExpectAt(m, {1.05f, 0.525f, 0}, "the first pull");

  ComponentContainer* second = Bait({1.5f, 1.0f, 1.0f});
  Frames(1);
  EXPECT_EQ(Attract(m)->GetTarget(), static_cast<TriggerComponent*>(second->GetComponent(0)));
  Frames(60);
  // 1.05 of the way from where the first pull left it to (1.5, 1.5, 1).
  ExpectAt(m, {1.05f + 1.05f * 0.45f, 0.525f + 1.05f * 0.975f, 1.05f}, "the second pull");
  EXPECT_EQ(Pulls(), 1);
  second->Release();
  first->Release();
  m->Release();
}

TEST_F(AttractComponentTest, TurnedOffMidPullTheEntityStaysWhereItIs) {
  ComponentContainer* m = ComponentRig_Make("magnet", 77);
  ComponentContainer* bait = Bait({1, 0, 0});
  ASSERT_TRUE(m && bait);
  Frames(30);
  m->SendMsg(int(RigId("off")), 0);
  EXPECT_FALSE(Attract(m)->IsActive());
  const V_t held = *m->GetCompPos();
  EXPECT_GT(held.x, 0.1f);
  Frames(30);
  ExpectAt(m, held, "frozen");

  // The saved word brings it back on, and the pull goes on from there.
  const std::vector<u8> saved = ComponentRig_Save(m);
  ASSERT_EQ(saved.size(), 8u);
  EXPECT_EQ(ImageBuilder_ReadU32(saved.data()), 0u);
  m->SendMsg(int(RigId("on")), 0);
  EXPECT_EQ(ImageBuilder_ReadU32(ComponentRig_Save(m).data()), 1u);
  Frames(61);
  EXPECT_GT(m->GetCompPos()->x, 1.0f);
  bait->Release();
  m->Release();
}

}  // namespace

}  // namespace attract_component_test

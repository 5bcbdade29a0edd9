// The light manager's broad phase and pools, and the light states' lists,
// applied lights and ambient fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/GLContext.h"
#include "render/GLLighting.h"
#include "render/Light.h"
#include "render/LightMgr.h"
#include "render/LightState.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/render/GLTestUtil.h"

namespace {

// Checks how lights reach the light states that use them. The manager keeps a trigger box for
// ordinary lights and a listener for each state it creates; overlaps between them fill a state's
// static and dynamic lists. A state's own Update then chooses the applied lights and advances the
// ambient fade, and EnableLightsForRendering passes the result to the GL layer. Changes wait for
// an update with time above zero, so tests pass this frame length or 0 on purpose. The manager's
// pools are static, so the fixture creates and destroys it around each test.
constexpr f32 kFrame = 1.0f / 60.0f;

// Gives a white light of full strength. The fourth position component stays 0 here, which lets
// later tests see the manager set it to 1.
Light MakeLight(V_t at, f32 outer, u32 flags = 0, f32 inner = 0.0f) {
  Light l{};
  l.flags = flags;
  l.position[0] = at.x, l.position[1] = at.y, l.position[2] = at.z;
  l.colour[0] = l.colour[1] = l.colour[2] = l.colour[3] = 1.0f;
  l.strength = 1.0f;
  l.innerRange = inner;
  l.outerRange = outer;
  return l;
}

// Compares addresses, not contents: a light with equal values elsewhere does not count as listed.
bool Has(Light* const* list, int count, const Light* l) { return std::find(list, list + count, l) != list + count; }

class Lights : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    LightMgr::Create();
    ASSERT_NE(LightMgr::spLightMgr, nullptr);
  }
  void TearDown() override {
    // The manager goes first, while the heaps and GL context set up by the base class are still
    // there.
    LightMgr::Destroy();
    GLLayer::TearDown();
  }
  // A state with no broad phase, its lists fed by hand.
  static LightState Detached(V_t at, f32 radius = 0.0f) {
    // The 0 makes a static state, the kind that keeps ordinary lights in its static list. Passing
    // 1 to NewLightState gives the dynamic kind.
    LightState s(0);
    s.Init(&at, radius, nullptr);
    return s;
  }
};

// ---- Light states ------------------------------------------------------------------------

TEST_F(Lights, SortKeysAreDistanceTimes256UpTo0xFF00) {
  const struct {
    f32 distance;
    u16 key;
  } cases[] = {{0.0f, 0}, {1.5f, 384}, {254.5f, 65152}, {255.0f, 0xFF00}, {1000.0f, 0xFF00}};
  // Worked keys: 1.5 * 256 = 384 and 254.5 * 256 = 65152. At 255 the product is exactly 0xFF00,
  // and from there on the key stays at that cap, so it fits 16 bits.
  for (const auto& c : cases) {
    const Light l = MakeLight({c.distance, 0, 0}, 10);
    f32 d;
    EXPECT_EQ(LightState_SortKey(&l, V_t{0, 0, 0}, &d), c.key) << c.distance;
  }
}

TEST_F(Lights, ListsKeepTheDeepestFifteenAndApplyAtMostSixStatics) {
  LightState s = Detached({0, 0, 0});
  std::vector<Light> statics, dynamics;
  // Light i is i + 1 away with range 100: the nearer, the deeper inside.
  for (int i = 0; i < 16; ++i) statics.push_back(MakeLight({f32(i + 1), 0, 0}, 100));
  for (int i = 0; i < 3; ++i) dynamics.push_back(MakeLight({0, f32(i) + 0.5f, 0}, 100, LIGHT_ALWAYS_DYNAMIC));
  // Added farthest first, so each new light has to be sorted in ahead of the earlier ones. When
  // light 0 arrives the list already holds fifteen, and light 15, at 16 units the shallowest,
  // drops out.
  for (int i = 15; i >= 0; --i) s.AddStaticsLight(&statics[size_t(i)]);
  s.AddStaticsLight(&statics[0]);  // already in: not added again
  ASSERT_EQ(s.staticCount, 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(s.statics[i], &statics[size_t(i)]) << i;
  EXPECT_FALSE(Has(s.statics, s.staticCount, &statics[15]));

  for (Light& l : dynamics) s.AddDynamicLight(&l);
  s.AddDynamicLight(&dynamics[1]);  // moved, never doubled
  EXPECT_EQ(s.dynamicCount, 3);
  const V_t here{0, 0, 0};
  s.Update(&here, kFrame);
  // Eighteen lights are listed, fifteen static and three dynamic, but the applied set stops at
  // seven.
  ASSERT_EQ(s.appliedCount, 7);
  int staticApplied = 0;
  for (int i = 0; i < s.appliedCount; ++i)
    staticApplied += s.applied[i] >= &statics[0] && s.applied[i] <= &statics[15] ? 1 : 0;
  EXPECT_LE(staticApplied, 6);
  // The dynamic lights sit deeper than every static one, so they lead.
  EXPECT_EQ(s.applied[0], &dynamics[0]);

  // No time passing changes nothing.
  ASSERT_TRUE(Has(s.applied, s.appliedCount, &statics[0]));
  // This takes the light off the static list at once, but the applied set is a separate choice
  // that changes at the next Update with time above zero.
  s.SubStaticsLight(&statics[0]);
  s.Update(&here, 0.0f);
  EXPECT_TRUE(Has(s.applied, s.appliedCount, &statics[0]));
  s.Update(&here, kFrame);
  EXPECT_FALSE(Has(s.applied, s.appliedCount, &statics[0]));
}

TEST_F(Lights, DynamicStatesAndAlwaysDynamicLightsUseTheDynamicList) {
  const V_t at{0, 0, 0};
  Light plain = MakeLight({1, 0, 0}, 10), always = MakeLight({2, 0, 0}, 10, LIGHT_ALWAYS_DYNAMIC);
  LightMgr::AddLight(&plain);
  LightMgr::AddLight(&always);
  // The lists are already filled when NewLightState returns; no manager Update is needed for
  // lights that were added before.
  LightState* still = LightMgr::NewLightState(0, &at, 1, nullptr);
  LightState* moving = LightMgr::NewLightState(1, &at, 1, nullptr);
  ASSERT_TRUE(still && moving);
  EXPECT_TRUE(Has(still->statics, still->staticCount, &plain));
  EXPECT_TRUE(Has(still->dynamics, still->dynamicCount, &always));
  EXPECT_EQ(still->staticCount + still->dynamicCount, 2);
  // A dynamic state puts even the plain light in its dynamic list, so the static one stays empty.
  EXPECT_EQ(moving->staticCount, 0);
  EXPECT_EQ(moving->dynamicCount, 2);
  LightMgr::DeleteLightState(moving);
  LightMgr::DeleteLightState(still);
  EXPECT_EQ(LightMgr::snListeners, 0);
}

TEST_F(Lights, AttenuationFadesBetweenTheRangesAndEqualRangesCutOff) {
  const struct {
    f32 inner, outer, distance, numerator;
  } cases[] = {
      {2, 10, 6, 3},    // k = (10 - 6) / 8
      {2, 10, 1, 2},    // inside the inner range: full strength at a = inner
      {10, 10, 5, 10},  // equal ranges, nearer: k = 1
      {10, 10, 12, 0},  // equal ranges, beyond: k = 0
  };
  for (const auto& c : cases) {
    LightState s = Detached({0, 0, 0});
    Light l = MakeLight({c.distance, 0, 0}, c.outer, 0, c.inner);
    s.AddStaticsLight(&l);
    const V_t here{0, 0, 0};
    s.Update(&here, kFrame);
    s.EnableLightsForRendering();
    // The numerator is k times the distance, with the distance raised to at least the inner range:
    // 0.5 * 6 = 3, 1 * 2 = 2, 1 * 10 = 10 and 0. Equal ranges need their own case, as outer minus
    // inner would divide by zero. The value is a global that the last enabled light overwrites,
    // hence one light per state.
    EXPECT_FLOAT_EQ(s_fAttenuationNumerator, c.numerator) << c.inner << " " << c.outer << " " << c.distance;
    // The light takes the first GL slot even when its numerator is 0.
    EXPECT_EQ(__gl.enabledLights & 0xFF, 1u);
  }
}

TEST_F(Lights, SpecularLightsFollowTheAppliedOnesUpToTheLastGLLight) {
  LightState s = Detached({0, 0, 0});
  std::vector<Light> near;
  for (int i = 0; i < 7; ++i) near.push_back(MakeLight({f32(i + 1), 0, 0}, 100));
  for (Light& l : near) s.AddDynamicLight(&l);
  const V_t here{0, 0, 0};
  s.Update(&here, kFrame);
  // Seven applied lights take GL lights 0 to 6, which leaves just number 7 for a specular one.
  ASSERT_EQ(s.appliedCount, 7);
  std::vector<Light> specular(4, MakeLight({0, 10, 0}, 10, LIGHT_SPECULAR));
  for (Light& l : specular) LightMgr::AddLight(&l);
  Light fifth = MakeLight({0, 10, 0}, 10, LIGHT_SPECULAR);
  {
    OutputCapture out;
    LightMgr::AddLight(&fifth);
    EXPECT_NE(out.Take().find("specular lights already"), std::string::npos);
  }
  EXPECT_EQ(LightMgr::snSpecularLights, 4);
  OutputCapture out;
  s.EnableLightsForRendering();
  // Four specular lights compete for one free GL light; the surplus is dropped without a message.
  EXPECT_EQ(out.Take(), "");
  // Bit 7, 1 << 7 = 0x80, is the last of the eight GL lights.
  EXPECT_EQ(__gl.specularLights, 0x80u);
  EXPECT_EQ(LightMgr::snTriggers, 0);  // specular lights have no box
  LightMgr::RemoveLight(&specular[1]);
  EXPECT_EQ(LightMgr::snSpecularLights, 3);
  // The later entries move down and keep their order. Had the last one filled the gap, specular[3]
  // would be here.
  EXPECT_EQ(LightMgr::sapSpecularLights[1], &specular[2]);
}

TEST_F(Lights, AnAmbientZoneColourChangedInOneChannelStartsANewFade) {
  LightState s = Detached({0, 0, 0});
  V_t red{1, 0, 0};
  s.SetupAmbientTextureParams(red, 0.5f, nullptr);
  const V_t here{0, 0, 0};
  s.EnableLightsForRendering();
  ASSERT_NE(s.ambient, nullptr);
  // The timer holds the time left, so a new fade starts at its full length of 0.5.
  EXPECT_FLOAT_EQ(s.ambient->fadeTimer, 0.5f);
  s.Update(&here, 0.25f);
  // Half of the 0.5 has passed, so red is halfway from 0 to 1.
  EXPECT_FLOAT_EQ(s.ambient->current[0], 0.5f);
  s.Update(&here, 0.5f);  // never past the target
  EXPECT_FLOAT_EQ(s.ambient->current[0], 1.0f);
  s.EnableLightsForRendering();
  EXPECT_FLOAT_EQ(s.ambient->fadeTimer, 0.0f);  // same colour: no new fade
  V_t orange{1, 0.5f, 0};
  s.SetupAmbientTextureParams(orange, 0.5f, nullptr);
  s.EnableLightsForRendering();
  EXPECT_FLOAT_EQ(s.ambient->fadeTimer, 0.5f);
  // The new fade sets out from the colour reached so far, not from black, so there is no jump
  // although only green has changed.
  EXPECT_FLOAT_EQ(s.ambient->from[0], 1.0f);
  EXPECT_FLOAT_EQ(s.ambient->to[1], 0.5f);
  // Marked for deletion: a fade to the global ambient, then the record goes.
  s.MarkAmbientTextureForDeletion();
  // One second is longer than the fade, so it ends within this step and the record can go.
  s.Update(&here, 1.0f);
  EXPECT_EQ(s.ambient, nullptr);
}

// ---- The manager ---------------------------------------------------------------------------

TEST_F(Lights, OnlyOverlappingBoxesReachTheListsAndUpdateZeroReportsNothing) {
  Light far = MakeLight({100, 0, 0}, 5), near = MakeLight({3, 0, 0}, 5);
  LightMgr::AddLight(&far);
  LightMgr::AddLight(&near);
  const V_t origin{0, 0, 0};
  LightState* s = LightMgr::NewLightState(0, &origin, 1, nullptr);
  ASSERT_NE(s, nullptr);
  // The near light reaches from -2 to 8 along x and covers the origin; the far one begins at 95.
  EXPECT_EQ(s->staticCount, 1);
  EXPECT_EQ(s->statics[0], &near);
  // The state moves next to the far light: nothing until an update with time.
  const V_t there{97, 0, 0};
  // This moves the state's box, but its lists still reflect the old overlaps until the manager's
  // Update compares the boxes again.
  s->Update(&there, kFrame);
  LightMgr::Update(0.0f);
  EXPECT_FALSE(Has(s->statics, s->staticCount, &far));
  EXPECT_TRUE(Has(s->statics, s->staticCount, &near));
  LightMgr::Update(kFrame);
  EXPECT_TRUE(Has(s->statics, s->staticCount, &far));
  EXPECT_FALSE(Has(s->statics, s->staticCount, &near));
  // The light follows; the state's lists at the next update.
  const V_t away{500, 0, 0};
  LightMgr::UpdateLight(&far, &away);
  EXPECT_EQ(far.position[3], 1.0f);
  LightMgr::Update(kFrame);
  EXPECT_EQ(s->staticCount, 0);
  LightMgr::DeleteLightState(s);
}

TEST_F(Lights, AWeakShadowSpotCastsTheShadowAndGivesNoLight) {
  Light spot = MakeLight({0, 10, 0}, 20, LIGHT_SHADOW_SPOT);
  // Too weak to be worth lighting with, so the spot gets a shadow entry but no trigger box.
  spot.strength = 0.005f;
  spot.coneAngle = 40;
  LightMgr::AddLight(&spot);
  EXPECT_EQ(LightMgr::snSpotShadows, 1);
  EXPECT_EQ(LightMgr::snTriggers, 0);
  // Update(0) still picks the spot shadows that pass the camera cull.
  LightMgr::Update(0.0f);
  EXPECT_EQ(LightMgr::snActiveSpotShadows, 1);
  EXPECT_EQ(LightMgr::sapActiveSpotShadows[0], LightMgr::sapSpotShadows[0]);
  LightMgr::RemoveLight(&spot);
  EXPECT_EQ(LightMgr::snSpotShadows, 0);
  // Removal clears the active list as well, without waiting for the next Update, so no entry for
  // the removed light lingers.
  EXPECT_EQ(LightMgr::snActiveSpotShadows, 0);

  // A strong one gives light too.
  Light strong = MakeLight({0, 10, 0}, 20, LIGHT_SHADOW_SPOT);
  LightMgr::AddLight(&strong);
  EXPECT_EQ(LightMgr::snSpotShadows, 1);
  EXPECT_EQ(LightMgr::snTriggers, 1);
  // MakeLight did not pass this flag; adding the light to the manager sets it.
  EXPECT_EQ(strong.flags & LIGHT_POSITION_W, u32(LIGHT_POSITION_W));
  LightMgr::RemoveLight(&strong);
  EXPECT_EQ(LightMgr::snTriggers, 0);
}

TEST_F(Lights, RemovingAMiddleLightMovesTheLastTriggerWhichKeepsItsOverlaps) {
  Light lights[3] = {MakeLight({1, 0, 0}, 5), MakeLight({2, 0, 0}, 5), MakeLight({-2, 0, 0}, 5)};
  for (Light& l : lights) LightMgr::AddLight(&l);
  const V_t origin{0, 0, 0};
  LightState* s = LightMgr::NewLightState(0, &origin, 1, nullptr);
  ASSERT_EQ(s->staticCount, 3);
  LightMgr::RemoveLight(&lights[1]);
  EXPECT_EQ(LightMgr::snTriggers, 2);
  // A light carries its trigger's slot in its flag bits. When the last trigger moves from slot 2
  // to slot 1, these bits must change with it, or later moves and removals would reach the wrong
  // slot.
  EXPECT_EQ((lights[2].flags & LIGHT_TRIGGER_MASK) >> LIGHT_TRIGGER_SHIFT, 1u);
  EXPECT_EQ(LightMgr::sapTriggers[1]->light, &lights[2]);
  // The removed light leaves the state's list at once, before any Update.
  EXPECT_FALSE(Has(s->statics, s->staticCount, &lights[1]));
  LightMgr::Update(kFrame);
  EXPECT_TRUE(Has(s->statics, s->staticCount, &lights[2]));
  EXPECT_EQ(s->staticCount, 2);
  // Its trigger still follows it from the new slot.
  const V_t away{-50, 0, 0};
  LightMgr::UpdateLight(&lights[2], &away);
  LightMgr::Update(kFrame);
  EXPECT_FALSE(Has(s->statics, s->staticCount, &lights[2]));
  LightMgr::DeleteLightState(s);
}

TEST_F(Lights, FullPoolsRefuseWithAMessage) {
  std::vector<Light> lights(LIGHTMGR_MAX_TRIGGERS + 1, MakeLight({0, 0, 0}, 1));
  // Captures the output of both loops, since the expected messages are searched for in the text of
  // adding and removing together.
  OutputCapture out;
  for (Light& l : lights) LightMgr::AddLight(&l);
  EXPECT_EQ(LightMgr::snTriggers, int(LIGHTMGR_MAX_TRIGGERS));
  // Includes the light that was refused, whose removal must not disturb the count: it still ends
  // at 0.
  for (Light& l : lights) LightMgr::RemoveLight(&l);
  const std::string text = out.Take();
  EXPECT_NE(text.find("all 256 light triggers are in use"), std::string::npos);
  EXPECT_NE(text.find("has no trigger"), std::string::npos);
  EXPECT_EQ(LightMgr::snTriggers, 0);
  EXPECT_EQ(LightMgr::snBroadPhaseObjects, 0);
}

// Uses no fixture, so no manager exists here; this relies on earlier tests having destroyed
// theirs.
TEST(LightMgrAbsent, EveryStaticDoesNothingBeforeCreate) {
  Light l = MakeLight({0, 0, 0}, 1);
  const V_t at{0, 0, 0};
  LightMgr::Update(kFrame);
  LightMgr::AddLight(&l);
  LightMgr::RemoveLight(&l);
  EXPECT_EQ(LightMgr::NewLightState(0, &at, 1, nullptr), nullptr);
  EXPECT_EQ(LightMgr::snTriggers, 0);
}

}  // namespace

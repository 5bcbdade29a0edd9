// The bounce: the ballistic arc from the entity's start to its landing point,
// the landing message, and starting and stopping jumps by message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "components/BounceComponent.h"
#include "entity/ArchetypeMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace bounce_component_test {

namespace {

// Lets an entity jump along a ballistic arc and checks where it is after a number of frames and
// how many landing messages the probe received. SetUp gives the archetype its start, stop and
// landing messages; a test sets the arc, and the active word if the jump is to begin at reset, and
// then makes the container. The landing point is an offset from where the jump starts.
constexpr float kFrame = 1.0f / 60.0f;

const char* kBounceXml = R"(<archetypes name="bounces">
  <archetype name="hopper">
    <component name="b" type="bounce"/>
    <component name="p" type="messageprobe"/>
  </archetype>
</archetypes>)";

class BounceComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kBounceXml);
    Poke(4, RigId("hop"));
    Poke(8, RigId("halt"));
    Poke(12, RigId("landed"));
  }
  void TearDown() override { ComponentRig_Down(); }

  static void Poke(u32 offset, u32 value) { Archetype_PokeWord("hopper", 0, offset, value); }
  static void PokeF(u32 offset, float value) { Archetype_PokeFloat("hopper", 0, offset, value); }
  // Landing offset and peak height.
  static void Arc(V_t landing, float peak) {
    PokeF(16, landing.x);
    PokeF(20, landing.y);
    PokeF(24, landing.z);
    PokeF(28, peak);
  }
  static BounceComponent* Bounce(ComponentContainer* c) { return ComponentOfType<BounceComponent>(c); }
  static int Landings() { return RigMessages_Count(RigId("landed")); }
  // Returns a copy, so a position kept by a test does not change as the entity moves on.
  static V_t Pos(ComponentContainer* c) { return *c->GetCompPos(); }
};

TEST_F(BounceComponentTest, APeakOf4Point9LandsTenUnitsAwayAfterTwoSecondsAndSaysSoOnce) {
  Arc({10, 0, 0}, 4.9f);
  Poke(0, 1);
  ComponentContainer* c = ComponentRig_Make("hopper", 0);
  ASSERT_NE(c, nullptr);
  BounceComponent* b = Bounce(c);
  // With gravity 9.8 the speed is sqrt(2 * 9.8 * 4.9) = 9.8, and up and down again takes 2 * 9.8 /
  // 9.8 = 2 seconds.
  EXPECT_FLOAT_EQ(b->LaunchSpeed(), 9.8f);
  EXPECT_FLOAT_EQ(b->FlightTime(), 2.0f);
  EXPECT_TRUE(c->IsMovable());
  // One second is half the flight: half of the 10 units along x, and the full height.
  ComponentRig_Step(kFrame, 60);
  EXPECT_NEAR(Pos(c).x, 5.0f, 1e-3f);
  EXPECT_NEAR(Pos(c).y, 4.9f, 1e-3f) << "the top of the arc";
  EXPECT_EQ(Landings(), 0);
  // 121 frames in all, one more than the two seconds need, so rounding cannot leave it just short
  // of landing.
  ComponentRig_Step(kFrame, 61);
  EXPECT_NEAR(Pos(c).x, 10.0f, 1e-4f);
  EXPECT_NEAR(Pos(c).y, 0.0f, 1e-4f);
  EXPECT_EQ(Landings(), 1);
  ComponentRig_Step(kFrame, 30);
  EXPECT_EQ(Landings(), 1);
  EXPECT_NEAR(Pos(c).x, 10.0f, 1e-4f) << "it rests where it landed";
  c->Release();
}

TEST_F(BounceComponentTest, TheFlightTimeFollowsTheLandingHeight) {
  struct Case {
    float dy, peak;
    // The lower point takes about 2.42 seconds. At a height of 6 the speed is sqrt(2 * 9.8 * 6) =
    // 10.8, which reaches the top after 1.11 seconds.
    float minTime, maxTime;
  } cases[] = {
      {-5.0f, 4.9f, 2.01f, 10.0f},  // a lower landing point flies longer than the symmetric arc
      {0.0f, 4.9f, 1.999f, 2.001f},
      {6.0f, 4.9f, 1.0f, 1.2f},  // above the peak: the arc tops out at the landing point
      {0.0f, 0.0f, 0.0f, 0.0f},  // no flight at all
  };
  for (const Case& k : cases) {
    Arc({3, k.dy, 0}, k.peak);
    Poke(0, 1);
    ComponentContainer* c = ComponentRig_Make("hopper", 0);
    ASSERT_NE(c, nullptr);
    const float t = Bounce(c)->FlightTime();
    EXPECT_GE(t, k.minTime) << k.dy;
    EXPECT_LE(t, k.maxTime) << k.dy;
    // Clears the landing of the case before, so that each case counts its own.
    ComponentRig_Messages().clear();
    // Rounded up to whole frames plus two, so a flight time of 0 still gets two frames in which to
    // land.
    ComponentRig_Step(kFrame, int(std::ceil(t * 60.0f)) + 2);
    EXPECT_NEAR(Pos(c).x, 3.0f, 1e-3f) << k.dy;
    EXPECT_NEAR(Pos(c).y, k.dy, 1e-3f) << k.dy;
    EXPECT_EQ(Landings(), 1) << k.dy;
    c->Release();
  }
}

TEST_F(BounceComponentTest, StopFreezesItInTheAirAndOnlyAStopLetsAStartJumpAgain) {
  Arc({10, 0, 0}, 4.9f);
  ComponentContainer* c = ComponentRig_Make("hopper", 0);
  ASSERT_NE(c, nullptr);
  // The active word was not set here, so the jump waits for its message.
  ComponentRig_Step(kFrame, 10);
  EXPECT_EQ(Pos(c).y, 0.0f) << "idle at reset";
  c->SendMsg(int(RigId("hop")), 0);
  ComponentRig_Step(kFrame, 30);
  c->SendMsg(int(RigId("halt")), 0);
  const V_t held = Pos(c);
  // After half a second the height is 9.8 * 0.5 - 4.9 * 0.25 = 3.675.
  EXPECT_GT(held.y, 3.0f);
  ComponentRig_Step(kFrame, 30);
  EXPECT_EQ(Pos(c).x, held.x);
  EXPECT_EQ(Pos(c).y, held.y);

  // From where it stopped, a new jump; a start while jumping changes nothing.
  c->SendMsg(int(RigId("hop")), 0);
  ComponentRig_Step(kFrame, 121);
  // The landing offset counts from the place where it was stopped, not from the first start.
  EXPECT_NEAR(Pos(c).x, held.x + 10.0f, 1e-3f);
  EXPECT_NEAR(Pos(c).y, held.y, 1e-3f);
  c->SendMsg(int(RigId("hop")), 0);
  ComponentRig_Step(kFrame, 30);
  // Landing does not end the jump state, so a start after it is ignored until a stop arrives.
  EXPECT_NEAR(Pos(c).x, held.x + 10.0f, 1e-3f) << "still jumping: the start does nothing";
  c->SendMsg(int(RigId("halt")), 0);
  c->SendMsg(int(RigId("hop")), 0);
  ComponentRig_Step(kFrame, 30);
  // Half a second of the new jump adds 2.5 to x.
  EXPECT_GT(Pos(c).x, held.x + 12.0f);
  // The first jump was stopped in the air and the last is still flying, so the second alone has
  // landed.
  EXPECT_EQ(Landings(), 1);
  c->Release();
}

}  // namespace

}  // namespace bounce_component_test

// The trail: sampling into the ring, the ribbon drawn from the fixed points,
// its fade after a stop and along its length, additive blending, clearing by
// teleport, the script class, what it saves, and rings too small to draw.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "components/TrailComponent.h"
#include "script/VM.h"
#include "tests/components/ComponentTestRig.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"

namespace trail_component_test {

namespace {

// The arguments must be string literals, because the pieces are joined by literal concatenation.
// The extra argument goes in as further parameter elements inside the component.
#define TRAIL(name, samples, subdivisions, extra)                                               \
  "<archetype name=\"" name                                                                     \
  "\"><component name=\"t\" type=\"trail\">"                                                    \
  "<crc32 name=\"startmessage\" value=\"on\"/><crc32 name=\"stopmessage\" value=\"off\"/>"      \
  "<int name=\"samplerate\" value=\"3\"/><int name=\"samplenumber\" value=\"" samples           \
  "\"/>"                                                                                        \
  "<int name=\"subdivisions\" value=\"" subdivisions                                            \
  "\"/><float name=\"widthstart\" value=\"1\"/>"                                                \
  "<float name=\"widthend\" value=\"0.5\"/><color name=\"color\" value=\"200 100 50 0\"/>"      \
  "<float name=\"decaytime\" value=\"0.5\"/><float name=\"startfadeout\" value=\"0.5\"/>" extra \
  "</component>"                                                                                \
  "</archetype>"

// "none", "two" and "flat" lack the samples or subdivisions for a ribbon, and "huge" asks for more
// samples than the ring can hold. "glow" is the additive variant of "sword".
const char* kXml = "<archetypes name=\"trails\">" TRAIL("sword", "10", "4", "")
    TRAIL("glow", "10", "4", "<float name=\"alphatestref\" value=\"1\"/>") TRAIL("none", "0", "4", "")
        TRAIL("two", "2", "4", "") TRAIL("huge", "300", "4", "") TRAIL("flat", "10", "0", "") "</archetypes>";

const int kOn = int(RigId("on")), kOff = int(RigId("off"));
// At this step twenty frames make one second, and the decay time of 0.5 lasts ten frames.
constexpr float kDt = 0.05f;

class TrailTest : public ComponentTypeTest {
 protected:
  TrailTest() : ComponentTypeTest(kXml) {}
  // The script class is destroyed first, while the rig that the base class takes down is still up.
  void TearDown() override {
    TrailComponent::DestroyTarnikClass();
    ComponentTypeTest::TearDown();
  }
  TrailComponent* Make(const char* archetype, int id = 1) {
    OutputCapture quiet;
    return Of<TrailComponent>(ComponentRig_Make(archetype, id));
  }
  // Frames moving the container one unit along z each.
  static void Move(TrailComponent* t, int frames) {
    ComponentContainer* c = t->GetContainer();
    for (int i = 0; i < frames; ++i) {
      // The position is changed before the step, so the update in that frame sees it. As z grows
      // by one each frame, a point's z tells how recent it is.
      c->local.m[14] += 1.0f;
      ComponentRig_Step(kDt);
    }
  }
  static std::vector<TrailVertex> Vertices(const TrailComponent* t) {
    std::vector<TrailVertex> out;
    // The callback captures nothing and reaches the vector through the user pointer.
    t->Ribbon([](const TrailVertex& v, void* user) { static_cast<std::vector<TrailVertex>*>(user)->push_back(v); },
              &out);
    return out;
  }
};

TEST_F(TrailTest, SamplesAtItsRateIntoARingAndDrawsFromTheNewestFixedPoint) {
  TrailComponent* t = Make("sword");
  ASSERT_NE(t, nullptr);
  Move(t, 3);
  EXPECT_EQ(t->Count(), 0);  // off
  t->GetContainer()->SendMsg(kOn, 0);
  // Eighteen frames give nine samples and twenty give ten, so a point is fixed on every second
  // frame.
  Move(t, 18);
  EXPECT_EQ(t->Count(), 9);
  Move(t, 2);
  EXPECT_EQ(t->Count(), 10);  // one second
  // The tenth sample filled the last slot and the head wrapped to 0. The next one overwrites slot
  // 0 and moves the head to 1, while the count stays at ten.
  EXPECT_EQ(t->Head(), 0);
  const float oldest = t->Points()[0].position.z;
  Move(t, 1);
  EXPECT_EQ(t->Count(), 10);
  EXPECT_EQ(t->Head(), 1);
  EXPECT_GT(t->Points()[0].position.z, oldest);  // overwritten

  // The head record follows the container; the ribbon starts at the last fixed point.
  Move(t, 1);
  // With the head at 1, slot 0 holds the newest fixed point, and slot 1 is the record still moving
  // with the container.
  const TrailPoint& fixed = t->Points()[0];
  EXPECT_GT(t->Points()[1].position.z, fixed.position.z);
  const std::vector<TrailVertex> v = Vertices(t);
  ASSERT_GE(v.size(), 2u);
  EXPECT_NEAR(v[0].position.z, fixed.position.z, 1e-5f);
  // Vertices come in pairs, one for each side of the ribbon. The container stays at x 0 and the
  // start width is 1, so the first pair lies at -1 and 1. The texture coordinate s switches
  // between 1 and 0 from one pair to the next.
  EXPECT_NEAR(v[0].position.x, -1.0f, 1e-5f);  // position - side x start width
  EXPECT_NEAR(v[1].position.x, 1.0f, 1e-5f);
  EXPECT_EQ(v[0].s, 1.0f);
  EXPECT_EQ(v[2].s, 0.0f);
}

TEST_F(TrailTest, StopFadesLinearlyThenClears) {
  TrailComponent* t = Make("sword");
  ASSERT_NE(t, nullptr);
  t->GetContainer()->SendMsg(kOn, 0);
  Move(t, 10);
  t->GetContainer()->SendMsg(kOff, 0);
  EXPECT_EQ(t->State(), TRAIL_FADING);
  // Five frames are 0.25 s, half the decay time, so alpha is down to 0.5. Five more end the fade,
  // which empties the ring and puts alpha back to 1 for the next start.
  Move(t, 5);
  EXPECT_NEAR(t->Alpha(), 0.5f, 1e-4f);
  Move(t, 5);
  EXPECT_EQ(t->State(), TRAIL_OFF);
  EXPECT_EQ(t->Count(), 0);
  EXPECT_EQ(t->Alpha(), 1.0f);
}

// An endless decay (an infinite time) never ends, and holds the trail at the
// alpha it stopped at.
TEST_F(TrailTest, AnEndlessDecayHoldsTheTrailAsItStopped) {
  // The value is written into the archetype, so it has to be in place before Make creates the
  // component from it.
  Archetype_PokeFloat("sword", 0, 52, std::numeric_limits<float>::infinity());
  TrailComponent* t = Make("sword");
  ASSERT_NE(t, nullptr);
  t->GetContainer()->SendMsg(kOn, 0);
  Move(t, 10);
  t->GetContainer()->SendMsg(kOff, 0);
  EXPECT_EQ(t->State(), TRAIL_FADING);
  // A hundred frames are five seconds, ten times the decay time in the archetype.
  Move(t, 100);
  EXPECT_EQ(t->State(), TRAIL_FADING);
  // Ten frames before the stop cannot have filled the ring, since eighteen give nine points. A
  // fading trail therefore goes on taking samples.
  EXPECT_EQ(t->Count(), 10);
  EXPECT_EQ(t->Alpha(), 1.0f);
}

TEST_F(TrailTest, AlphaFadesAlongTheLengthAndAdditiveDarkensInstead) {
  struct Case {
    float fraction, want;
  };
  // Alpha holds at 0.8 up to and including the fade start at 0.5. Halfway through the rest it is
  // 0.55, above the 0.4 of a straight line, and it reaches 0 at the end.
  for (const Case& c : {Case{0.25f, 0.8f}, Case{0.5f, 0.8f}, Case{0.75f, 0.55f}, Case{1.0f, 0.0f}})
    EXPECT_NEAR(TrailComponent::FadeAlpha(0.8f, c.fraction, 0.5f), c.want, 1e-5f) << c.fraction;

  TrailComponent* glow = Make("glow");
  ASSERT_NE(glow, nullptr);
  glow->GetContainer()->SendMsg(kOn, 0);
  Move(glow, 12);
  glow->GetContainer()->SendMsg(int(TRAIL_MSG_HELD), 0);
  for (const TrailVertex& v : Vertices(glow)) {
    // Alpha stays at 1 in additive blending, so the fade has to be carried by the colour itself.
    EXPECT_EQ(v.rgba[3], 1.0f);
    EXPECT_LE(v.rgba[0], 200.0f / 255 * 0.95f + 1e-5f);
  }
  const std::vector<TrailVertex> v = Vertices(glow);
  ASSERT_FALSE(v.empty());
  // Red and green, each divided by its base value, give the same factor. The darkening scales both
  // alike and so keeps their proportion.
  EXPECT_NEAR(v.back().rgba[0] / (200.0f / 255), v.back().rgba[1] / (100.0f / 255), 1e-4f);
  EXPECT_LT(v.back().rgba[0], v.front().rgba[0]);
}

TEST_F(TrailTest, BeamAndResetClearTheTrail) {
  TrailComponent* t = Make("sword");
  ASSERT_NE(t, nullptr);
  t->GetContainer()->SendMsg(kOn, 0);
  Move(t, 10);
  ASSERT_FALSE(Vertices(t).empty());
  Mtx_t far;
  Mtx_Identity(&far);
  far.m[12] = 500.0f;
  // Points kept across the jump would stretch a ribbon from the old place to the new one, about
  // 500 units long.
  t->GetContainer()->Beam(&far);
  EXPECT_EQ(t->Count(), 0);
  EXPECT_TRUE(Vertices(t).empty());
}

TEST_F(TrailTest, RingsThatCannotHoldARibbonDrawNothing) {
  for (const char* name : {"none", "two", "flat"}) {
    TrailComponent* t = Make(name);
    ASSERT_NE(t, nullptr) << name;
    t->GetContainer()->SendMsg(kOn, 0);
    Move(t, 30);
    EXPECT_TRUE(Vertices(t).empty()) << name;
    // Render reports 1 as soon as two records exist, even when no vertex comes out. Its result
    // depends on the count and not on the ribbon.
    EXPECT_EQ(t->Render(0), t->Count() >= 2 ? 1 : 0) << name;
  }
  TrailComponent* huge = Make("huge", 2);
  ASSERT_NE(huge, nullptr);
  huge->GetContainer()->SendMsg(kOn, 0);
  // At one sample in two frames this takes about 300, enough to fill the ring and wrap. The
  // requested 300 is held to 255, and the head must stay below that.
  Move(huge, 600);
  EXPECT_EQ(huge->Count(), 255);
  EXPECT_LT(huge->Head(), 255);
}

TEST_F(TrailTest, ScriptMethodsSetColourAndWidth) {
  TrailComponent* t = Make("sword");
  ASSERT_NE(t, nullptr);
  VM::VMObject* table = t->GetTarnikTable();
  ASSERT_NE(table, nullptr);
  // A method called from outside a script needs its table passed as the first argument, the one a
  // colon call would supply.
  VM::VarType self;
  VM::SetTable(&self, table);
  auto call = [&](const char* method, std::initializer_list<VM::VarType> args) {
    const VM::VarType* fn = scriptcalls::Method(table, RigId(method));
    ASSERT_NE(fn, nullptr) << method;
    scriptcalls::CallFunction(fn, args);
  };
  using scriptcalls::Num;
  call("setcolor", {self, Num(1.0f), Num(0.5f), Num(0.0f), Num(0.25f)});
  // Red 1.0 is 0xFF in the lowest byte. Green 0.5 gives 127.5, cut down to 0x7F in the next, and
  // blue is 0. The top byte stays 0 because alpha is kept separately, as the next check shows.
  EXPECT_EQ(t->GetCurrentColor(), 0x00007FFFu);
  EXPECT_EQ(t->GetCurrentAlpha(), 0.25f);
  EXPECT_EQ(t->Alpha(), 0.25f);
  call("setwidth", {self, Num(3.0f), Num(2.0f)});
  EXPECT_EQ(t->GetCurrentStartWidth(), 3.0f);
}

TEST_F(TrailTest, SavesItsStateAndRefusesAStateItNeverSaves) {
  TrailComponent* t = Make("sword", 4);
  ASSERT_NE(t, nullptr);
  t->GetContainer()->SendMsg(kOn, 0);
  const std::vector<u8> on = ComponentRig_Save(t->GetContainer());
  // Moves the trail out of the saved state, so that TRAIL_ON after the load can only come from the
  // record.
  t->GetContainer()->SendMsg(kOff, 0);
  ComponentRig_Load(t->GetContainer(), on);
  EXPECT_EQ(t->State(), TRAIL_ON);
  std::vector<u8> bad = on;
  // The last byte of the record is the low byte of the state, and 9 is not a state the trail
  // saves. The load is refused and the trail is still on afterwards.
  bad[bad.size() - 1] = 9;
  {
    OutputCapture quiet;
    ComponentRig_Load(t->GetContainer(), bad);
  }
  EXPECT_EQ(t->State(), TRAIL_ON);
  ComponentRig_Reset(t->GetContainer());
  EXPECT_EQ(t->State(), TRAIL_OFF);
}

}  // namespace

}  // namespace trail_component_test

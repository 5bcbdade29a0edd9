// The throw input fed with recorded remote motion: per-frame sample lists for
// thrown, rejected and quick motions, the grades they give the launcher's
// projectile, and aiming with the overlay cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/ImpulseComponent.h"
#include "core/DebugPrint.h"
#include "core/SysRand.h"
#include "game/types/FireAndForgetComponent.h"
#include "game/types/InputThrowComponent.h"
#include "overlay/Overlay.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "platform/SystemLayer.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/game/RemoteRig.h"

namespace throw_input_test {

// The id under which the projectile is known, both to the rig and to the launcher's XML, where it
// has to be written out in decimal.
constexpr u32 kDart = 0x0DA27011;

// Quick or gesture mode; minforce 1, release
// below a z change of -0.5; grades above 2, 1.5 and 1.2.
#define THROW(mode, cursor, extra)                                                                                  \
  R"(<component name="t" type="inputthrow"><int name="isactivestartup" value="1"/>)"                                \
  R"(<crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>)"                              \
  R"(<crc32 name="firemessage" value="fire"/><crc32 name="samplingmessage" value="sampling"/>)"                     \
  R"(<crc32 name="inputchannel" value="1"/><float name="minspeed" value="10"/>)"                                    \
  R"(<float name="maxspeed" value="20"/><float name="minforce" value="1"/>)"                                        \
  R"(<float name=")" INPUTTHROW_RELEASE_THRESHOLD R"(" value="-0.5"/><int name="iscursor" value=")" cursor R"("/>)" \
  R"(<float name="minvertangle" value="-10"/><float name="maxvertangle" value="30"/>)"                              \
  R"(<float name="minhorizangle" value="-40"/><float name="maxhorizangle" value="40"/>)"                            \
  R"(<int name=")" mode R"(" value="1"/><float name="thresholdpower" value="2"/>)"                                  \
  R"(<float name="thresholdstrong" value="1.5"/><float name="thresholdnormal" value="1.2"/>)"                       \
  R"(<crc32 name="powermessage" value="power"/><crc32 name="strongmessage" value="strong"/>)"                       \
  R"(<crc32 name="normalmessage" value="normal"/><crc32 name="lowmessage" value="low"/>)" extra "</component>"
// The launcher listens for the same "fire" message that the throw component sends, which is the
// link between a throw and the projectile's launch.
#define LAUNCHER                                                                         \
  R"(<component name="l" type="fireandforget"><crc32 name="firemessage" value="fire"/>)" \
  R"(<int name=")" FIREANDFORGET_OBJECT_INSTANCE R"(" value="228749329"/></component>)"

// The extra text comes last inside the component, so "flat" and "nobody" give a property a second
// time there to replace the value THROW has already set. "bare" is "quick" without the launcher.
const char* const kArchetypes =
    "<archetypes name=\"throwers\">"
    "<archetype name=\"quick\">" THROW(INPUTTHROW_QUICK, "0", "") LAUNCHER
    "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"bare\">" THROW(INPUTTHROW_QUICK, "0", "") "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"gesture\">" THROW(INPUTTHROW_GESTURE, "0", "") "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"aimer\">" THROW(INPUTTHROW_GESTURE, "1", "") "</archetype>"
    R"(<archetype name="dart"><component name="i" type="impulse"><float name="force" value="1"/></component>)"
    "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"flat\">" THROW(INPUTTHROW_GESTURE, "1",
        R"(<float name="minhorizangle" value="0"/><float name="maxhorizangle" value="0"/>)"
        R"(<float name="minvertangle" value="0"/><float name="maxvertangle" value="0"/>)") "</archetype>"
    "<archetype name=\"nobody\">" THROW(INPUTTHROW_QUICK, "0", R"(<crc32 name="inputchannel" value="5"/>)")
    "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "</archetypes>";
// Keeps the decimal number in LAUNCHER and the constant from drifting apart. If they did, the
// launcher would ask for an object the rig does not know.
static_assert(kDart == 228749329);

using Samples = std::vector<V_t>;  // one frame's samples, oldest first

// A test writes samples into the simulated remote with Feed, which runs one frame on them, and
// then looks at the component's state and the messages on the rig's record. One Feed is one frame,
// so how samples are split over the lists matters as much as their values.
class ThrowInputTest : public RemoteRig {
 protected:
  void SetUp() override {
    Up(kArchetypes, kDart);
    // A fixed seed makes whatever draws random numbers behave the same in each run.
    SysRand_Seed(1);
  }
  void TearDown() override {
    // The overlay's stores are checked before it is destroyed, while there is still something to
    // look at.
    EXPECT_TRUE(Overlay_Check(Overlay::mpOverlay)) << "the overlay's stores";
    Overlay::Destroy();
    InputThrowComponent::DestroyTarnikClass();
    Down();
  }
  static InputThrowComponent* Of(ComponentContainer* c) {
    return static_cast<InputThrowComponent*>(c->GetComponentByType(int(InputThrowComponent::TYPE_ID)));
  }
  // The default of ~0u counts the message from any container. Passing an id tells the thrower's
  // own messages from those that reached the projectile.
  static int Count(const char* msg, u32 container = ~0u) {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages())
      n += m.msg == RigId(msg) && (container == ~0u || m.container == container);
    return n;
  }
  // One frame with these samples (and buttons pressed); said, when given,
  // gets what the frame printed.
  void Feed(const Samples& samples, u32 pressed = 0, std::string* said = nullptr) {
    // The list must fit the remote's sample array, as nothing here limits its length.
    input_->sampleCount = u16(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) input_->samples[i] = samples[i];
    input_->pressed = pressed;
    OutputCapture quiet;
    ComponentRig_Step(1.0f / 60);
    if (said) *said += quiet.Take();
    // Samples and buttons are taken back after the frame, so a later Tick or Frame does not see
    // the same motion or press again.
    input_->sampleCount = 0;
    input_->pressed = 0;
  }
  void Feed(const std::vector<Samples>& frames) {
    for (const Samples& f : frames) Feed(f);
  }
};

// A remote at rest, then jerked forward to z = peak, released on the next.
std::vector<Samples> QuickThrow(float peak) {
  // With a peak of 2.5 the z values are 0, 0, then 0.5, 2.5, then 1.5. The last change of -1 is
  // below the release threshold of -0.5, so the throw ends there and 2.5 is its strength.
  return {{{0, -1, 0}, {0, -1, 0}}, {{0, -1, 0.5f}, {0, -1, peak}}, {{0, -1, peak - 1.0f}}};
}

TEST_F(ThrowInputTest, TheStrengthGradesTheThrowStrictlyAndSetsTheProjectilesForce) {
  const struct {
    float strength;
    const char* grade;
    float force;  // 10 + fraction x 10
  } cases[] = {{2.5f, "power", 20},  {2.0f, "strong", 17}, {1.6f, "strong", 17},
               {1.5f, "normal", 14}, {1.3f, "normal", 14}, {1.1f, "low", 10}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.strength);
    ComponentContainer* c = ComponentRig_Make("quick", 0x51);
    Tick();
    Frame();
    Tick();
    auto* launcher = static_cast<FireAndForgetComponent*>(c->GetComponentByType(int(FireAndForgetComponent::TYPE_ID)));
    ComponentContainer* dart = launcher->GetObjectInstance();
    ASSERT_NE(dart, nullptr);
    dart->Lock();  // the test's, so that it outlives its launch
    // Only messages of the throw itself should be counted, not those from setting up.
    ComponentRig_Messages().clear();
    Feed(QuickThrow(k.strength));
    EXPECT_EQ(Of(c)->GetStrength(), k.strength) << "the z before the release sample";
    EXPECT_EQ(Count("sampling", 0x51), 1);
    EXPECT_EQ(Count("fire", 0x51), 1);
    EXPECT_EQ(Count(k.grade, 0x51), 1);
    EXPECT_EQ(Count(k.grade, kDart), 1) << "the grade reaches the projectile";
    auto* impulse = static_cast<ImpulseComponent*>(dart->GetComponentByType(int(ImpulseComponent::TYPE_ID)));
    EXPECT_NEAR(impulse->GetForce(), k.force, 1e-5f);
    // Gives back the test's own Lock. Up to here the impulse component can be read although the
    // projectile has been launched.
    dart->Release();
    c->Release();
    Tick(3);
  }
  // No launcher: the fire and grade messages still reach the own container.
  ComponentContainer* bare = ComponentRig_Make("bare", 0x52);
  ComponentRig_Messages().clear();
  Feed(QuickThrow(2.5f));
  EXPECT_EQ(Count("fire", 0x52), 1);
  EXPECT_EQ(Count("power", 0x52), 1);
  bare->Release();
}

// Its notes on a throw's samples and speed are debug lines, which a run
// prints only under --verbose.
TEST_F(ThrowInputTest, ItsNotesOnAThrowAreDebugLines) {
  // The switch is global, so its state is kept and put back at the end for the tests that follow.
  const bool was = DebugPrint_IsOn();
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "verbose" : "not verbose");
    DebugPrint_SetOn(verbose);
    ComponentContainer* c = ComponentRig_Make("bare", 0x53);
    ComponentRig_Messages().clear();
    std::string said;
    for (const Samples& frame : QuickThrow(2.5f)) Feed(frame, 0, &said);
    // Checked in both rounds, so that missing notes mean silence and not a throw that never
    // happened.
    EXPECT_EQ(Count("fire", 0x53), 1);
    for (const char* note : {"*** Start Sampling vert\n", "*** Sampling Done ", "*** spd["})
      EXPECT_EQ(said.find(note) != std::string::npos, verbose) << note << "\n" << said;
    c->Release();
    Tick(3);
  }
  DebugPrint_SetOn(was);
}

TEST_F(ThrowInputTest, AGestureIsThrownAtItsLargestZOrRejectedWhenRaisedBeforeAValley) {
  // Held flat (y -1), jerked forward; the remote dips and comes back up (a
  // valley) and the forward acceleration drops off.
  const std::vector<Samples> thrown = {
      {{0, -1, 0}, {0, -1, 0}},
      {{0.2f, -1.1f, 1.2f}, {0.4f, -1.3f, 1.8f}, {0.1f, -1.5f, 2.2f}},
      {{-0.3f, -1.2f, 2.1f}, {0, -1.0f, 1.0f}},
  };
  // Raised above y = -0.8 while still rising: no valley.
  const std::vector<Samples> rejected = {
      {{0, -1, 0}, {0, -1, 0}},
      {{0, -0.9f, 1.2f}, {0, -0.5f, 1.8f}},
      {{0, -0.4f, 1.9f}},
  };
  ComponentContainer* c = ComponentRig_Make("gesture", 0x61);
  ComponentRig_Messages().clear();
  // The y values fall to -1.5 and come back to -1.2, which is the valley. The z values peak at
  // 2.2, and the step to 2.1 is too small to end the throw, but the one from 2.1 to 1.0 goes below
  // -0.5.
  Feed(thrown);
  EXPECT_EQ(Count("fire", 0x61), 1);
  EXPECT_EQ(Count("power", 0x61), 1);
  EXPECT_EQ(Of(c)->GetStrength(), 2.2f);
  // Compared without its sign, so the test fixes how far the throw strays (0.021) but not to which
  // side.
  EXPECT_NEAR(std::fabs(Of(c)->GetDeviation()), 0.03f * 0.7f, 1e-6f);
  EXPECT_NE(Of(c)->GetFlags() & INPUTTHROW_BLOCKED, 0u);

  // Blocked after the throw: a new jerk starts nothing until the remote has
  // decelerated once.
  ComponentRig_Messages().clear();
  // A jerk strong enough to begin a motion, and still rising at its end, so there is no
  // deceleration yet that could lift the block.
  Feed(Samples{{0, -1, 1.5f}, {0, -1, 1.6f}});
  EXPECT_EQ(Count("sampling"), 0);
  // The drop in z from 1.6 to 0 is the deceleration that lifts the block.
  Feed(Samples{{0, -1, 0}});
  EXPECT_EQ(Of(c)->GetFlags() & INPUTTHROW_BLOCKED, 0u);
  Feed(rejected);
  // The motion did start sampling, so the missing "fire" comes from the rejection and not from a
  // block that was still on.
  EXPECT_EQ(Count("sampling"), 1);
  EXPECT_EQ(Count("fire"), 0);
  EXPECT_NE(Of(c)->GetFlags() & INPUTTHROW_BLOCKED, 0u);
  // A rejected motion must end its sampling as well as block, or its samples would run on into the
  // next one.
  EXPECT_EQ(Of(c)->GetFlags() & INPUTTHROW_SAMPLING, 0u);
  c->Release();
}

TEST_F(ThrowInputTest, SamplesTakenWhileStoppedGiveTheFirstMotionItsHistory) {
  ComponentContainer* c = ComponentRig_Make("quick", 0x71);
  c->SendMsg(int(RigId("halt")), 0);
  // Fifty frames of three samples are 150 in all, and the count must stop at the ring's size.
  for (int f = 0; f < 50; ++f) Feed(Samples{{0, -1, 3.0f}, {0, -1, 3.0f}, {0, -1, 3.0f}});
  EXPECT_EQ(Of(c)->GetRingCount(), InputThrowComponent::kRing);
  EXPECT_EQ(Count("sampling"), 0) << "stopped, nothing starts";
  c->SendMsg(int(RigId("go")), 0);
  // The jerk is measured against the last sample taken while stopped.
  Feed(Samples{{0, -1, 3.005f}});
  // Against the last stored z of 3.0 the change is only 0.005. Measured from nothing it would have
  // been 3.005, and a motion would have begun at once.
  EXPECT_EQ(Count("sampling"), 0);
  // Now the change is 0.495, which is enough to start sampling.
  Feed(Samples{{0, -1, 3.5f}});
  EXPECT_EQ(Count("sampling"), 1);
  c->Release();
}

TEST_F(ThrowInputTest, BEntersAimingAndAgainAimsAtTheCursorUnlessItIsNearAnEdge) {
  Overlay::Create(nullptr);
  ComponentContainer* c = ComponentRig_Make("aimer", 0x81);
  InputThrowComponent* t = Of(c);
  // The start aim point: 640 x 40/80, 480 x 10/40 - 70.
  EXPECT_FLOAT_EQ(t->GetAimX(), 320.0f);
  EXPECT_FLOAT_EQ(t->GetAimY(), 50.0f);
  const struct {
    float x, y;
    // The margin is 20 on each side of the 640 by 480 screen, and the edge of the margin does not
    // count: x of 21 and y of 459 aim, while x of 20 and y of 460 do not.
    bool aims;
  } cases[] = {{320, 240, true}, {21, 459, true}, {20, 240, false}, {320, 460, false}, {-1, -1, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << ", " << k.y);
    t->Message(int(RigId("go")));
    // After a refused aim the component is still aiming, and another press would be taken as an
    // attempt to aim. B is therefore pressed only when the mode is off.
    if (!(t->GetFlags() & INPUTTHROW_AIMING)) Feed(Samples{}, INPUT_BTN_B);
    ASSERT_NE(t->GetFlags() & INPUTTHROW_AIMING, 0u);
    Overlay::mpOverlay->maCursor[0].x = k.x;
    Overlay::mpOverlay->maCursor[0].y = k.y;
    Feed(Samples{}, INPUT_BTN_B);
    // A successful aim leaves the aiming mode, and a refused one stays in it for the next try.
    EXPECT_EQ((t->GetFlags() & INPUTTHROW_AIMING) == 0, k.aims);
    if (!k.aims) continue;
    // Aimed at fractions (x / 640, y / 480) of the window: yaw -(-40 + 80 fx).
    const float yaw = -(-40.0f + 80.0f * k.x / ORTHO_W) * 0.017453292f;
    const float pitch = (-10.0f + 40.0f * k.y / ORTHO_H) * 0.017453292f;
    const Mtx_t& m = t->GetAimMatrix();
    EXPECT_NEAR(m.m[8], std::sin(yaw) * std::cos(pitch), 1e-5f);
    EXPECT_NEAR(m.m[9], std::sin(pitch), 1e-5f);
    // The matrix is set on the press, and one more frame passes before the container is compared
    // with it.
    Feed(Samples{});
    EXPECT_EQ(std::memcmp(c->GetCompMtx(), &m, sizeof m), 0) << "the container is held at the aim";
  }
  c->Release();
}

TEST_F(ThrowInputTest, AnAimingWindowOfNoWidthStartsAtItsFirstEnd) {
  ComponentContainer* c = ComponentRig_Make("flat", 0x91);
  InputThrowComponent* t = Of(c);
  // With both ends at 0 the place of an angle within the window would be 0 divided by 0. The
  // expected point is the window's start instead: 0 across, and 0 - 70 down.
  EXPECT_EQ(t->GetAimX(), 0.0f);
  EXPECT_EQ(t->GetAimY(), -70.0f);
  // A single division by the zero width would show up here as a value that is not finite.
  for (float v : t->GetAimMatrix().m) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(t->GetAimMatrix().m[10], 1.0f, 1e-6f);
  c->Release();
}

TEST_F(ThrowInputTest, AChannelOutsideOneToFourHasNoRemoteAndNeverThrows) {
  ComponentContainer* c = ComponentRig_Make("nobody", 0xB1);
  EXPECT_EQ(Of(c)->GetInput(), nullptr);
  // Zero is the player number when there is no remote.
  EXPECT_EQ(Of(c)->GetPlayer(), 0);
  Feed(QuickThrow(2.5f));
  EXPECT_EQ(Count("sampling") + Count("fire"), 0);
  // The rig's remote did deliver samples in these frames, but none may end up in a component that
  // has no remote of its own.
  EXPECT_EQ(Of(c)->GetRingCount(), 0);
  EXPECT_EQ(Of(c)->Render(1), 0) << "nothing to draw before the first sample";
  c->Release();
}

TEST_F(ThrowInputTest, ScriptsKnowItByItsClassName) {
  ComponentContainer* c = ComponentRig_Make("quick", 0xA1);
  InputThrowComponent* t = Of(c);
  EXPECT_TRUE(t->IsTarnikType(int(InputThrowComponent::kClassId)));
  // The id is written out as well, so a change to the constant, which the line above would not
  // notice, fails here.
  EXPECT_TRUE(t->IsTarnikType(0x49FEA157));
  EXPECT_FALSE(t->IsTarnikType(int(InputThrowComponent::TYPE_ID)));
  VM::VMObject* table = t->GetTarnikClass();
  const VM::VarType* f = VM::GetTableVar(table, RigId("setcolor"));
  ASSERT_NE(f, nullptr);
  // The method is found under its short name, while the function behind it carries the class name
  // in front.
  EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(f)), RigId("inputthrow_setcolor"));
  c->Release();
}

}  // namespace throw_input_test

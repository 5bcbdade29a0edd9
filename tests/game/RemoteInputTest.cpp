// The skee-ball, rotation, depth and balance inputs driven by a remote whose
// record the tests fill: the stick and buttons, the pointer and the frame's
// average acceleration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "components/ImpulseComponent.h"
#include "core/Matrix.h"
#include "game/types/FireAndForgetComponent.h"
#include "game/types/RemoteInputComponents.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "script/VM.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/game/RemoteRig.h"

namespace remote_input_test {

// Degrees to radians, pi / 180.
constexpr float kDeg = 0.017453292f;
// The archetype text has to spell this identifier in decimal, as a string literal cannot take the
// constant; the static_assert after the text keeps the two equal.
constexpr u32 kDart = 0x0DA27021;

// Expands to string literals that join with their neighbours in kArchetypes, so each input starts
// active, stops on "halt" and listens to the same channel.
#define SHARED                                                                        \
  R"(<int name="isactivestartup" value="1"/><crc32 name="startmessage" value="go"/>)" \
  R"(<crc32 name="stopmessage" value="halt"/><crc32 name="inputchannel" value="1"/>)"

// The skee archetype's input and its fireandforget component share the message "fire", which is
// how a release reaches the dart. Its messageprobe lets Count see what was sent. Speeds of 10 to
// 20 bound the force that the dart is given.
const char* const kArchetypes =
    "<archetypes name=\"remotes\">"
    "<archetype name=\"skee\"><component name=\"s\" type=\"skeeballinput\">" SHARED
    R"(<crc32 name=")" SKEEBALL_PRESS_MESSAGE R"(" value="press"/>)"
    R"(<crc32 name=")" SKEEBALL_RELEASE_MESSAGE R"(" value="release"/>)"
    R"(<crc32 name=")" SKEEBALL_FREEZE_MESSAGE R"(" value="freeze"/>)"
    R"(<crc32 name=")" SKEEBALL_UNFREEZE_MESSAGE R"(" value="unfreeze"/>)"
    R"(<crc32 name="firemessage" value="fire"/><float name="minspeed" value="10"/>)"
    R"(<float name="maxspeed" value="20"/><float name="minangle" value="-30"/>)"
    R"(<float name="maxangle" value="30"/><float name="maxturnspeed" value="180"/></component>)"
    R"(<component name="l" type="fireandforget"><crc32 name="firemessage" value="fire"/>)"
    R"(<int name=")" FIREANDFORGET_OBJECT_INSTANCE R"(" value="228749345"/></component>)"
    "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"turner\"><component name=\"r\" type=\"inputrotation\">" SHARED
    R"(<float name="minturnangle" value="-20"/><float name="maxturnangle" value="40"/>)"
    R"(<float name="maxturnspeed" value="180"/></component></archetype>)"
    "<archetype name=\"depth\"><component name=\"d\" type=\"inputdepth\">" SHARED
    "</component></archetype>"
    "<archetype name=\"balance\"><component name=\"b\" type=\"inputbalance\">" SHARED
    R"(<int name="usexaxis" value="1"/><float name="axisxmin" value="-10"/><float name="axisxmax" value="10"/>)"
    R"(<int name="usezaxis" value="1"/><float name="axiszmin" value="-5"/><float name="axiszmax" value="5"/>)"
    "</component></archetype>"
    R"(<archetype name="dart"><component name="i" type="impulse"><float name="force" value="1"/></component>)"
    "</archetype>"
    "<archetype name=\"probe\"><component name=\"p\" type=\"messageprobe\"/></archetype>"
    "</archetypes>";
static_assert(kDart == 228749345);

class RemoteInputTest : public RemoteRig {
 protected:
  void SetUp() override {
    Up(kArchetypes, kDart);
    // Count adds up everything recorded since the last clear, so each test starts from an empty
    // list.
    ComponentRig_Messages().clear();
  }
  void TearDown() override {
    InputDepthComponent::DestroyTarnikClass();
    Down();
  }
  // The cast is unchecked and relies on T::TYPE_ID belonging to T.
  template <class T>
  static T* Of(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID)));
  }
  static int Count(const char* msg) {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages()) n += m.msg == RigId(msg);
    return n;
  }
  // Facing yaw degrees about +y, at (x, y, z).
  static Mtx_t Facing(float degrees, float x = 0, float y = 0, float z = 0) {
    // Rows are the axes, with the forward axis in m[8] to m[10] as (sin, 0, cos) and the position
    // in m[12] to m[14]. At 90 degrees forward is therefore +x.
    const float a = degrees * kDeg;
    return {{std::cos(a), 0, -std::sin(a), 0, 0, 1, 0, 0, std::sin(a), 0, std::cos(a), 0, x, y, z, 1}};
  }
  // One frame with these buttons held (and pressed) and this average
  // acceleration.
  void Step(u32 held, u32 pressed = 0, V_t accel = {0, -1, 0}, float dt = 1.0f / 60) {
    // A pressed button also counts as held in that frame, so callers need not name it twice. The
    // default acceleration (0, -1, 0) is that of a remote lying flat and still.
    input_->held = held | pressed;
    input_->pressed = pressed;
    input_->accel[1] = accel;
    ComponentRig_Step(dt);
  }
};

// The window is -20 to 40 degrees around the parent's yaw, so a parent at 90 gives 70 to 130. The
// yaw carries over from case to case, which makes their order matter: the last one expects the 210
// that the case before it reached.
TEST_F(RemoteInputTest, HeldDirectionsStopAtTheWindowAroundTheParentsCurrentDirection) {
  ComponentContainer* parent = ComponentRig_Make("probe", 0x11);
  ComponentContainer* child = ComponentRig_Make("turner", 0x12, parent);
  auto* turn = Of<InputRotationComponent>(child);
  const struct {
    float parentYaw;
    u32 held;
    float yaw;  // degrees, where it stops
  } cases[] = {
      {0, INPUT_DIR_RIGHT, -20},
      {0, INPUT_DIR_LEFT, 40},
      {90, INPUT_DIR_RIGHT, 70},
      {90, INPUT_DIR_LEFT, 130},
      {170, INPUT_DIR_LEFT, 210},
      // Behind: 210 against -170 is 20 the short way round, inside the window.
      {-170, 0, 210},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.parentYaw << " held " << std::hex << k.held);
    parent->local = Facing(k.parentYaw);
    // Two seconds at 180 degrees a second allow 360 degrees of turning, more than any case needs
    // to reach its limit.
    for (int f = 0; f < 120; ++f) Step(k.held);
    EXPECT_NEAR(turn->GetYaw() / kDeg, k.yaw, 1e-3f);
    // The child's matrix holds the absolute direction and not one relative to the parent: with the
    // parent at 90 and the yaw at 70, the forward axis is (sin 70, 0, cos 70).
    const Mtx_t& w = child->local;
    EXPECT_NEAR(w.m[8], std::sin(k.yaw * kDeg), 1e-5f);
    EXPECT_NEAR(w.m[10], std::cos(k.yaw * kDeg), 1e-5f);
    EXPECT_NEAR(w.m[5], 1.0f, 1e-6f);
    EXPECT_NE(child->flags & CONTAINER_MOVABLE, 0u);
  }
  child->Release();
  parent->Release();
}

// The force runs from 10 to 20 in proportion to the peak, reaching the top at 1.75: a peak of
// 0.875 is half of that and gives 15. The later 0.2 does not lower it, 2.5 is capped at 20, and a
// negative swing stays at 10.
TEST_F(RemoteInputTest, TheRollChargesToThePeakOfTheSwingAndFiresOnRelease) {
  const struct {
    std::vector<float> swing;  // average forward acceleration while held
    float force;
  } cases[] = {{{0.5f, 0.875f, 0.2f}, 15.0f}, {{1.0f, 1.75f}, 20.0f}, {{2.5f}, 20.0f}, {{-0.5f}, 10.0f}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.force);
    ComponentContainer* c = ComponentRig_Make("skee", 0x21);
    c->local = Facing(0);
    // The dart comes from the streams, so these frames must run before GetObjectInstance can
    // return it.
    Tick();
    Frame();
    Tick();
    ComponentContainer* dart = Of<FireAndForgetComponent>(c)->GetObjectInstance();
    ASSERT_NE(dart, nullptr);
    // Holds the dart past its firing, so that its force can still be read; the matching Release is
    // below.
    dart->Lock();
    ComponentRig_Messages().clear();
    auto* skee = Of<SkeeBallInputComponent>(c);
    Step(INPUT_DIR_LEFT, INPUT_BTN_A);
    EXPECT_EQ(Count("press"), 1);
    // Read after the press frame, in which left was held as well. Left stays held through the
    // swing, so an aim that was not frozen would move away from this value.
    const float frozen = skee->GetYaw();
    for (float z : k.swing) Step(INPUT_BTN_A | INPUT_DIR_LEFT, 0, {0, -1, z});
    EXPECT_EQ(skee->GetYaw(), frozen) << "the aim froze at the press";
    EXPECT_EQ(Count("fire"), 0);
    // Letting go of the button sends both the release and the fire message within this one frame.
    Step(0);
    EXPECT_EQ(Count("release"), 1);
    EXPECT_EQ(Count("fire"), 1);
    EXPECT_NEAR(Of<ImpulseComponent>(dart)->GetForce(), k.force, 1e-4f);
    EXPECT_EQ(skee->GetFlags() & (SKEEBALL_AIM_FROZEN | SKEEBALL_CHARGING), 0u);
    dart->Release();
    c->Release();
    Tick(3);
  }
}

// The freeze message holds the aim without a button. A press then still starts a charge but sends
// no "press", and unfreezing throws that charge away, so the frame with the button up fires
// nothing.
TEST_F(RemoteInputTest, AFrozenAimTakesNoPressMessageAndUnfreezingDropsTheCharge) {
  ComponentContainer* c = ComponentRig_Make("skee", 0x31);
  auto* skee = Of<SkeeBallInputComponent>(c);
  c->SendMsg(int(RigId("freeze")), 0);
  Step(INPUT_DIR_LEFT);
  EXPECT_EQ(skee->GetYaw(), 0.0f);
  Step(0, INPUT_BTN_B);
  EXPECT_EQ(Count("press"), 0);
  EXPECT_NE(skee->GetFlags() & SKEEBALL_CHARGING, 0u);
  c->SendMsg(int(RigId("unfreeze")), 0);
  Step(0);
  EXPECT_EQ(Count("fire"), 0);
  EXPECT_EQ(skee->GetFlags() & (SKEEBALL_AIM_FROZEN | SKEEBALL_CHARGING), 0u);
  // Stopped mid-charge: nothing fires.
  Step(0, INPUT_BTN_A);
  c->SendMsg(int(RigId("halt")), 0);
  Step(0);
  EXPECT_EQ(Count("fire"), 0);
  EXPECT_EQ(skee->GetFlags() & SKEEBALL_CHARGING, 0u);
  c->Release();
}

// Pointer heights from -1 to 2 map evenly to 13 down to -3 units ahead: 0.5 is halfway and gives
// 13 - 8 = 5. A height of -5 is held at the -1 end. Forward is +x here, so x changes and z stays
// at 3.
TEST_F(RemoteInputTest, ThePointersHeightSetsTheDepthAlongTheForwardAxis) {
  ComponentContainer* c = ComponentRig_Make("depth", 0x41);
  c->local = Facing(90, 1, 2, 3);  // forward is +x
  const struct {
    float pointerY;
    float ahead;
  } cases[] = {{-1.0f, 13.0f}, {-5.0f, 13.0f}, {2.0f, -3.0f}, {0.5f, 5.0f}};
  for (const auto& k : cases) {
    input_->pointerY = k.pointerY;
    Step(0);
    EXPECT_NEAR(c->GetCompMtx()->m[12], 1.0f + k.ahead, 1e-4f) << k.pointerY;
    EXPECT_NEAR(c->GetCompMtx()->m[14], 3.0f, 1e-5f);
  }
  c->Release();
}

// Goes through the script functions, as the three objects can be handed over by their script
// tables. Wrong argument types come first, and each must give its syntax message: a boolean where
// a number belongs, then a number in place of the second object.
TEST_F(RemoteInputTest, CorrectionBlendsTheShiftToTheThirdObjectOverTwentyFrames) {
  const char* source =
      "function enable(obj, n) obj:setcorrectionenabled(n) return 1 end\n"
      "function hand(obj, a, b, c) obj:updateaimcorrection(a, b, c) return 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "depth.ds"), 1);
  ComponentContainer* c = ComponentRig_Make("depth", 0x51);
  ComponentContainer* objects[3] = {ComponentRig_Make("probe", 0x52), ComponentRig_Make("probe", 0x53),
                                    ComponentRig_Make("probe", 0x54)};
  const V_t at[3] = {{0, 0, 0}, {4, 7, 0}, {4, 1, 10}};
  for (int i = 0; i < 3; ++i) objects[i]->local = Facing(0, at[i].x, at[i].y, at[i].z);
  ComponentRig_Step(1.0f / 60);
  // Wraps an object's script table as a value that can be passed as a call argument.
  auto table = [](TarnikObject* o) {
    VM::VarType v;
    VM::SetTable(&v, o->GetTarnikTable());
    return v;
  };
  auto* depth = Of<InputDepthComponent>(c);
  const VM::VarType self = table(depth);
  std::string error;
  scriptcalls::Call(RigId("enable"), {self, scriptcalls::Bool(true)}, &error);
  EXPECT_EQ(error, "Error, syntax is InputDepthComponent:setcorrectionenabled(1)");
  scriptcalls::Call(RigId("hand"), {self, table(objects[0]), scriptcalls::Num(1), table(objects[2])}, &error);
  EXPECT_EQ(error, "Error, syntax is InputDepthComponent:updateaimcorrection(Xa, Ya, Za, Xb, Yb, Zb)");
  scriptcalls::Call(RigId("enable"), {self, scriptcalls::Num(1)}, &error);
  scriptcalls::Call(RigId("hand"), {self, table(objects[0]), table(objects[1]), table(objects[2])}, &error);
  EXPECT_EQ(error, "");
  // The methods' long names depart from the word's.
  for (auto [name, longName] : {std::pair{"updateaimcorrection", "inputdepth_update_aim_correction"},
                                {"setcorrectionenabled", "inputdepth_set_correction_enabled"}}) {
    const VM::VarType* f = VM::GetTableVar(depth->GetTarnikClass(), RigId(name));
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(f)), RigId(longName)) << name;
  }

  c->local = Facing(0, 5, 0, 0);
  // On its own this height would put the container 5 units ahead. While the correction runs, the
  // shift replaces that distance and is not added to it.
  input_->pointerY = 0.5f;
  Step(0);  // the last free frame starts the correction
  EXPECT_NE(depth->GetFlags() & INPUTDEPTH_CORRECTION_RUNNING, 0u);
  // Frame n: shift = (third - first) - 0.05 (20 - n) (third - second) - (second - first), x and z.
  for (int n = 1; n <= 22; ++n) {
    Step(0);
    // In x the terms cancel, 4 - 0 - 4, so it stays at 5. In z frame 1 gives 10 - 9.5 = 0.5, frame
    // 10 gives 5 and frame 20 the full 10; max keeps k at 0 for the two frames after that.
    const float k = 0.05f * float(std::max(20 - n, 0));
    EXPECT_NEAR(c->GetCompMtx()->m[12], 5.0f, 1e-4f) << n;
    EXPECT_NEAR(c->GetCompMtx()->m[14], 10.0f - k * 10.0f, 1e-4f) << n;
  }
  // Enabling again forgets the objects and stops the correction.
  scriptcalls::Call(RigId("enable"), {self, scriptcalls::Num(1)}, &error);
  Step(0);
  EXPECT_EQ(depth->GetFlags() & INPUTDEPTH_CORRECTION_RUNNING, 0u);
  // With the correction stopped the pointer rules again, at ten units for each unit of depth.
  EXPECT_NEAR(c->GetCompMtx()->m[14], 10.0f * depth->GetDepth(), 1e-4f);
  for (ComponentContainer* o : objects) o->Release();
  c->Release();
}

// The target tilt is a fifth of the remote's angle, held within 10 degrees for tiltZ and 5 for
// tiltX. A frame of 0.1 s reaches the target, one of 1/60 s covers half the way. Each step starts
// from the tilt the one before it left, so the order of the table matters.
TEST_F(RemoteInputTest, TheTiltFollowsTheRemoteWithinItsWindow) {
  ComponentContainer* c = ComponentRig_Make("balance", 0x61);
  c->local = Facing(0, 1, 2, 3);
  auto* b = Of<InputBalanceComponent>(c);
  const float s20 = std::sin(20 * kDeg), c20 = std::cos(20 * kDeg);
  const struct {
    const char* what;
    V_t accel;
    float dt;
    float tiltZ, tiltX;  // degrees after the frame
  } steps[] = {
      {"still and flat", {0, -1, 0}, 0.1f, 0, 0},
      {"rolled 20 degrees: a fifth of it", {s20, -c20, 0}, 0.1f, -4, 0},
      {"pitched 20 degrees: a fifth, in its window", {0, -c20, s20}, 0.1f, 0, 4},
      {"free fall keeps the last tilt", {0.1f, 0.1f, 0.3f}, 0.1f, 0, 4},
      {"on its end: no roll to read, the roll stays", {0, 0, 1}, 0.1f, 0, 5},
      {"rolled far: stops at the window", {1, -0.01f, 0}, 0.1f, -10, 0},
      {"flat again, half way in a frame of 1/60", {0, -1, 0}, 1.0f / 60, -5, 0},
  };
  for (const auto& k : steps) {
    Step(0, 0, k.accel, k.dt);
    EXPECT_NEAR(b->GetTiltZ() / kDeg, k.tiltZ, 0.05f) << k.what;
    EXPECT_NEAR(b->GetTiltX() / kDeg, k.tiltX, 0.05f) << k.what;
  }
  Mtx_t rz, rx;
  Mtx_EulerZ(&rz, b->GetTiltZ());
  Mtx_EulerX(&rx, b->GetTiltX());
  const Mtx_t& w = *c->GetCompMtx();
  // Multiplies the 3x3 parts, roll before pitch in row order, with i / 4 as the row and i % 4 as
  // the column; 3 and 7 are skipped as they lie outside the rotation. The container started
  // unrotated, so the product alone is expected, and its position must come through unchanged.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) {
    float e = 0;
    for (int j = 0; j < 3; ++j) e += rz.m[(i / 4) * 4 + j] * rx.m[j * 4 + i % 4];
    EXPECT_NEAR(w.m[i], e, 1e-5f) << i;
  }
  EXPECT_EQ(w.m[12], 1.0f);
  EXPECT_EQ(w.m[13], 2.0f);
  EXPECT_EQ(w.m[14], 3.0f);
  c->Release();
}

}  // namespace remote_input_test

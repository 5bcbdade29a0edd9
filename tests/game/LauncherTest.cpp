// The player's launcher: the remote's input that aims and fires it, with its
// reticle over a physics world of fixed boxes, and the fire-and-forget
// launcher that keeps a streamed projectile ready and lets it go.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/ImpulseComponent.h"
#include "components/PhysicalDynamicComponent.h"
#include "components/PhysicalDynamicShapeComponent.h"
#include "core/Crc32.h"
#include "core/Geometry.h"
#include "data/StreamMgr.h"
#include "game/types/FireAndForgetComponent.h"
#include "game/types/ProjectileInputComponent.h"
#include "game/types/SeekerFumeEmitterComponent.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "render/Elmvar.h"
#include "render/GL.h"
#include "render/GLContext.h"
#include "render/RenderMgr.h"
#include "script/VM.h"
#include "sdk/gx/GX.h"
#include "sdk/physics/hkpShape.h"
#include "sdk/sc/SC.h"
#include "tests/components/PlacedRig.h"
#include "tests/fixtures/DrawnCalls.h"
#include "tests/fixtures/FixedBox.h"
#include "tests/fixtures/GLContext.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"

namespace launcher_test {

constexpr float kStep = 1.0f / 60;
constexpr float kDeg = 0.017453292f;
constexpr u32 kDart = 0x0DA27001;   // a projectile with no body, pushed with force 10
constexpr u32 kShell = 0x0DA27002;  // one with a streamed body and a seeker fume emitter
constexpr u32 kDud = 0x0DA27003;    // an instance whose archetype does not exist
constexpr u32 kStill = 0x0DA27004;  // a projectile at no speed
constexpr u32 kBall = 0x0DA27005;   // a ball of radius 0.25 under gravity, pushed with force 12
constexpr u32 kShot = 0x0DA27006;   // the range's shot: radius 0.15, pushed with force 30
constexpr u32 kShellShape = 0x5E11;

#define INPUT(name, active, extra)                                                                              \
  R"(<component name=")" name R"(" type="projectileinput"><int name="isactivestartup" value=")" active R"("/>)" \
  R"(<crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>)"                          \
  R"(<crc32 name="firemessage" value="fire"/><crc32 name="inputchannel" value="1"/>)"                           \
  R"(<float name="minvertangle" value="-10"/><float name="maxvertangle" value="30"/>)"                          \
  R"(<float name="minhorizangle" value="-40"/><float name="maxhorizangle" value="40"/>)"                        \
  R"(<float name="minrefiretime" value="0.3"/><color name="color" value="255 128 0 200"/>)" extra "</component>"
#define LAUNCHER(instance)                                                               \
  R"(<component name="l" type="fireandforget"><crc32 name="firemessage" value="fire"/>)" \
  R"(<int name=")" FIREANDFORGET_OBJECT_INSTANCE R"(" value=")" instance R"("/>)"        \
  R"(<crc32 name="startmessage" value="launch"/></component>)"
#define IMPULSE(force)                                                                                  \
  R"(<component name="i" type="impulse"><crc32 name="shapetavjxmm" value="launch"/>)"                   \
  R"(<bool name="islocalspace" value="true"/>)"                                                         \
  R"(<float name="force" value=")" force R"("/><markmtx name="direction" pos="0 0 0" quat="0 0 0 1"/>)" \
  "</component>"

const char* const kArchetypes =
    "<archetypes name=\"launchers\">"
    "<archetype name=\"gun\">" INPUT("aim", "1", "") "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"twin\">" INPUT("left", "0", "") INPUT("right", "0", "") "</archetype>"
    "<archetype name=\"cannon\">" INPUT("aim", "1", "") LAUNCHER("228749313") "</archetype>"
    "<archetype name=\"stiller\">" INPUT("aim", "1", "") LAUNCHER("228749316") "</archetype>"
    "<archetype name=\"baller\">" INPUT("aim", "1", "") LAUNCHER("228749317") "</archetype>"
    "<archetype name=\"mortar\">" LAUNCHER("228749314") "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"misfire\">" LAUNCHER("228749315") "</archetype>"
    "<archetype name=\"dart\">" IMPULSE("10") "<component name=\"p\" type=\"messageprobe\"/></archetype>"
    "<archetype name=\"still\">" IMPULSE("0") "</archetype>"
    "<archetype name=\"shell\">"
    R"(<component name="d" type="physicaldynamic"><bool name="isactive" value="true"/>)"
    R"(<int name="shapedynvtef" value="24081"/><float name="mass" value="1"/></component>)" IMPULSE("12")
    R"(<component name="s" type="seekerfumeemitter"/><component name="p" type="messageprobe"/>)"
    "</archetype>"
    "<archetype name=\"ball\">"
    R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)"
    R"(<float name="radius" value="0.25"/><float name="mass" value="1"/><float name="gravityfactor" value="1"/>)"
    "</component>" IMPULSE("12") "</archetype>"
    "<archetype name=\"probe\"><component name=\"p\" type=\"messageprobe\"/></archetype>"
    // The range's launcher and its shot, as the sample disc's archetyp.at
    // has them.
    "<archetype name=\"range_launcher\">"
    R"(<component name="aim" type="projectileinput"><int name="isactivestartup" value="1"/>)"
    R"(<crc32 name="firemessage" value="fire"/><crc32 name="inputchannel" value="1"/>)"
    R"(<float name="minvertangle" value="-5"/><float name="maxvertangle" value="17.5"/>)"
    R"(<float name="minhorizangle" value="-90"/><float name="maxhorizangle" value="62.25"/>)"
    R"(<float name="minrefiretime" value="0.5"/></component>)" LAUNCHER("228749318") "</archetype>"
    "<archetype name=\"range_shot\">"
    R"(<component name="b" type="physicaldynamicshape"><bool name="isactive" value="true"/>)"
    R"(<crc32 name="collisionlayer" value="layer_projectile"/>)"
    R"(<float name="radius" value="0.15"/><float name="mass" value="1"/><float name="gravityfactor" value="1"/>)"
    "</component>" IMPULSE("30") "</archetype>"
    "</archetypes>";

static_assert(kDart == 228749313 && kShell == 228749314 && kDud == 228749315 && kStill == 228749316 &&
              kBall == 228749317 && kShot == 228749318);

class LauncherTest : public PlacedRig {
 protected:
  void SetUp() override {
    PlacedRig::SetUp();
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kArchetypes);
    }
    for (u32 id : {kDart, kShell, kStill, kBall, kShot}) {
      const char* archetype = id == kDart    ? "dart"
                              : id == kShell ? "shell"
                              : id == kStill ? "still"
                              : id == kBall  ? "ball"
                                             : "range_shot";
      Place({id, archetype, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    }
    Place({kDud, "nothing", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    Shape(kShellShape, 0.25f);
    StartStreams();
    hkVector4 g;
    g.set(0.0f, -10.0f, 0.0f);
    HavokPhysics::GetWorld()->setGravity(g);
    ControllerMgr::CreateInstance();
    ASSERT_NE(ControllerMgr::mpInstance, nullptr);
    ControllerMgr::mpInstance->AssignPlayerToChannel(1, 0);
    input_ = ControllerMgr::mpInstance->playerInput[0];
    ASSERT_NE(input_, nullptr);
    ComponentRig_Messages().clear();
  }
  void TearDown() override {
    SC_SetSettings(SCSettings());
    ProjectileInputComponent::DestroyTarnikClass();
    ComponentRig_Down();
    ControllerMgr::DestroyInstance();
    PlacedRig::TearDown();
  }

  template <class T>
  static T* Of(ComponentContainer* c) {
    return c ? static_cast<T*>(c->GetComponentByType(int(T::TYPE_ID))) : nullptr;
  }
  static ComponentContainer* Make(const char* archetype, float x = 0, float y = 0, float z = 0) {
    ComponentContainer* c = ComponentRig_Make(archetype, 0);
    if (c) c->local = At(x, y, z);
    return c;
  }
  static int Count(u32 msg, u32 container = ~0u) {
    int n = 0;
    for (const RigMessage& m : ComponentRig_Messages())
      n += m.msg == msg && (container == ~0u || m.container == container);
    return n;
  }
  static V_t Forward(const ComponentContainer* c) {
    const Mtx_t& w = *c->GetCompMtx();
    return {w.m[8], w.m[9], w.m[10]};
  }
  // One frame with the buttons and the pointer as given.
  void Press(bool pressed, bool held, float dt = kStep) {
    input_->pressed = pressed ? u32(INPUT_BTN_A) : 0u;
    input_->held = held || pressed ? u32(INPUT_BTN_A) : 0u;
    ComponentRig_Step(dt);
  }
  void Point(float x, float y) {
    input_->pointerX = x;
    input_->pointerY = y;
  }

  // The mortar's launcher once its first shell is prepared.
  FireAndForgetComponent* Prepared(ComponentContainer* mortar) {
    Tick();
    Frame();
    Tick();
    return Of<FireAndForgetComponent>(mortar);
  }

  Input* input_ = nullptr;
};

// ---- Firing ------------------------------------------------------------------------

TEST_F(LauncherTest, TapsFireAtOnceOrWhenTheCoolDownEndsAndHoldingFiresEveryNinetyPercentMore) {
  struct Case {
    const char* what;
    std::vector<int> presses;  // frames with a press
    int heldUntil;             // held through this frame (-1: only while pressed)
    std::vector<int> fires;    // frames that fire; -1 stands for "when the timer runs out"
  };
  const Case cases[] = {
      {"a tap fires at once", {0}, -1, {0}},
      {"a press in the cool-down fires as it ends, released by then", {0, 5}, -1, {0, -1}},
      {"held from rest: at once, then every 33 frames", {0}, 119, {0, 33, 66, 99}},
      {"held a little only fires once", {0}, 10, {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* gun = Make("gun");
    ComponentRig_Messages().clear();
    std::vector<int> fired;
    std::vector<float> timer;
    for (int f = 0; f < 120; ++f) {
      const bool pressed = std::find(k.presses.begin(), k.presses.end(), f) != k.presses.end();
      const int before = Count(RigId("fire"));
      Press(pressed, f <= k.heldUntil);
      if (Count(RigId("fire")) > before) fired.push_back(f);
      timer.push_back(Of<ProjectileInputComponent>(gun)->GetRefireTimer());
    }
    ASSERT_EQ(fired.size(), k.fires.size());
    for (size_t i = 0; i < fired.size(); ++i) {
      if (k.fires[i] >= 0) {
        EXPECT_EQ(fired[i], k.fires[i]);
        continue;
      }
      // The frame before still counted down; this one reached 0 or below.
      ASSERT_GT(fired[i], 0);
      EXPECT_GT(timer[size_t(fired[i] - 1)], 0.0f);
      EXPECT_NEAR(float(fired[i] - fired[i - 1]) * kStep, 0.3f, kStep);
    }
    gun->Release();
  }
}

TEST_F(LauncherTest, TheFireMessageStaysWithTheOwnContainerAndAStoppedInputFiresNothing) {
  ComponentContainer* gun = ComponentRig_Make("gun", 0x61);
  ComponentContainer* child = ComponentRig_Make("probe", 0x62, gun);
  ASSERT_NE(child, nullptr);
  Press(true, true);
  EXPECT_EQ(Count(RigId("fire"), 0x61), 1);
  EXPECT_EQ(Count(RigId("fire"), 0x62), 0) << "sent without recursion";

  gun->SendMsg(int(RigId("halt")), 0);
  EXPECT_EQ(Of<ProjectileInputComponent>(gun)->GetFlags() & PROJECTILEINPUT_ACTIVE, 0u);
  for (int f = 0; f < 60; ++f) Press(f % 2 == 0, true);
  EXPECT_EQ(Count(RigId("fire"), 0x61), 1);
  // Stopped, the cool-down stood still: a press now waits for its end.
  gun->SendMsg(int(RigId("go")), 0);
  Press(true, true);
  EXPECT_EQ(Count(RigId("fire"), 0x61), 1);
  for (int f = 0; f < 20; ++f) Press(false, false);
  EXPECT_EQ(Count(RigId("fire"), 0x61), 2);
  child->Release();
  gun->Release();
}

// ---- Aiming ------------------------------------------------------------------------

TEST_F(LauncherTest, ThePointerIsClampedToItsWindowAndTheSensorBarPicksTheVerticalOne) {
  // The aim after one step long enough to reach the target, from a container
  // facing +z: yaw = -(-40 + h 80) degrees, pitch = -10 + (1 - v) 40.
  auto aimed = [&](float x, float y, bool above) {
    SCSettings sc;
    sc.sensorBar = above ? 1 : 0;
    SC_SetSettings(sc);
    ComponentContainer* gun = Make("gun", 1, 2, 3);
    Point(x, y);
    Press(false, false, 0.2f);
    const Mtx_t m = *gun->GetCompMtx();
    gun->Release();
    return m;
  };
  auto expected = [](float h, float v) {
    const float yaw = -(-40.0f + h * 80.0f) * kDeg, pitch = (-10.0f + (1.0f - v) * 40.0f) * kDeg;
    return V_t{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  };

  const Mtx_t beyond = aimed(3.0f, 0.5f, false), end = aimed(2.5f, 0.5f, false);
  EXPECT_EQ(std::memcmp(&beyond, &end, sizeof beyond), 0) << "x 3.0 aims as 2.5";
  const V_t right = expected(1.0f, 0.5f);
  EXPECT_NEAR(end.m[8], right.x, 1e-5f);
  EXPECT_NEAR(end.m[9], right.y, 1e-5f);
  EXPECT_NEAR(end.m[10], right.z, 1e-5f);
  EXPECT_NEAR(end.m[12], 1.0f, 1e-6f) << "kept at the container's place";
  EXPECT_NEAR(end.m[13], 2.0f, 1e-6f);
  EXPECT_NEAR(end.m[14], 3.0f, 1e-6f);

  struct Case {
    bool above;
    float y;
    float v;  // the vertical fraction it reads as
  } cases[] = {
      {true, -3.0f, 0.0f},        {true, -0.5f, 0.5f},  {true, 1.0f, 1.0f},   {true, 1.5f, 1.0f},
      {true, -1.5f, 1.0f / 6.0f}, {false, -3.0f, 0.0f}, {false, -1.5f, 0.0f}, {false, 0.5f, 0.5f},
      {false, 1.0f, 2.0f / 3.0f}, {false, 2.5f, 1.0f},
  };
  for (const Case& k : cases) {
    const Mtx_t m = aimed(0.0f, k.y, k.above);
    const V_t f = expected(0.5f, k.v);
    EXPECT_NEAR(m.m[9], f.y, 1e-5f) << (k.above ? "above, y " : "below, y ") << k.y;
    EXPECT_NEAR(m.m[10], f.z, 1e-5f) << (k.above ? "above, y " : "below, y ") << k.y;
  }
}

TEST_F(LauncherTest, ShortStepsEaseTowardThePointerAndLongOnesJumpToIt) {
  const struct {
    float dt;
    float reached;  // of the way from the rest aim to the pointer
  } cases[] = {{1.0f / 60, 8.0f / 60}, {0.1f, 0.8f}, {0.2f, 1.0f}, {0.5f, 1.0f}};
  for (const auto& k : cases) {
    ComponentContainer* gun = Make("gun");
    Point(2.5f, 0.5f);
    Press(false, false, k.dt);
    const V_t f = Forward(gun);
    // The horizontal fraction starts at 0 (yaw 40 degrees).
    const float h = (40.0f - std::atan2(f.x, f.z) / kDeg) / 80.0f;
    EXPECT_NEAR(h, k.reached, 1e-4f) << "dt " << k.dt;
    gun->Release();
  }
}

TEST_F(LauncherTest, OfTwoInputsOnOneContainerOnlyAnActiveOrForcedOneTurnsIt) {
  const Mtx_t turned = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 4, 0, 0, 1}};  // facing +x
  Point(2.5f, 0.5f);

  ComponentContainer* twin = ComponentRig_Make("twin", 0);
  twin->local = turned;
  Press(false, false, 0.2f);
  EXPECT_EQ(std::memcmp(twin->GetCompMtx(), &turned, sizeof turned), 0) << "both inactive: the container's own";

  Component* inputs[2] = {};
  ASSERT_EQ(twin->GetAllComponentsByType(int(ProjectileInputComponent::TYPE_ID), inputs, 2), 2);
  auto* first = static_cast<ProjectileInputComponent*>(inputs[0]);
  auto* second = static_cast<ProjectileInputComponent*>(inputs[1]);
  for (ProjectileInputComponent* active : {first, second}) {
    SCOPED_TRACE(active == first ? "first active" : "second active");
    ProjectileInputComponent* idle = active == first ? second : first;
    active->Message(int(RigId("go")));
    idle->Message(int(RigId("halt")));
    Press(false, false, 0.2f);
    EXPECT_EQ(std::memcmp(&twin->GetCompMtx()->m[8], &active->GetAimMatrix().m[8], 3 * sizeof(float)), 0);
    EXPECT_NEAR(twin->GetCompMtx()->m[12], 4.0f, 1e-6f);
  }
  ComponentRig_Step(kStep);
  twin->Release();

  // A single one keeps its last aim while stopped.
  ComponentContainer* gun = Make("gun");
  Press(false, false, 0.2f);
  const V_t aimed = Forward(gun);
  gun->SendMsg(int(RigId("halt")), 0);
  Point(-2.5f, 2.0f);
  Press(false, false, 0.2f);
  const V_t kept = Forward(gun);
  EXPECT_EQ(std::memcmp(&kept, &aimed, sizeof kept), 0);
  gun->Release();
}

TEST_F(LauncherTest, AForcedInactiveInputTurnsItsContainerToo) {
  const char* source = "function force(obj, n) obj:setforcemtxupdate(n) return 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "force.ds"), 1);
  ComponentContainer* twin = ComponentRig_Make("twin", 0);
  Component* inputs[2] = {};
  ASSERT_EQ(twin->GetAllComponentsByType(int(ProjectileInputComponent::TYPE_ID), inputs, 2), 2);
  auto* forced = static_cast<ProjectileInputComponent*>(inputs[1]);
  std::string error;
  VM::VarType self;
  VM::SetTable(&self, forced->GetTarnikTable());
  scriptcalls::Call(RigId("force"), {self, scriptcalls::Num(1)}, &error);
  EXPECT_NE(forced->GetFlags() & PROJECTILEINPUT_FORCE_MTX_UPDATE, 0u);
  Point(2.5f, 0.5f);
  Press(false, false, 0.2f);
  // Inactive, it reads no pointer: its aim is the identity at the place.
  EXPECT_NEAR(Forward(twin).z, 1.0f, 1e-6f);
  twin->local.m[8] = 1.0f, twin->local.m[10] = 0.0f;  // the container turned
  Press(false, false, 0.2f);
  EXPECT_NEAR(Forward(twin).z, 1.0f, 1e-6f) << "the forced aim holds";
  scriptcalls::Call(RigId("force"), {self, scriptcalls::Num(0)}, &error);
  Press(false, false, 0.2f);
  EXPECT_NEAR(Forward(twin).x, 1.0f, 1e-6f) << "released, the container's own again";
  twin->Release();
}

// ---- Launch speed and reticle --------------------------------------------------------

TEST_F(LauncherTest, TheLaunchSpeedIsThePreparedProjectilesForceOnceThereIsOne) {
  ComponentContainer* cannon = Make("cannon");
  auto* aim = Of<ProjectileInputComponent>(cannon);
  auto* launcher = Of<FireAndForgetComponent>(cannon);
  Tick();
  EXPECT_EQ(aim->GetLaunchSpeed(), -1.0f) << "the instance is still streaming";
  Frame();
  Tick();
  ASSERT_NE(launcher->GetObjectInstance(), nullptr);
  EXPECT_EQ(aim->GetLaunchSpeed(), -1.0f) << "the input updated before the launcher prepared it";
  Tick();
  EXPECT_EQ(aim->GetLaunchSpeed(), 10.0f);
  EXPECT_EQ(aim->GetGravity(), 10.0f);
  cannon->Release();
}

constexpr float kLandsAt = -6.2533f;

class ReticleTest : public LauncherTest {
 protected:
  // A wall across z = 11.1 from x = -50 to 50; guns at x = 0 (clear line
  // back), 10 (a box far from the reticle on the line back), 20 (one close to
  // it) and 100 (nothing to meet), all aiming level along +z. A shot leaves at
  // speed 10 under gravity 10 and flies as the physics moves it, a sixtieth of
  // a second at a time, each step's fall added to its speed before it moves:
  // n steps take it n / 6 m on and n (n + 1) / 720 m down. It meets the wall
  // six tenths of the way from its 66th step to its 67th, at y = -6.2533 (the
  // smooth arc, -x^2 / 20, would be at -6.16).
  void SetUp() override {
    LauncherTest::SetUp();
    // High above: no line from a landing point to the view's eye is cut.
    Elmvar_CamEye = {0, 100, 0};
    FixedBox_Add({0, -6, 11.6f}, {50, 10, 0.5f});
    FixedBox_Add({10, -2.9f, 5}, {0.5f, 0.5f, 0.5f});
    FixedBox_Add({20, -5.971f, 10.6f}, {0.5f, 0.05f, 0.05f});
    for (float x : {0.0f, 10.0f, 20.0f, 100.0f}) guns_.push_back(Make("cannon", x));
    Point(0.0f, 1.25f);  // level: the vertical fraction 0.75
    Tick();
    Frame();
    Tick(2);
    ComponentRig_Step(0.2f);  // long enough to turn all the way
  }
  void TearDown() override {
    for (ComponentContainer* g : guns_) g->Release();
    LauncherTest::TearDown();
  }
  ProjectileInputComponent* Aim(int i) const { return Of<ProjectileInputComponent>(guns_[size_t(i)]); }

  std::vector<ComponentContainer*> guns_;
};

TEST_F(ReticleTest, ItLandsWhereTheArcMeetsTheCursorLayerAndHidesBehindABodyOnTheWayBack) {
  const struct {
    const char* what;
    bool landed;
    bool hidden;
  } cases[] = {
      {"a clear line back", true, false},
      {"a body far from the reticle cuts the line back", true, true},
      {"a body within 0.75 of the reticle does not hide it", true, false},
      {"nothing within nine segments", false, false},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].what);
    ProjectileInputComponent* aim = Aim(i);
    ASSERT_EQ(aim->GetLaunchSpeed(), 10.0f);
    EXPECT_NEAR(Forward(guns_[size_t(i)]).z, 1.0f, 1e-5f);
    EXPECT_EQ((aim->GetFlags() & PROJECTILEINPUT_LANDED) != 0, cases[i].landed);
    EXPECT_EQ((aim->GetFlags() & PROJECTILEINPUT_HIDDEN) != 0, cases[i].hidden);
    if (!cases[i].landed) continue;
    EXPECT_NEAR(aim->GetReticle().x, 10.0f * float(i), 1e-4f);
    EXPECT_NEAR(aim->GetReticle().y, kLandsAt, 1e-2f);
    EXPECT_NEAR(aim->GetReticle().z, 11.1f, 1e-2f);
  }
  // Moved clear of the wall, the landing point goes.
  guns_[0]->local = At(0, 0, 20);
  Tick();
  EXPECT_EQ(Aim(0)->GetFlags() & PROJECTILEINPUT_LANDED, 0u);
}

// The view's eye may stand off the launcher's line (a camera beside the
// range): a body between the landing point and the eye hides the reticle
// as one on the line back to the launcher does, and one that is not there
// lets it show.
TEST_F(ReticleTest, ABodyBetweenTheLandingPointAndTheViewsEyeHidesItToo) {
  // Across the line from the first gun's landing point (0, -6.25, 11.1) to
  // an eye at (-10, -6.3, 0), clear of its arc and of its line back.
  FixedBox_Add({-5, -6.3f, 5.5f}, {0.5f, 0.5f, 0.5f});
  const struct {
    const char* what;
    V_t eye;
    bool hidden;
  } cases[] = {
      {"the box cuts the line to the eye", {-10, -6.3f, 0}, true},
      {"an eye the box does not cover", {10, -6.3f, 0}, false},
      {"an eye above", {0, 100, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Elmvar_CamEye = c.eye;
    Tick();
    ASSERT_NE(Aim(0)->GetFlags() & PROJECTILEINPUT_LANDED, 0u);
    EXPECT_NEAR(Aim(0)->GetReticle().y, kLandsAt, 1e-2f);
    EXPECT_EQ((Aim(0)->GetFlags() & PROJECTILEINPUT_HIDDEN) != 0, c.hidden);
  }
}

TEST_F(ReticleTest, NoLandingPointStraightUpOrAtNoSpeed) {
  // Straight up the arc has no width: its k = g / (2 F^2 cos^2) is infinite.
  ComponentContainer* up = Make("cannon", 0, 0, 5);
  up->local = {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 5, 1}};
  ComponentContainer* still = Make("stiller");
  Tick();
  Frame();
  Tick(2);
  ComponentRig_Step(0.2f);
  EXPECT_EQ(Of<ProjectileInputComponent>(still)->GetLaunchSpeed(), 0.0f);
  for (ComponentContainer* c : {up, still}) {
    auto* aim = Of<ProjectileInputComponent>(c);
    EXPECT_EQ(aim->GetFlags() & PROJECTILEINPUT_LANDED, 0u);
    const V_t r = aim->GetReticle();
    EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
    c->Release();
  }
}

// A board 6 m ahead of a launcher of balls (radius 0.25, 12 m/s, gravity 10)
// and a wall 2 m behind it; the pointer sweeps the aim across the board's top
// edge, then across its side edge. Wherever the reticle stands on the board,
// the ball fired from there touches it, first there; wherever it stands on
// the wall, the ball passes the board. The sweep crosses the band where the
// ball's path passes within its radius of the edge: the reticle stands on the
// edge there, as the ball clips it.
TEST_F(LauncherTest, TheReticleStandsWhereTheFiredBallFirstTouches) {
  struct Touch : hkpCollisionListener {
    const hkpRigidBody* ball = nullptr;
    bool touched = false;
    hkVector4 at{};
    void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
      const hkpWorldObject* a = e.m_bodyA.getRootCollidable()->getOwner();
      const hkpWorldObject* b = e.m_bodyB.getRootCollidable()->getOwner();
      if (touched || (a != ball && b != ball)) return;
      touched = true;
      at = e.m_position;
    }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
    void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}
  } touch;
  Elmvar_CamEye = {0, 100, 0};
  hkpRigidBody* board = FixedBox_Add({0, -1.5f, 6}, {0.5f, 0.5f, 0.1f});
  FixedBox_Add({0, -5, 8.5f}, {20, 20, 0.5f});
  board->addCollisionListener(&touch);
  ComponentContainer* gun = Make("baller");
  auto* aim = Of<ProjectileInputComponent>(gun);
  auto* launcher = Of<FireAndForgetComponent>(gun);
  Tick();
  Frame();
  Tick(3);
  ASSERT_EQ(aim->GetShotRadius(), 0.25f) << "read from the prepared ball's body";

  // Pointer y 1.25 aims level, less aims higher; pointer x 0 aims straight
  // on, less turns toward +x.
  struct Sweep {
    const char* what;
    float x0, y0, dx, dy;
    bool (*onEdge)(const V_t& r);  // the reticle on the edge, or past the face's
  };
  const Sweep sweeps[] = {
      {"over the top edge", 0.0f, 1.25f, 0.0f, -0.015f, [](const V_t& r) { return r.y > -1.001f; }},
      {"past the side edge", -0.19f, 1.43f, -0.0125f, 0.0f, [](const V_t& r) { return r.x > 0.499f; }},
  };
  for (const Sweep& sweep : sweeps) {
    int onFace = 0, onEdge = 0, past = 0;
    for (int i = 0; i < 32; ++i) {
      const float x = sweep.x0 + sweep.dx * float(i), y = sweep.y0 + sweep.dy * float(i);
      SCOPED_TRACE(testing::Message() << sweep.what << ", pointer " << x << ", " << y);
      Point(x, y);
      ComponentRig_Step(0.2f);  // turned all the way
      ComponentContainer* shot = launcher->GetObjectInstance();
      ASSERT_NE(shot, nullptr);
      ASSERT_NE(aim->GetFlags() & PROJECTILEINPUT_LANDED, 0u);
      const V_t r = aim->GetReticle();
      const bool onBoard = r.z < 7.0f;
      shot->Lock();  // the launcher lets it go as it fires
      touch.ball = Of<PhysicalDynamicShapeComponent>(shot)->GetRigidBody();
      touch.touched = false;
      // Frames as the game's: the physics' step, then the components'.
      input_->pressed = input_->held = INPUT_BTN_A;
      Tick();
      ASSERT_EQ(launcher->GetObjectInstance(), nullptr) << "not fired";
      input_->pressed = input_->held = 0;
      Tick(60);
      shot->Release();
      EXPECT_EQ(touch.touched, onBoard) << "the reticle at (" << r.x << ", " << r.y << ", " << r.z << ")";
      // Where it touches: on a face exactly, on an edge as near as the
      // sweeps find the moment the ball meets it.
      if (touch.touched) {
        EXPECT_NEAR(touch.at(0), r.x, 0.1f);
        EXPECT_NEAR(touch.at(1), r.y, 0.1f);
        EXPECT_NEAR(touch.at(2), r.z, 0.1f);
      }
      if (!onBoard)
        ++past;
      else if (sweep.onEdge(r))
        ++onEdge;
      else
        ++onFace;
    }
    EXPECT_GE(onFace, 3) << sweep.what;
    EXPECT_GE(onEdge, 3) << sweep.what;
    EXPECT_GE(past, 3) << sweep.what;
  }
  board->removeCollisionListener(&touch);
  gun->Release();
}

// The sample disc's range: the launcher at (0, 1.5, -10) fires its shot
// (radius 0.15, 30 m/s, gravity 9.8) at the two boards, the disc's own hull
// of a board's corners, at (-3, 1.5, 10) and (3, 1.5, 10), with the wall a
// metre behind them and the floor under them. Over a raster of the host's
// pointer across both boards, a pixel of the 640 by 480 screen apart across
// and four down, the reticle stands on what a ball launched as the shot
// first touches, where it touches, but where the ball's path passes a rim
// within the physics' contact tolerance. The raster crosses the lines where
// the reticle stood on the wall behind a board the shot scored on, where a
// step of the path ended within a millimetre of the board, and holds the
// four points of them a player found.
TEST_F(LauncherTest, OverTheRangesBoardsTheReticleStandsOnWhatTheShotFirstTouches) {
  hkVector4 gravity;
  gravity.set(0.0f, -9.8f, 0.0f);
  HavokPhysics::GetWorld()->setGravity(gravity);
  const std::string hull = ReadSourceFile("disc/cities/range/target.shape");
  ASSERT_FALSE(hull.empty());
  struct Surface {
    const char* name;
    hkpRigidBody* body;
    bool (*holds)(const V_t& r);  // a point on its face, the reticle's
  };
  std::vector<Surface> surfaces;
  for (float x : {-3.0f, 3.0f}) {
    hkpShape* face = HavokPhysics::CreateShapeFromStream(hull.data(), hull.size(), nullptr, nullptr);
    ASSERT_NE(face, nullptr);
    const V_t at = {x, 1.5f, 10.0f};
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(face, &at, nullptr, 1, hkpMotion::MOTION_FIXED, 1.0f, 0.5f, 0.0f,
                                                       0.0f, 0.0f, nullptr, nullptr);
    face->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    if (x < 0)
      surfaces.push_back({"the red board", body, [](const V_t& r) {
                            return std::fabs(r.x + 3) < 0.65f && std::fabs(r.y - 1.5f) < 0.65f && r.z < 10.5f;
                          }});
    else
      surfaces.push_back({"the yellow board", body, [](const V_t& r) {
                            return std::fabs(r.x - 3) < 0.65f && std::fabs(r.y - 1.5f) < 0.65f && r.z < 10.5f;
                          }});
  }
  surfaces.push_back(
      {"the wall", FixedBox_Add({0, 3, 11.5f}, {40, 20, 0.5f}), [](const V_t& r) { return r.z > 10.99f; }});
  surfaces.push_back(
      {"the floor", FixedBox_Add({0, -0.5f, 0}, {40, 0.5f, 40}), [](const V_t& r) { return r.y < 0.01f; }});
  struct FirstTouch : hkpCollisionListener {
    const hkpRigidBody* ball = nullptr;
    const hkpWorldObject* on = nullptr;
    V_t at = {0, 0, 0};
    void contactPointAddedCallback(hkpContactPointAddedEvent& e) override {
      const hkpWorldObject* a = e.m_bodyA.getRootCollidable()->getOwner();
      const hkpWorldObject* b = e.m_bodyB.getRootCollidable()->getOwner();
      if (on || (a != ball && b != ball)) return;
      on = a == ball ? b : a;
      at = {e.m_position(0), e.m_position(1), e.m_position(2)};
    }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) override {}
    void contactPointRemovedCallback(hkpContactPointRemovedEvent&) override {}
  } touch;
  // The bodies outlive the test's body, the listener does not.
  struct Listening {
    const std::vector<Surface>& surfaces;
    hkpCollisionListener* listener;
    ~Listening() {
      for (const Surface& s : surfaces) s.body->removeCollisionListener(listener);
    }
  } listening{surfaces, &touch};
  for (const Surface& s : surfaces) s.body->addCollisionListener(&touch);
  Elmvar_CamEye = {-13.5f, 3.5f, -1.5f};  // the range's camera
  ComponentContainer* gun = Make("range_launcher", 0, 1.5f, -10);
  auto* aim = Of<ProjectileInputComponent>(gun);
  Tick();
  Frame();
  Tick(3);
  ASSERT_EQ(aim->GetShotRadius(), 0.15f);
  ASSERT_EQ(aim->GetLaunchSpeed(), 30.0f);
  ASSERT_NEAR(aim->GetGravity(), 9.8f, 1e-5f);

  // A ball launched as the launcher launches its shot: what it first
  // touches, or null.
  auto shoot = [&](const V_t& from, const V_t& forward) {
    auto* ball = new hkpSphereShape(0.15f);
    hkpRigidBodyCinfo info;
    info.m_shape = ball;
    info.m_collisionFilterInfo = HavokPhysics::Crc32ToCollisionLayer(Ostvale::Crc32("layer_projectile").GetValue());
    info.m_position.set(from.x, from.y, from.z);
    info.m_linearVelocity.set(forward.x * 30.0f, forward.y * 30.0f, forward.z * 30.0f);
    info.m_motionType = hkpMotion::MOTION_SPHERE_INERTIA;
    info.m_qualityType = HK_COLLIDABLE_QUALITY_BULLET;
    info.m_mass = 1.0f;
    auto* body = new hkpRigidBody(info);
    ball->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    touch.ball = body;
    touch.on = nullptr;
    for (int i = 0; i < 90 && !touch.on; ++i) HavokPhysics::Update(1.0f / 60);
    HavokPhysics::GetWorld()->removeEntity(body);
    body->removeReference();
    return touch.on;
  };
  // How far the ball's path, stepped as the physics steps it, passes
  // outside the nearer board (the box of its corners, rounded by the hull's
  // 0.02), less the ball's radius: below 0 it runs into the board.
  auto clearance = [](const V_t& from, const V_t& forward) {
    auto outside = [](const V_t& p) {
      const float boardX = p.x < 0 ? -3.0f : 3.0f;
      const float dx = std::max(std::fabs(p.x - boardX) - 0.6f, 0.0f);
      const float dy = std::max(std::fabs(p.y - 1.5f) - 0.6f, 0.0f);
      const float dz = std::max(std::fabs(p.z - 10.0f) - 0.1f, 0.0f);
      return std::sqrt(dx * dx + dy * dy + dz * dz) - 0.02f - 0.15f;
    };
    float least = 1e9f;
    V_t p = from, v = {forward.x * 30.0f, forward.y * 30.0f, forward.z * 30.0f};
    for (int i = 0; i < 60 && p.z < 11.0f; ++i) {
      v.y -= 9.8f / 60;
      const V_t q = {p.x + v.x / 60, p.y + v.y / 60, p.z + v.z / 60};
      auto along = [&](float t) {
        return outside({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t});
      };
      // The distance to a box is convex along a line: its least by thirds.
      float lo = 0, hi = 1;
      for (int k = 0; k < 60; ++k) {
        const float a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (along(a) < along(b))
          hi = b;
        else
          lo = a;
      }
      least = std::min(least, along(lo));
      p = q;
    }
    return least;
  };
  auto name = [&](const hkpWorldObject* o) -> std::string {
    for (const Surface& s : surfaces)
      if (s.body == o) return s.name;
    return o ? "something else" : "nothing";
  };

  // The boards span about 42 pixels across and 130 down (x 355 to 397 and
  // 535 to 577, y 288 to 417); the raster reaches a few past each edge. The
  // four points a player found the reticle on the wall at come first.
  std::vector<std::pair<int, int>> raster = {{392, 358}, {380, 408}, {380, 414}, {395, 360}};
  for (int left : {350, 530})
    for (int y = 282; y <= 424; y += 4)
      for (int x = left; x <= left + 52; ++x) raster.push_back({x, y});
  int onBoards = 0, rim = 0;
  for (const auto& [x, y] : raster) {
    Point(float(x) / 320 - 1, float(y) / 240 - 1);  // the host's pointer, as a timeline gives it
    ComponentRig_Step(0.2f);                        // turned all the way
    ASSERT_NE(aim->GetFlags() & PROJECTILEINPUT_LANDED, 0u);
    const V_t r = aim->GetReticle();
    std::string standsOn = "nothing";
    for (const Surface& s : surfaces)
      if (s.holds(r)) standsOn = s.name;
    onBoards += standsOn.find("board") != std::string::npos;
    const Mtx_t& m = *gun->GetCompMtx();
    const V_t from = {m.m[12], m.m[13], m.m[14]};
    const std::string touched = name(shoot(from, Forward(gun)));
    if (touched == standsOn && std::hypot(touch.at.x - r.x, touch.at.y - r.y, touch.at.z - r.z) < 0.1f) continue;
    // Where the ball passes within the physics' contact tolerance (2 cm) of
    // a board's rim, the shot's contacts decide on their own.
    const float clear = clearance(from, Forward(gun));
    if (std::fabs(clear) < 0.02f) {
      ++rim;
      continue;
    }
    ADD_FAILURE() << "pointer " << x << " " << y << ": the reticle stands on " << standsOn << " at (" << r.x << ", "
                  << r.y << ", " << r.z << "); the shot first touches " << touched << " at (" << touch.at.x << ", "
                  << touch.at.y << ", " << touch.at.z << "); its path clears the board by " << clear << " m";
  }
  EXPECT_GT(onBoards, int(raster.size()) / 2);
  EXPECT_LT(rim, 20) << "the rims of " << raster.size() << " points";
  gun->Release();
}

class ReticleDrawTest : public ReticleTest {
 protected:
  void SetUp() override {
    ReticleTest::SetUp();
    GLContext_CreateNoPixelsForTests();
    _glVertexArray_Reset();
    RenderMgr_New();
    const char* source =
        "function show(obj, on) obj:setreticleenabled(on) return 1 end\n"
        "function tint(obj, r, g, b, a) obj:setreticlecolor(r, g, b, a) return 1 end\n"
        "function refire(obj, t) obj:setrefiretime(t) return 1 end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "reticle.ds"), 1);
  }
  void TearDown() override {
    GX_SetCallLog(FALSE);
    RenderMgr_Delete();
    GLContext_DestroyForTests();
    Elmvar_ScreenFrustum = Frustum{};
    ReticleTest::TearDown();
  }
  static VM::VarType Self(ProjectileInputComponent* c) {
    VM::VarType v;
    VM::SetTable(&v, c->GetTarnikTable());
    return v;
  }
  // The script error of the call, or "".
  static std::string Call(const char* function, std::initializer_list<VM::VarType> args) {
    std::string error;
    scriptcalls::Call(RigId(function), args, &error);
    return error;
  }
  // The depth test the strip was drawn with, the state primed the other way.
  static bool DrawnWithDepthTest(ProjectileInputComponent* aim, Drawn* out) {
    const bool hidden = (aim->GetFlags() & PROJECTILEINPUT_HIDDEN) != 0;
    if (hidden)
      glDisable(GL_DEPTH_TEST);
    else
      glEnable(GL_DEPTH_TEST);
    glState_Commit();
    *out = DrawnCalls_Capture([&] { aim->Render(0); });
    for (const GXCallLogEntry& c : out->calls) {
      if (std::strcmp(c.name, "GXBegin") == 0) break;
      if (std::strcmp(c.name, "GXSetZMode") == 0) return c.args[0] != 0;
    }
    return !hidden;  // unchanged: drawn with the primed state
  }
};

TEST_F(ReticleDrawTest, OnlyAnActiveEnabledLandedReticleIsDrawnAsAQuadAtTheLandingPoint) {
  ProjectileInputComponent* aim = Aim(0);
  EXPECT_EQ(DrawnCalls_Capture([&] { EXPECT_EQ(aim->Render(0), 0); }).strips.size(), 0u) << "not enabled";
  EXPECT_EQ(Call("show", {Self(aim), scriptcalls::Num(1)}),
            "Error, syntax is ProjectileInputComponent:setreticleenabled(true)");
  EXPECT_EQ(aim->GetFlags() & PROJECTILEINPUT_RETICLE_ENABLED, 0u);
  EXPECT_EQ(Call("show", {Self(aim), scriptcalls::Bool(true)}), "");

  // Colours beyond 0 to 1 saturate; without four numbers nothing changes.
  EXPECT_EQ(Call("tint", {Self(aim), scriptcalls::Num(2.0f), scriptcalls::Num(-1.0f), scriptcalls::Num(0.5f),
                          scriptcalls::Num(1.0f)}),
            "");
  const u8 tinted[4] = {255, 0, 127, 255};
  EXPECT_EQ(std::memcmp(aim->GetReticleColour(), tinted, 4), 0);
  Call("tint",
       {Self(aim), scriptcalls::Num(0.0f), scriptcalls::Num(0.0f), scriptcalls::Bool(true), scriptcalls::Num(0.0f)});
  EXPECT_EQ(std::memcmp(aim->GetReticleColour(), tinted, 4), 0);

  glAlphaFunc(GX_GREATER, 0.4f);
  Drawn d;
  EXPECT_FALSE(DrawnWithDepthTest(aim, &d)) << "in sight of the launcher it shows through walls";
  ASSERT_EQ(d.strips.size(), 1u);
  const DrawnStrip& s = d.strips[0];
  ASSERT_EQ(s.primitive, u32(GL_TRIANGLE_STRIP));
  ASSERT_EQ(s.v.size(), 4u);
  const V_t r = aim->GetReticle();
  const float corners[4][4] = {
      {0.55f, -0.55f, 0, 1}, {-0.55f, -0.55f, 0, 0}, {0.55f, 0.55f, 1, 1}, {-0.55f, 0.55f, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(s.v[size_t(i)].x, r.x, 1e-5f);
    EXPECT_NEAR(s.v[size_t(i)].y, r.y + corners[i][0], 1e-5f);
    EXPECT_NEAR(s.v[size_t(i)].z, r.z + corners[i][1], 1e-5f);
    EXPECT_EQ(s.v[size_t(i)].s, corners[i][2]);
    EXPECT_EQ(s.v[size_t(i)].t, corners[i][3]);
    EXPECT_EQ(s.v[size_t(i)].colour.r, 255);
    EXPECT_EQ(s.v[size_t(i)].colour.g, 0);
    EXPECT_EQ(s.v[size_t(i)].colour.b, 127);
  }
  float ref = 0.0f;
  glGetFloatv(GL_ALPHA_TEST_REF, &ref);
  EXPECT_NEAR(ref, 0.4f, 1.0f / 255) << "the alpha reference is restored";
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST) || glIsEnabled(GL_BLEND) || glIsEnabled(GL_TEXTURE_2D) ||
               glIsEnabled(GL_POLYGON_OFFSET_FILL));

  // Hidden from the launcher, walls hide it.
  ProjectileInputComponent* behind = Aim(1);
  Call("show", {Self(behind), scriptcalls::Bool(true)});
  EXPECT_TRUE(DrawnWithDepthTest(behind, &d));
  EXPECT_EQ(d.strips.size(), 1u);

  // No landing point, or stopped: nothing.
  ProjectileInputComponent* open = Aim(3);
  Call("show", {Self(open), scriptcalls::Bool(true)});
  EXPECT_EQ(DrawnCalls_Capture([&] { EXPECT_EQ(open->Render(0), 0); }).strips.size(), 0u);
  guns_[0]->SendMsg(int(RigId("halt")), 0);
  EXPECT_EQ(DrawnCalls_Capture([&] { EXPECT_EQ(aim->Render(0), 0); }).strips.size(), 0u);
}

TEST_F(ReticleDrawTest, LaterPassesQueueItInBinNineOnlyWhenItsSphereIsOnScreen) {
  ProjectileInputComponent* aim = Aim(0);
  Call("show", {Self(aim), scriptcalls::Bool(true)});
  auto queued = [] { return RenderMgr_pSingleton->bins[9] ? RenderMgr_pSingleton->bins[9]->count : 0; };
  // A camera at z = 60 looking down -z; 100 deep.
  Mtx_t camera;
  Mtx_Identity(&camera);
  camera.m[14] = 60.0f;
  Frustum_Init(&Elmvar_ScreenFrustum, &camera, 100, 100, 100);
  EXPECT_EQ(aim->Render(1), 1);
  EXPECT_EQ(queued(), 1);
  // Turned away: the launcher and its 20-unit sphere are behind the camera.
  camera.m[14] = -50.0f;
  Frustum_Init(&Elmvar_ScreenFrustum, &camera, 100, 100, 100);
  EXPECT_EQ(aim->Render(1), 0);
  EXPECT_EQ(queued(), 1);
  // Straddling the edge of the view still counts.
  camera.m[14] = -10.0f;
  Frustum_Init(&Elmvar_ScreenFrustum, &camera, 100, 100, 100);
  EXPECT_EQ(aim->Render(2), 1);
  EXPECT_EQ(queued(), 2);
}

TEST_F(ReticleDrawTest, SetrefiretimeTakesANumberOnly) {
  ProjectileInputComponent* aim = Aim(0);
  EXPECT_EQ(aim->GetRefireTime(), 0.3f);
  EXPECT_EQ(Call("refire", {Self(aim), scriptcalls::Num(1.5f)}), "");
  EXPECT_EQ(aim->GetRefireTime(), 1.5f);
  EXPECT_EQ(Call("refire", {Self(aim), scriptcalls::Bool(true)}),
            "Error, syntax is ProjectileInputComponent:setrefiretime(0.3)");
  EXPECT_EQ(aim->GetRefireTime(), 1.5f);
  // The class: its methods' long names, one of them not the usual.
  VM::VMObject* table = aim->GetTarnikClass();
  const struct {
    const char* name;
    const char* longName;
  } methods[] = {{"setrefiretime", "projectileinput_setrefiretime"},
                 {"setreticleenabled", "projectileinput_setreticleenabled"},
                 {"setreticlecolor", "projectileinput_setreticlecolor"},
                 {"setforcemtxupdate", "projectileinput_forcetmtxupdate"}};
  for (const auto& m : methods) {
    const VM::VarType* f = VM::GetTableVar(table, RigId(m.name));
    ASSERT_NE(f, nullptr) << m.name;
    EXPECT_EQ(VM::GetFunctionName(VM::GetFunction(f)), RigId(m.longName));
  }
  EXPECT_TRUE(aim->IsTarnikType(int(ProjectileInputComponent::TYPE_ID)));
  EXPECT_TRUE(aim->IsTarnikType(0x49FEA157));
}

// ---- The fire-and-forget launcher ------------------------------------------------------

TEST_F(LauncherTest, ItsInstanceParameterHasAReadableNameThatHashesToItsKey) {
  EXPECT_EQ(Ostvale::Crc32(FIREANDFORGET_OBJECT_INSTANCE).GetValue(), 0x557C4B4Du);
}

TEST_F(LauncherTest, AProjectileIsPreparedLockedAtTheLauncherAndLetGoWithItsMatrixAndStartMessage) {
  ComponentContainer* mortar = Make("mortar", 3, 0, 0);
  auto* launcher = Of<FireAndForgetComponent>(mortar);
  mortar->SendMsg(int(RigId("fire")), 0);  // before any projectile exists
  Tick();
  EXPECT_EQ(launcher->GetObjectInstance(), nullptr) << "its instance streams in";
  Frame();
  Tick();
  ComponentContainer* shell = launcher->GetObjectInstance();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->locks, 1) << "the launcher's lock";
  shell->Lock();  // the test's, so that it outlives its release
  EXPECT_TRUE(shell->IsMovable());
  EXPECT_NEAR(shell->GetCompMtx()->m[12], 3.0f, 1e-6f);
  EXPECT_FALSE(launcher->IsReadyToFire()) << "its body's shape is still streaming";
  EXPECT_EQ(Count(RigId("launch")), 0);
  ComponentContainer* child = ComponentRig_Make("probe", 0x77, shell);

  // Moved, then the body arrives: the waiting shot leaves from the new place.
  const Mtx_t there = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 7, 8, 9, 1}};
  mortar->local = there;
  Frame();
  Tick();
  EXPECT_EQ(launcher->GetObjectInstance(), nullptr);
  EXPECT_EQ(launcher->GetFlags() & (FIREANDFORGET_SHOT_REQUESTED | FIREANDFORGET_PREPARED), 0u);
  EXPECT_EQ(shell->locks, 1) << "only the test's";
  EXPECT_EQ(Count(RigId("launch"), kShell), 1);
  EXPECT_EQ(Count(RigId("launch"), 0x77), 1) << "sent down its hierarchy";
  EXPECT_EQ(std::memcmp(&shell->local, &there, sizeof there), 0);
  EXPECT_EQ(std::memcmp(&shell->world, &there, sizeof there), 0);
  EXPECT_NE(shell->flags & CONTAINER_MOVABLE, 0u);
  auto* body = Of<PhysicalDynamicComponent>(shell)->GetRigidBody();
  ASSERT_NE(body, nullptr);
  EXPECT_NEAR(body->getLinearVelocity()(0), 12.0f, 1e-3f) << "its impulse pushed it along the launcher's +x";

  // The next one on a later update; two requests in one frame give one shot.
  Tick();
  ComponentContainer* next = launcher->GetObjectInstance();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, shell);
  Tick();
  ASSERT_TRUE(launcher->IsReadyToFire());
  mortar->SendMsg(int(RigId("fire")), 0);
  mortar->SendMsg(int(RigId("fire")), 0);
  Tick(3);
  EXPECT_EQ(Count(RigId("launch"), kShell), 2) << "one shot: the second shell's";
  EXPECT_EQ(Count(RigId("launch"), 0x77), 1);
  child->Release();
  shell->Release();
  mortar->Release();
}

TEST_F(LauncherTest, AnOwnerReachesOnlyProjectilesPreparedAfterItAndASeekerEmitterOnlyForAPerson) {
  ComponentContainer* mortar = Make("mortar");
  FireAndForgetComponent* launcher = Prepared(mortar);
  ComponentContainer* first = launcher->GetObjectInstance();
  ASSERT_NE(first, nullptr);
  first->Lock();
  int person = 0, thing = 0;
  launcher->SetOwner(&person, 1);
  EXPECT_NE(launcher->GetFlags() & FIREANDFORGET_OWNER_IS_PERSON, 0u);
  EXPECT_EQ(Of<SeekerFumeEmitterComponent>(first)->GetOwner(), nullptr);

  auto fireAndPrepare = [&] {
    Frame();
    mortar->SendMsg(int(RigId("fire")), 0);
    Tick();
    Frame();
    Tick();
    return launcher->GetObjectInstance();
  };
  ComponentContainer* second = fireAndPrepare();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Of<SeekerFumeEmitterComponent>(first)->GetOwner(), nullptr);
  EXPECT_EQ(Of<SeekerFumeEmitterComponent>(second)->GetOwner(), &person);
  EXPECT_EQ(Of<SeekerFumeEmitterComponent>(second)->IsOwnerPerson(), 1);

  launcher->SetOwner(&thing, 0);
  EXPECT_EQ(launcher->GetFlags() & FIREANDFORGET_OWNER_IS_PERSON, 0u);
  ComponentContainer* third = fireAndPrepare();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(Of<SeekerFumeEmitterComponent>(third)->GetOwner(), nullptr) << "left alone for a thing";
  EXPECT_EQ(launcher->GetOwner(), &thing);
  first->Release();
  mortar->Release();
}

TEST_F(LauncherTest, DestroyingTheLauncherLetsItsProjectileGo) {
  ComponentContainer* mortar = Make("mortar");
  FireAndForgetComponent* launcher = Prepared(mortar);
  ComponentContainer* shell = launcher->GetObjectInstance();
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(shell->locks, 1);
  mortar->Release();
  EXPECT_EQ(shell->locks, 0);
}

TEST_F(LauncherTest, AnInstanceThatMakesNoContainerKeepsOneReferenceWhileItIsRetried) {
  ComponentContainer* misfire = Make("misfire");
  auto* launcher = Of<FireAndForgetComponent>(misfire);
  for (int i = 0; i < 5; ++i) {
    Tick();
    Frame();
  }
  EXPECT_EQ(launcher->GetObjectInstance(), nullptr);
  StreamDataEntry* entry = StreamMgr::FindEntry(kDud, STREAM_TYPE_INSTANCE);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->references, 1) << "the retries took no more";
  misfire->Release();
  entry = StreamMgr::FindEntry(kDud, STREAM_TYPE_INSTANCE);
  EXPECT_TRUE(entry == nullptr || entry->references == 0);
}

}  // namespace launcher_test

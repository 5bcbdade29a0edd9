// Texture scrolling: the wrapped offset written into the shared geometry, the
// script class, finding the mesh again after a stop, and the accelerating
// scroll's phases, done message, saved record and phases of no time.
#include <string>

#include "components/UVScrollComponents.h"
#include "render/Mesh3dData.h"
#include "script/VM.h"
#include "tests/components/MeshRig.h"
#include "tests/fixtures/ScriptCalls.h"

namespace uv_scroll_components_test {

namespace {

// Runs the two texture scrolls on containers that share one streamed mesh, "sq", and checks both
// the components and the offset that reaches the mesh. Ready makes a container and ticks it with
// zero time, so the mesh loads while nothing scrolls; tests then tick real time, send messages or
// call script methods. Because the offset lives in the shared geometry, two scrolls on the same
// mesh overwrite each other and the last to update is the one seen.
#define MESHOF(mesh) "<component name=\"m\" type=\"mesh\"><crc32 name=\"meshname\" value=\"" mesh "\"/></component>"
// The speeds are pasted in as string literals. V runs backwards at -0.25, so the tests also cover
// wrapping from below zero.
#define SCROLL(name, speed) \
  "<archetype name=\"" name "\">" MESHOF("sq") "<component name=\"s\" type=\"uvscroll\">"           \
  "<int name=\"isactive\" value=\"1\"/><crc32 name=\"stopmessage\" value=\"stop\"/>"                \
  "<crc32 name=\"startmessage\" value=\"go\"/><float name=\"uspeed\" value=\"" speed "\"/>"          \
  "<float name=\"vspeed\" value=\"-0.25\"/></component></archetype>"
// Without a start speed the scroll begins at 0 and gains (1 - 0) / 1 = 1 per second when the time
// is 1. The probe stands before the scroll, so its word comes first in the saved record, and it
// counts the done messages.
#define ACCEL(name, extra) \
  "<archetype name=\"" name "\">" MESHOF("sq") "<component name=\"p\" type=\"messageprobe\"/>"            \
  "<component name=\"a\" type=\"uvacceleratescroll\"><int name=\"isactive\" value=\"1\"/>"                  \
  "<crc32 name=\"stopmessage\" value=\"stop\"/><crc32 name=\"deceleratemessage\" value=\"slow\"/>"          \
  "<crc32 name=\"donemessage\" value=\"done\"/><float name=\"basespeedu\" value=\"1\"/>"                    \
  "<float name=\"basespeedv\" value=\"1\"/><float name=\"deceleratetime\" value=\"1\"/>" extra "</component>" \
  "</archetype>"

const char* kXml = "<archetypes name=\"scrolls\">"                                                            //
    SCROLL("belt", "0.5") SCROLL("fast", "0.75")                                                              //
    ACCEL("conveyor", "<float name=\"acceleratetime\" value=\"1\"/>")                                         //
    ACCEL("steady", "<float name=\"acceleratetime\" value=\"1\"/><float name=\"startspeedu\" value=\"1\"/>")  //
    ACCEL("sudden", "<float name=\"acceleratetime\" value=\"0\"/>")                                           //
    "</archetypes>";

const u32 kDone = RigId("done");

class UVScrollTest : public MeshRig {
 protected:
  UVScrollTest() : MeshRig(kXml) {}
  void SetUp() override {
    MeshRig::SetUp();
    // The mesh is registered before streaming starts, so it can be found when the components ask
    // for it.
    Add({RigId("sq"), 100, 100, 50});
    StartStreams();
  }
  // The script class goes first, while the rig beneath it is still up.
  void TearDown() override {
    UVScrollComponent::DestroyTarnikClass();
    MeshRig::TearDown();
  }
  // Made, with its sibling mesh loaded.
  template <class T>
  static T* Ready(const char* archetype, int id = 0) {
    T* s = Make<T>(archetype, id);
    // Zero-length ticks give the stream time to deliver the mesh without moving the offset, so
    // tests start from 0.
    if (s) Tick(0.0f, 4);
    return s;
  }
  // Gives null until the stream entry is marked ready, so its data is not touched while still
  // loading.
  static Mesh3dData_Wii* Shared() {
    Mesh3dStr* e = static_cast<Mesh3dStr*>(StreamMgr::FindEntry(RigId("sq"), STREAM_TYPE_MESH));
    return e && (e->flags & SDE_READY) ? Mesh3d_Data(e->Mesh()) : nullptr;
  }
};

TEST_F(UVScrollTest, TheOffsetWrapsOnceAndTheLaterWriterOfTheSharedMeshWins) {
  UVScrollComponent* belt = Ready<UVScrollComponent>("belt");
  ASSERT_NE(belt, nullptr);
  ASSERT_NE(Shared(), nullptr);
  // U gains 0.5 * 1.8 = 0.9. V reaches -0.25 * 1.8 = -0.45, which wraps to 0.55.
  Tick(0.9f, 2);
  EXPECT_NEAR(belt->GetOffsetU(), 0.9f, 1e-5f);
  EXPECT_NEAR(belt->GetOffsetV(), 0.55f, 1e-5f);  // -0.45 wrapped up
  // U would be 1.4 and wraps to 0.4, and the geometry must hold the wrapped value.
  Tick(1.0f);
  EXPECT_NEAR(belt->GetOffsetU(), 0.4f, 1e-5f);
  EXPECT_NEAR(Shared()->texOffsetU.get(), 0.4f, 1e-5f);

  UVScrollComponent* fast = Ready<UVScrollComponent>("fast");
  Tick(0.1f);
  const f32 u = Shared()->texOffsetU.get();
  // The test does not assume which container updates last; it accepts either offset, then works
  // out from the value who wrote first.
  EXPECT_TRUE(u == belt->GetOffsetU() || u == fast->GetOffsetU());
  EXPECT_NE(belt->GetOffsetU(), fast->GetOffsetU());
  UVScrollComponent* earlier = u == belt->GetOffsetU() ? fast : belt;
  // An update of no time moves nothing but still writes, so the earlier scroll now becomes the
  // later writer.
  earlier->Update(0.0f);
  EXPECT_EQ(Shared()->texOffsetU.get(), earlier->GetOffsetU());
}

TEST_F(UVScrollTest, ScriptsChangeTheSpeedsWithNumbersOnly) {
  UVScrollComponent* s = Ready<UVScrollComponent>("belt");
  ASSERT_NE(s, nullptr);
  s->SetU(1.0f);
  VM::VMObject* table = s->GetTarnikTable();
  ASSERT_NE(table, nullptr);
  VM::VarType self;
  VM::SetTable(&self, table);
  // Looks the method up in the component's table by the hash of its name, as the table is keyed
  // that way. A missing method fails the check and gives nil, so the test does not call through a
  // null pointer.
  auto call = [&](const char* method, std::initializer_list<VM::VarType> args) {
    const VM::VarType* fn = scriptcalls::Method(table, RigId(method));
    EXPECT_NE(fn, nullptr) << method;
    VM::VarType nil;
    VM::SetNil(&nil);
    return fn ? scriptcalls::CallFunction(fn, args) : nil;
  };
  call("modifyu", {self, scriptcalls::Num(0.25f)});
  const VM::VarType got = call("getu", {self});
  ASSERT_TRUE(VM::IsNumber(&got));
  EXPECT_EQ(VM::GetNumber(&got), 1.25f);
  // A string must leave the speed at 1.25, the sum of the 1.0 set directly and the 0.25 added by
  // script.
  const VM::VarType text = scriptcalls::Object(VM::TYPE_STRING, VM::NewString(4));
  call("setu", {self, text});
  EXPECT_EQ(s->GetSpeedU(), 1.25f);
  call("setv", {self, scriptcalls::Num(2.0f)});
  call("modifyv", {self, scriptcalls::Num(-0.5f)});
  const VM::VarType v = call("getv", {self});
  EXPECT_EQ(VM::GetNumber(&v), 1.5f);
}

// The stop drops the mesh pointer along with the switch. The next update looks the mesh up even
// while off and writes the kept offset, so the picture stays where it stopped.
TEST_F(UVScrollTest, AStopForgetsTheMeshAndTheNextUpdateFindsItAgain) {
  UVScrollComponent* s = Ready<UVScrollComponent>("belt");
  ASSERT_NE(s, nullptr);
  Mesh3dStr* mesh = s->GetMesh();
  ASSERT_NE(mesh, nullptr);
  s->GetContainer()->SendMsg(int(RigId("stop")), 0);
  EXPECT_FALSE(s->IsOn());
  EXPECT_EQ(s->GetMesh(), nullptr);
  const f32 u = s->GetOffsetU();
  Tick(0.5f);
  EXPECT_EQ(s->GetMesh(), mesh);
  EXPECT_EQ(s->GetOffsetU(), u);  // off: found, written, not moved
}

TEST_F(UVScrollTest, AcceleratingReachesFullSpeedAndDeceleratingEndsWithOneDoneMessage) {
  UVAccelerateScrollComponent* a = Ready<UVAccelerateScrollComponent>("conveyor", 7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetAccelerationU(), 1.0f);
  // One and a half seconds against an acceleration time of one: the speed must hold at 1 and not
  // run on to 1.5, and the accelerating flag must be gone.
  Tick(0.5f, 3);
  EXPECT_EQ(a->GetFlags(), u32(UVSCROLL_RUNNING));
  EXPECT_EQ(a->GetSpeedU(), 1.0f);
  ComponentContainer* c = a->GetContainer();
  c->SendMsg(int(RigId("slow")), 0);
  EXPECT_EQ(a->GetAccelerationU(), -1.0f);
  // A quarter of a second at -1 takes the speed from 1 to 0.75, the value the record must bring
  // back.
  Tick(0.25f);
  // Its record holds the phase; a load finds the rate again.
  const std::vector<u8> saved = ComponentRig_Save(c);
  ASSERT_EQ(saved.size(), 16u);  // the probe's word, then the scroll's 12 bytes
  // Clears the flags so that the load has to restore them. The rate is found again from the
  // decelerating phase, giving -1.
  c->SendMsg(int(RigId("stop")), 0);
  EXPECT_EQ(a->GetFlags(), 0u);
  ComponentRig_Load(c, saved);
  EXPECT_EQ(a->GetFlags(), u32(UVSCROLL_RUNNING | UVSCROLL_DECELERATING));
  EXPECT_EQ(a->GetAccelerationU(), -1.0f);
  EXPECT_EQ(a->GetSpeedU(), 0.75f);
  // Two ticks use up the remaining 0.75; the other two show that done is not sent again. The
  // scroll keeps its running flag at speed 0.
  Tick(0.5f, 4);
  EXPECT_EQ(Count(c, kDone), 1);
  EXPECT_EQ(a->GetFlags(), u32(UVSCROLL_RUNNING));
  EXPECT_EQ(a->GetSpeedU(), 0.0f);
}

// In "steady" U starts at its full speed of 1, so its rate is 0 and the accelerating flag stays. V
// starts at 0 with rate 1 and, as the phase goes on, passes its base speed of 1: about 3 after
// three seconds. "sudden" has an acceleration time of 0 and is at full speed after the zero-length
// ticks in Ready.
TEST_F(UVScrollTest, AStartSpeedAtFullSpeedNeverEndsThePhaseAndAPhaseOfNoTimeEndsAtOnce) {
  UVAccelerateScrollComponent* steady = Ready<UVAccelerateScrollComponent>("steady");
  ASSERT_NE(steady, nullptr);
  Tick(1.0f, 3);
  EXPECT_NE(steady->GetFlags() & UVSCROLL_ACCELERATING, 0u);
  EXPECT_EQ(steady->GetSpeedU(), 1.0f);
  EXPECT_GT(steady->GetSpeedV(), 2.0f);  // still growing

  UVAccelerateScrollComponent* sudden = Ready<UVAccelerateScrollComponent>("sudden");
  EXPECT_EQ(sudden->GetFlags(), u32(UVSCROLL_RUNNING));
  EXPECT_EQ(sudden->GetSpeedU(), 1.0f);
}

}  // namespace

}  // namespace uv_scroll_components_test

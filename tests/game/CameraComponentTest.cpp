// Camera components: playing the tracks filed under the container's name,
// notes that freeze time while the camera plays on, the looping flag, the
// saved record, and the animator's done message.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/Notetrack.h"
#include "core/Cam.h"
#include "core/Queue.h"
#include "game/types/CameraComponent.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/game/CameraRig.h"

namespace camera_component_test {

using namespace camera_rig;

// Where Archetype_PokeWord writes the animator's flags in the test of the done message.
constexpr u32 kAnimatorFlags = 16;

// The probe in "cam" and "animated" is what lets a test count messages. "bare" leaves it out, so
// that its saved record is the camera's 16 bytes alone.
const char kXml[] = R"(<archetypes name="cameras">
  <archetype name="cam">
    <component name="p" type="messageprobe"/>
    <component name="c" type="camera"><int name="isactive" value="1"/>
      <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/></component>
  </archetype>
  <archetype name="bare">
    <component name="c" type="camera"><int name="isactive" value="1"/>
      <crc32 name="createmessage" value="on"/><crc32 name="destroymessage" value="off"/></component>
  </archetype>
  <archetype name="animated">
    <component name="p" type="messageprobe"/>
    <component name="c" type="camera"><int name="isactive" value="1"/></component>
    <component name="a" type="cameraanimator"><crc32 name="startmessage" value="go"/>
      <crc32 name="stopmessage" value="halt"/><crc32 name="donemessage" value="done"/>
      <float name="time" value="1"/></component>
  </archetype>
</archetypes>)";

class CameraComponentTest : public CameraRig {
 protected:
  const char* Archetypes() override { return kXml; }
  // Tracks that share a name play together on one camera: number 1 moves the eye and number 2 the
  // target. Times run at 4800 ticks a second, so the eye covers its 10 units in one second.
  // Nothing is filed under "untracked", which a test below uses on purpose.
  std::vector<NamedTrack> Tracks() override {
    return {
        {Id("shot"), VTrack(1, {0, 4800}, {{0, 0, 0}, {10, 0, 0}})},
        {Id("shot"), VTrack(2, {0}, {{0, 0, -5}})},
        {Id("shot"), CamNotes({{2000, -1, NOTE_SCRIPTCALL, Id("camnote"), Id("mid")}, {3600, 0, 0, 0, 0}})},
        {Id("plain"), VTrack(1, {0, 4800}, {{0, 0, 0}, {10, 0, 0}})},
        {Id("loops"), VTrack(1, {0, 4800}, {{0, 0, 0}, {10, 0, 0}})},
        {Id("loops"), VTrack(2, {0, 2400}, {{0, 0, 0}, {0, 0, 1}}, ANIMTRACK_POSTLOOP)},
    };
  }
};

TEST_F(CameraComponentTest, TheCameraPlaysItsTracksAndANoteFreezesTimeButNotTheCamera) {
  ComponentContainer* c = Make("cam", "shot");
  ASSERT_NE(c, nullptr);
  CameraComponent* cam = Of<CameraComponent>(c);
  ASSERT_NE(cam->GetCamera(), nullptr) << "on after the reset";
  EXPECT_TRUE(cam->IsActive());
  EXPECT_EQ(cam->GetClock().end, 4800.0f);

  ComponentRig_Step(0.25f);
  // A quarter of a second is tick 1200 of 4800, a quarter of the 10 units.
  EXPECT_NEAR(cam->GetCamera()->cam.eye.x, 2.5f, 1e-3f);
  EXPECT_NEAR(cam->GetCamera()->cam.target.z, -5.0f, 1e-3f);
  EXPECT_NEAR(c->world.m[12], 2.5f, 1e-3f) << "the container sits at the eye";
  EXPECT_FALSE(TimeScale::IsTimeFrozen());

  const char* script = "function camnote() end";
  ASSERT_EQ(DScriptMgr::LoadScript(script, int(std::strlen(script)), "camnote.ds"), 1);
  // The note's call is only put in the queue, so the test compares the count before and after the
  // step.
  const int queued = DScriptMgr::mpDelayedCallQueue->count;
  // Goes from tick 1200 to 2400. The note's value of -1 is what freezes time.
  ComponentRig_Step(0.25f);  // crosses the note at 2000
  EXPECT_TRUE(TimeScale::IsTimeFrozen());
  EXPECT_EQ(Sent(c, "mid"), 1);
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, queued + 1) << "the note's script call";

  // The world's step is 0 now; the camera goes on with the unscaled one.
  TimeScale::mvUnscaledDelta = 0.25f;
  ComponentRig_Step(0.0f);
  // The clock went from 2400 to 3600 although the world's step was 0, which also brings it to the
  // second note.
  EXPECT_NEAR(cam->GetCamera()->cam.eye.x, 7.5f, 1e-3f);
  EXPECT_TRUE(TimeScale::IsTimeFrozen()) << "a note of value 0 leaves the time scale alone";
  EXPECT_FALSE(cam->AnimIsDone());
  ComponentRig_Step(0.0f, 2);
  EXPECT_TRUE(cam->AnimIsDone());
  EXPECT_EQ(Sent(c, "mid"), 1);

  c->SendMsg(int(Id("off")), 0);
  EXPECT_EQ(cam->GetCamera(), nullptr);
  EXPECT_FALSE(cam->IsActive());
}

TEST_F(CameraComponentTest, ATrackThatLoopsKeepsTheLoopingFlagAtZero) {
  struct Case {
    const char* name;
    u32 looping;
    bool doneAtOnce;
  };
  // The flag reads the other way round from its name: 0 when one of the tracks loops, 1 otherwise.
  // With no track there is nothing to play, so the camera is done from the start.
  const Case cases[] = {{"plain", 1, false}, {"loops", 0, false}, {"untracked", 1, true}};
  // The containers are made in this order, so made_[0], made_[1] and made_[2] below are plain,
  // loops and untracked.
  for (const Case& k : cases) {
    CameraComponent* cam = Of<CameraComponent>(Make("bare", k.name));
    ASSERT_NE(cam, nullptr) << k.name;
    ASSERT_NE(cam->GetCamera(), nullptr) << k.name;
    EXPECT_EQ(cam->GetLooping(), k.looping) << k.name;
    EXPECT_EQ(cam->AnimIsDone(), k.doneAtOnce) << k.name;
  }
  // Looping plays on past the end.
  ComponentRig_Step(1.5f);
  CameraComponent* loops = Of<CameraComponent>(made_[1]);
  // Tick 7200 is past the last key at 4800. One looping track is enough to keep the camera going,
  // even though its eye track does not loop.
  EXPECT_FALSE(loops->AnimIsDone());
  EXPECT_TRUE(Of<CameraComponent>(made_[0])->AnimIsDone());
  // No track: the instance's camera stands where it is.
  const Cam& still = Of<CameraComponent>(made_[2])->GetCamera()->cam;
  EXPECT_EQ(still.eye.x, 0.0f);
}

TEST_F(CameraComponentTest, TheRecordIsOnThenTheClockBigEndian) {
  ComponentContainer* c = Make("bare", "plain");
  ASSERT_NE(c, nullptr);
  CameraComponent* cam = Of<CameraComponent>(c);
  ComponentRig_Step(0.5f);
  const std::vector<u8> on = ComponentRig_Save(c);
  ASSERT_EQ(on.size(), 16u);
  EXPECT_EQ(std::vector<u8>(on.begin(), on.begin() + 4), std::vector<u8>({0, 0, 0, 1}));
  // 0x45160000 is the float 2400, half a second at 4800 ticks; the clock's time starts at byte 8.
  EXPECT_EQ(std::vector<u8>(on.begin() + 8, on.begin() + 12), std::vector<u8>({0x45, 0x16, 0, 0})) << "tick 2400";

  c->SendMsg(int(Id("off")), 0);
  const std::vector<u8> off = ComponentRig_Save(c);
  // The record has the same length with the camera off, so what is saved after it keeps its place.
  ASSERT_EQ(off.size(), 16u);
  EXPECT_EQ(std::vector<u8>(off.begin(), off.begin() + 4), std::vector<u8>({0, 0, 0, 0}));

  // The camera was turned off above, so the load has to make a new one and then set its clock.
  ComponentRig_Load(c, on);
  ASSERT_NE(cam->GetCamera(), nullptr) << "an on record makes the camera";
  EXPECT_EQ(cam->GetClock().time, 2400.0f);
  EXPECT_TRUE(cam->GetFlags() & CAMERA_JUST_LOADED);
  ComponentRig_Step(0.25f);
  EXPECT_NEAR(cam->GetCamera()->cam.eye.x, 7.5f, 1e-3f) << "plays on from the saved time";

  ComponentRig_Load(c, off);
  EXPECT_EQ(cam->GetCamera(), nullptr) << "an off record deletes it";
}

TEST_F(CameraComponentTest, ScriptsSetThePlaybackSpeed) {
  CameraComponent* cam = Of<CameraComponent>(Make("bare", "plain"));
  ASSERT_NE(cam, nullptr);
  EXPECT_TRUE(cam->IsTarnikType(int(Id("cameracomponent"))));
  EXPECT_TRUE(cam->IsTarnikType(int(Id("component"))));
  VM::VMObject* table = cam->GetTarnikTable();
  ASSERT_NE(table, nullptr);
  VM::VarType self;
  // The method is called from outside a script, so its table is passed by hand as the first
  // argument.
  VM::SetTable(&self, table);
  const VM::VarType* fn = scriptcalls::Method(table, Id("setspeed"));
  ASSERT_NE(fn, nullptr);
  scriptcalls::CallFunction(fn, {self, scriptcalls::Num(2)});
  // 0.25 seconds at speed 2 is 2400 ticks, half of the eye's path.
  ComponentRig_Step(0.25f);
  EXPECT_NEAR(cam->GetCamera()->cam.eye.x, 5.0f, 1e-3f) << "half a second of track in a quarter";
}

TEST_F(CameraComponentTest, TheAnimatorSaysDoneOncePerStart) {
  // Component 2 is the animator, after the probe and the camera. The archetype is changed before
  // Make, so the container is built with the play flag.
  Archetype_PokeWord("animated", 2, kAnimatorFlags, CAMERAANIMATOR_PLAY);
  ComponentContainer* c = Make("animated", "plain");
  ASSERT_NE(c, nullptr);
  CameraComponent* cam = Of<CameraComponent>(c);
  ComponentRig_Step(0.1f);
  EXPECT_EQ(Sent(c, "done"), 0) << "not started";
  c->SendMsg(int(Id("go")), 0);
  // Two seconds for a one-second track: the steps left over after the end would show a message
  // sent again on each update.
  ComponentRig_Step(0.25f, 8);
  EXPECT_TRUE(cam->AnimIsDone());
  EXPECT_EQ(Sent(c, "done"), 1);
  ComponentRig_Step(0.25f, 4);
  EXPECT_EQ(Sent(c, "done"), 1);

  // A new start after the end plays the track again and earns a second message.
  c->SendMsg(int(Id("go")), 0);
  ComponentRig_Step(0.25f, 8);
  EXPECT_EQ(Sent(c, "done"), 2);

  // Stopped halfway, it is not done and says nothing.
  c->SendMsg(int(Id("go")), 0);
  // Rewinds the camera under a running animator, which is then started again, so the stop comes
  // well before the end.
  cam->AnimSet(0);
  c->SendMsg(int(Id("go")), 0);
  ComponentRig_Step(0.25f);
  c->SendMsg(int(Id("halt")), 0);
  // Long enough to have finished if the stop had not held, so the count staying at 2 means
  // something.
  ComponentRig_Step(0.25f, 8);
  EXPECT_EQ(Sent(c, "done"), 2);
  // Probe, camera and animator in component order: 4, 16 and 4 bytes.
  EXPECT_EQ(ComponentRig_Save(c).size(), 4u + 16u + 4u);
}

}  // namespace camera_component_test

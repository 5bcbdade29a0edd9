// The prop animation controller: reading a placed instance's tracks, playing
// them under clock commands, the pose and matrix, and what its notes do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/AnimCtrl2.h"
#include "anim/Notetrack.h"
#include "core/Matrix.h"
#include "core/Queue.h"
#include "core/Vector.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "script/ScriptMgr.h"
#include "tests/anim/TrackBuilders.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace anim_ctrl2_test {

namespace {

// The slide track spans 4800 ticks and plays in one second, so one update of this length moves the
// clock by 80 ticks. The frame counts in the tests below follow from that.
constexpr float kFrame = 1.0f / 60.0f;

// A KeyLinV-shaped track of the type, one key per time.
ImageBuilder VecTrack(u8 type, const std::vector<float>& times, const std::vector<V_t>& values, u8 flags = 0) {
  // Four is the number of words in a key: the time and three coordinates. The builder returned by
  // F32 is handed on to PutV, so each vector lands right behind its time. There must be at least
  // as many values as times.
  ImageBuilder b = TrackHeader(type, 4, u16(times.size()), flags);
  for (size_t i = 0; i < times.size(); ++i) PutV(b.F32(times[i]), values[i]);
  return b;
}

// Five words to a key here: the time and the four quaternion components.
ImageBuilder RotTrack(const std::vector<float>& times, const std::vector<Q_t>& values) {
  ImageBuilder b = TrackHeader(ANIMKEY_LINQ, 5, u16(times.size()));
  for (size_t i = 0; i < times.size(); ++i) PutQ(b.F32(times[i]), values[i]);
  return b;
}

// The tests fill this by position, so {1200, 0, 9} is a note at tick 1200 with sound 9. Fields
// left out stay zero, which the tests use for an action the note doesn't have.
struct Note {
  float time;
  u32 flags = 0, sound = 0, spawn = 0, script = 0, message = 0;
};

// Nine words to a key: the time, three words left at zero, then the five fields of Note in their
// declared order.
ImageBuilder Notes(const std::vector<Note>& notes) {
  ImageBuilder b = TrackHeader(ANIMKEY_NOTE, 9, u16(notes.size()));
  for (const Note& n : notes)
    b.F32(n.time).U32(0).U32(0).U32(0).U32(n.flags).U32(n.sound).U32(n.spawn).U32(n.script).U32(n.message);
  return b;
}

// What the fake sound layer was asked, in order.
std::vector<std::string> gSound;
// The fake operations never read through this pointer. It only has to be a handle that isn't null.
FMOD::Event* const kFakeSound = reinterpret_cast<FMOD::Event*>(std::uintptr_t{0x40});

// Gives each test the component rig with two archetypes, "owner" and "spark", and a sound layer
// that writes its calls to gSound. The tests put track images into an instance record, read a
// state from it and run controllers on that state.
class AnimCtrl2Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    ComponentRig_Archetypes(R"(<archetypes name="props">
      <archetype name="owner"><component name="p" type="messageprobe"/></archetype>
      <archetype name="spark"><component name="p" type="messageprobe"/></archetype>
    </archetypes>)");
    gSound.clear();
    // The operations are static and shared by all controllers, so the previous set is kept here
    // and put back in TearDown. Otherwise the recorders would stay installed for other tests.
    saved_ = AnimCtrl2::msSound;
    // In order: start, stop, move. The start function hands out the fake handle and returns 1.
    // Positions are written with six decimals, as in "start 9 2.500000".
    AnimCtrl2::msSound = {[](int sound, const V_t* at, FMOD::Event** handle) {
                            gSound.push_back("start " + std::to_string(sound) + " " + std::to_string(at->x));
                            *handle = kFakeSound;
                            return 1;
                          },
                          [](FMOD::Event*) { gSound.push_back("stop"); },
                          [](FMOD::Event*, const V_t* at) { gSound.push_back("move " + std::to_string(at->x)); }};
  }
  void TearDown() override {
    AnimCtrl2::msSound = saved_;
    ComponentRig_Down();
  }
  // The record lives in the test; the state points into it.
  const RomInstance* Rom(const std::vector<SlotTrack>& tracks, V_t pos = {0, 0, 0}, u32 id = 7) {
    // This replaces the record of the previous call, so states read earlier point into bytes that
    // are gone. Run a controller only until the next call of Rom or State.
    record_ = PropInstance(id, 0, pos, {0, 0, 0, 1}, tracks).Vector();
    return reinterpret_cast<const RomInstance*>(record_.data());
  }
  // Returning the state by value is fine because its track pointers lead into record_, not into
  // the local variable.
  AnimStateRom State(const std::vector<SlotTrack>& tracks) {
    AnimStateRom s;
    AnimStateRom_InitRomInstance(Rom(tracks), &s);
    return s;
  }
  // Element 12 is the x translation of the object's matrix, the axis the slide track moves along
  // from 0 to 10.
  static float X(const AnimCtrl2& c) { return c.GetMtx()->m[12]; }

  std::vector<u8> record_;
  AnimCtrl2SoundOps saved_{};
};

// The slots are handed over from 4 down to 0, yet the state lists the tracks in slot order. Slots
// 0, 1, 2 and 4 feed it, while slot 3 is reached only through RomInstance_ShortcutTrack.
TEST_F(AnimCtrl2Test, TheStateTakesTheCheckedTracksOfItsFourSlotsInOrder) {
  // The header claims 20 words of keys and only 4 follow. The state must leave this track out and
  // say so, and still take the ones after it.
  ImageBuilder cut = TrackHeader(ANIMKEY_LINV, 4, 5);  // five keys promised, one given
  PutV(cut.F32(0), {0, 0, 0});
  const RomInstance* rom = Rom({{4, RotTrack({480, 9600}, {kQIdentity, kQIdentity})},
                                {3, PointTrack(ANIMKEY_SPLV, {0, 10}, {{0, 0, 0}, {1, 0, 0}})},
                                {2, cut},
                                {1, Notes({{100}})},
                                {0, SlideTrack(0x4)}},
                               {0, 0, 0}, 0x3F800000);
  // The instance's identifier was given as 0x3F800000, the bit pattern of 1.0f, so that the check
  // of value can tell a copy of the bits from a numeric conversion.
  AnimStateRom s;
  OutputCapture out;
  EXPECT_EQ(AnimStateRom_InitRomInstance(rom, &s), 3);
  EXPECT_NE(out.Take().find("slot 2 does not fit"), std::string::npos);
  EXPECT_EQ(s.value, 1.0f) << "word 0's bits";
  EXPECT_EQ(s.start, 0.0f);
  // The range spans all accepted tracks. The slide starts at 0 and ends at 4800, and the rotation
  // keys stretch the end to 9600.
  EXPECT_EQ(s.end, 9600.0f);
  EXPECT_EQ(s.loop, 1u);
  ASSERT_EQ(s.trackCount, 3u);
  EXPECT_EQ(s.tracks[0]->keyType, ANIMKEY_LINV);
  EXPECT_EQ(s.tracks[1]->keyType, ANIMKEY_NOTE);
  EXPECT_EQ(s.tracks[2]->keyType, ANIMKEY_LINQ);
  EXPECT_EQ(RomInstance_ShortcutTrack(rom, 3)->keyType, ANIMKEY_SPLV);

  EXPECT_EQ(AnimStateRom_InitRomInstance(Rom({}), &s), 0);
  // With no track to set them, the limits stay at their opposite extremes, so start lies after end
  // and the range is empty.
  EXPECT_EQ(s.start, 1000000.0f);
  EXPECT_EQ(s.end, -1000000.0f);
  // Without tracks the controller keeps the instance's own pose.
  const V_t at = {1, 2, 3};
  AnimCtrl2 still(&s, &at, nullptr);
  still.Play(0);
  still.Update(kFrame);
  EXPECT_EQ(X(still), 1.0f);
}

// The track flag 0x4 makes a state loop. Without it the clock gets one loop, and the controller
// rests on the last key.
TEST_F(AnimCtrl2Test, ALoopingStatePlaysEndlesslyAndAnotherStopsAtItsEnd) {
  AnimStateRom looping = State({{0, SlideTrack(0x4)}});
  AnimCtrl2 loop(&looping, nullptr, nullptr);
  loop.Play(0);
  // These 200 frames are three and a third seconds, so the one-second track wraps around three
  // times.
  for (int i = 0; i < 200; ++i) loop.Update(kFrame);
  EXPECT_FALSE(loop.Clock().flags & TIMECTRL_STOPPED);
  EXPECT_FALSE(loop.IsDone());
  EXPECT_NEAR(X(loop), 10.0f * loop.UnitTime(), 1e-3f);

  // This call overwrites the record that the looping state points into, so the looping controller
  // must not be updated from here on.
  AnimStateRom once = State({{0, SlideTrack()}});
  AnimCtrl2 ctrl(&once, nullptr, nullptr);
  EXPECT_EQ(ctrl.Clock().loops, 1.0f);
  ctrl.Play(1);
  // After 59 frames the clock stands at 4720 of 4800 ticks. The sixtieth reaches the end up to
  // rounding, and one more update makes sure of it.
  for (int i = 0; i < 59; ++i) ctrl.Update(kFrame);
  EXPECT_FALSE(ctrl.IsDone());
  ctrl.Update(kFrame);
  ctrl.Update(kFrame);
  EXPECT_TRUE(ctrl.IsDone());
  EXPECT_FLOAT_EQ(X(ctrl), 10.0f);
}

// Set moves the clock but neither starts it nor touches the matrix. The matrix catches up in the
// next Update, even though the clock is stopped.
TEST_F(AnimCtrl2Test, SetPosesAStoppedControllerAtTheNextUpdateWithoutRunningIt) {
  AnimStateRom s = State({{0, SlideTrack()}});
  AnimCtrl2 ctrl(&s, nullptr, nullptr);
  ctrl.Set(0.5f);
  EXPECT_EQ(X(ctrl), 0.0f) << "posed at the next update";
  ctrl.Update(kFrame);
  EXPECT_FLOAT_EQ(X(ctrl), 5.0f);
  EXPECT_FLOAT_EQ(ctrl.CurrentTime(), 2400.0f);
  EXPECT_TRUE(ctrl.Clock().flags & TIMECTRL_STOPPED);
  // A running clock would move on to 2480 here, so the second update shows that the controller
  // really stays put.
  ctrl.Update(kFrame);
  EXPECT_FLOAT_EQ(ctrl.CurrentTime(), 2400.0f);
}

TEST_F(AnimCtrl2Test, ReversePlayAtDoubleSpeedRunsBackAndFiresTheNotesItCrosses) {
  ComponentContainer* owner = ComponentRig_Make("owner", 0);
  ASSERT_NE(owner, nullptr);
  AnimStateRom s =
      State({{0, SlideTrack()}, {1, Notes({{1200, 0, 0, 0, 0, RigId("a")}, {3600, 0, 0, 0, 0, RigId("b")}})}});
  AnimCtrl2 ctrl(&s, nullptr, nullptr);
  ctrl.SetContainer(owner);
  // Backward play needs to start from the end. The messages are cleared after this, so only notes
  // crossed on the way back are counted.
  ctrl.Set(1.0f);
  ComponentRig_Messages().clear();
  // No Play call follows: setting the speed is enough to start the clock, and the negative sign
  // makes it run backwards.
  ctrl.SetAnimSpeed(-2.0f);
  // At double speed a frame covers 160 ticks, so 15 frames go from 4800 down to 2400, the middle
  // of the slide.
  for (int i = 0; i < 15; ++i) ctrl.Update(kFrame);
  EXPECT_NEAR(X(ctrl), 5.0f, 1e-3f) << "a quarter second at double speed";
  // Fifteen more frames would reach zero exactly. The sixteenth allows for rounding.
  for (int i = 0; i < 16; ++i) ctrl.Update(kFrame);
  EXPECT_EQ(X(ctrl), 0.0f);
  EXPECT_TRUE(ctrl.IsDone());
  const std::vector<RigMessage>& got = ComponentRig_Messages();
  ASSERT_EQ(got.size(), 2u);
  // Running backwards, the clock meets the note at 3600 before the one at 1200, so the messages
  // come in the opposite order to the keys.
  EXPECT_EQ(got[0].msg, RigId("b"));
  EXPECT_EQ(got[1].msg, RigId("a"));
  owner->Release();
}

// The first note with a sound starts it and the next one with the same sound stops it. In between,
// the sound is moved along with the object. The controller is on the heap so that the test can
// delete it while a sound is playing.
TEST_F(AnimCtrl2Test, TwoSoundNotesInOnePassStartAndStopASoundThatFollowsTheObject) {
  AnimStateRom s = State({{0, SlideTrack()}, {1, Notes({{1200, 0, 9}, {3600, 0, 9}})}});
  auto* ctrl = new AnimCtrl2(&s, nullptr, nullptr);
  ctrl->Play(1);
  for (int i = 0; i < 61; ++i) ctrl->Update(kFrame);
  ASSERT_GE(gSound.size(), 3u);
  // The note at 1200 is a quarter of the way through the 4800 ticks, so the sound starts at x =
  // 2.5.
  EXPECT_EQ(gSound.front().rfind("start 9 2.5", 0), 0u) << gSound.front();
  EXPECT_EQ(gSound.back(), "stop");
  float last = 2.5f;
  // The first entry is the start and the last is the stop, so the loop looks only at the moves
  // between them. Their positions may never go back.
  for (size_t i = 1; i + 1 < gSound.size(); ++i) {
    ASSERT_EQ(gSound[i].rfind("move ", 0), 0u) << gSound[i];
    const float x = std::stof(gSound[i].substr(5));
    EXPECT_GE(x, last);
    last = x;
  }
  // The stop note at 3600 corresponds to x = 7.5. One frame moves the object by about 0.17, so the
  // last move may fall that far short of it.
  EXPECT_NEAR(last, 7.5f, 0.2f);

  // A sound still playing goes with its controller.
  gSound.clear();
  ctrl->Set(0.0f);
  ctrl->Play(1);
  // Twenty frames reach tick 1600, past the note that starts the sound and before the one that
  // stops it.
  for (int i = 0; i < 20; ++i) ctrl->Update(kFrame);
  delete ctrl;
  EXPECT_EQ(gSound.back(), "stop");
}

// The expected result scales each axis first and then applies the unscaled matrix. With a quarter
// turn and three different factors, the other order would differ: the x axis would come out with
// length 3 instead of 2.
TEST_F(AnimCtrl2Test, AScaleTrackScalesTheObjectBeforeItTurnsAndMoves) {
  const Q_t quarter = {0, 0, 0.70710678f, 0.70710678f};
  AnimStateRom s = State({{0, VecTrack(ANIMKEY_LINV, {0, 10}, {{1, 2, 3}, {1, 2, 3}})},
                          {1, RotTrack({0, 10}, {quarter, quarter})},
                          {2, VecTrack(ANIMKEY_LINV2, {0, 10}, {{2, 3, 4}, {2, 3, 4}})}});
  AnimCtrl2 ctrl(&s, nullptr, nullptr);
  Mtx_t unscaled;
  const V_t p = {1, 2, 3};
  Mtx_QV(&unscaled, &quarter, &p);
  const V_t axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const float scale[3] = {2, 3, 4};
  for (int a = 0; a < 3; ++a) {
    V_t got, want, scaled;
    V_Scale(&scaled, &axes[a], scale[a]);
    Mtx_MulV(ctrl.GetMtx(), &axes[a], &got);
    Mtx_MulV(&unscaled, &scaled, &want);
    EXPECT_NEAR(got.x, want.x, 1e-5f) << a;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << a;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << a;
  }
}

// A single note at tick 2400 carries a spawn, a message and a script call, and each has to happen
// exactly once while the clock passes it.
TEST_F(AnimCtrl2Test, ANoteSpawnsAtTheMatrixMessagesTheOwnerAndQueuesItsScriptCallOnce) {
  ComponentContainer* owner = ComponentRig_Make("owner", 0);
  ASSERT_NE(owner, nullptr);
  AnimStateRom s = State(
      {{0, SlideTrack()}, {1, Notes({{2400, NOTE_SCRIPTCALL, 0, RigId("spark"), RigId("onnote"), RigId("hit")}})}});
  const char* script = "function onnote() end";
  ASSERT_EQ(DScriptMgr::LoadScript(script, int(std::strlen(script)), "notes.ds"), 1);
  AnimCtrl2 ctrl(&s, nullptr, nullptr);
  ctrl.SetContainer(owner);
  ctrl.Play(1);
  ComponentRig_Messages().clear();
  // The queue may already hold calls, so the test compares with the count from before playing.
  const int queued = DScriptMgr::mpDelayedCallQueue->count;
  // Thirty frames bring the clock to 2400. The extra one covers rounding and also shows that a
  // note already passed doesn't fire again.
  for (int i = 0; i < 31; ++i) ctrl.Update(kFrame);
  ASSERT_EQ(ComponentRig_Messages().size(), 1u);
  EXPECT_EQ(ComponentRig_Messages()[0].msg, RigId("hit"));
  EXPECT_EQ(DScriptMgr::mpDelayedCallQueue->count, queued + 1);
  // A newly made container is expected at the head of the list, in front of the owner.
  ComponentContainer* spark = ComponentContainerMgr::mpInstance->first;
  ASSERT_NE(spark, owner);
  EXPECT_EQ(spark->archetype->id, RigId("spark"));
  EXPECT_EQ(spark->locks, 0) << "the creation lock is let go at once";
  // The spawned object stands where the slide is at the note, x = 5 at half time, give or take a
  // frame's movement.
  EXPECT_NEAR(spark->world.m[12], 5.0f, 0.2f);
  owner->Release();
}

}  // namespace

}  // namespace anim_ctrl2_test

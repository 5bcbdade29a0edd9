// In-game cutscenes: the queue and its priorities, skipping, fades around
// the start, frozen time, the camera the game views through, what the
// overlay is told, and which cameras a cutscene gathers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/Cam.h"
#include "game/CutSceneInGameMgr.h"
#include "game/types/CameraComponent.h"
#include "game/types/CutsceneComponent.h"
#include "platform/ControllerMgr.h"
#include "platform/Input.h"
#include "sound/SoundMgr.h"
#include "tests/fixtures/PropInstances.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/game/CameraRig.h"

namespace cutscene_test {

using namespace camera_rig;
using M = CutSceneInGameMgr;

// Offsets of parameters that have no name to give them in archetype text.
constexpr u32 kSkippableOnceFinished = 44, kEndWhenCamerasDone = 48, kBlendIn = 52, kBlendInTime = 56,
              kCameraCollision = 68, kWidescreen = 72, kFadeOutBeforeStart = 112, kFadeTime = 116, kFadeColour = 120,
              kWithDescendants = 28;

// The tests patch parameters by a component's place in its archetype, so order matters here: "cs"
// is component 1 in "scene", behind the probe, but component 0 in "once" and "holder". Adding a
// component before it would send the patches to the wrong one.
const char kXml[] = R"(<archetypes name="cutscenes">
  <archetype name="scene">
    <component name="p" type="messageprobe"/>
    <component name="cs" type="cutscene"><crc32 name="startmessage" value="start"/>
      <crc32 name="stopmessage" value="stop"/><crc32 name="finishedmessage" value="finished"/>
      <crc32 name="fadeoutmessage" value="black"/><crc32 name="camerastartmessage" value="roll"/>
      <int name="priority" value="1"/></component>
    <component name="cam" type="camera"><int name="isactive" value="1"/></component>
  </archetype>
  <archetype name="low">
    <component name="p" type="messageprobe"/>
    <component name="cs" type="cutscene"><crc32 name="finishedmessage" value="finished"/>
      <int name="priority" value="0"/></component>
    <component name="cam" type="camera"><int name="isactive" value="1"/></component>
  </archetype>
  <archetype name="skippy">
    <component name="cs" type="cutscene"><int name="isskippable" value="1"/></component>
    <component name="cam" type="camera"><int name="isactive" value="1"/></component>
  </archetype>
  <archetype name="once">
    <component name="cs" type="cutscene"/>
  </archetype>
  <archetype name="holder">
    <component name="cs" type="cutscene"/>
    <component name="cam" type="camera"/>
  </archetype>
  <archetype name="shot">
    <component name="cam" type="camera"/>
  </archetype>
</archetypes>)";

// "long" flies along x over two seconds; every other camera has no track.
class CutsceneTest : public CameraRig {
 protected:
  const char* Archetypes() override { return kXml; }
  std::vector<NamedTrack> Tracks() override {
    // Both tracks share the name "long" and differ in channel: 1 moves the eye, 2 holds the target
    // at z -10. A camera whose container is made under that name plays them. The 9600 ticks last
    // two seconds, so after 0.5 s the eye is at 20 * 2400 / 9600 = 5.
    return {{Id("long"), VTrack(1, {0, 9600}, {{0, 0, 0}, {20, 0, 0}})}, {Id("long"), VTrack(2, {0}, {{0, 0, -10}})}};
  }
  static M* Mgr() { return M::mpMgr; }
  // The script's "cutscene":isplaying().
  static bool ScriptSaysPlaying() {
    const VM::VarType* global = VM::GetVar(M::GLOBAL_ID);
    EXPECT_NE(global, nullptr);
    // EXPECT_NE records the failure but carries on, so the null pointer has to be turned away here
    // before it is used.
    if (!global) return false;
    const VM::VarType* fn = scriptcalls::Method(VM::GetTable(global), Id("isplaying"));
    EXPECT_NE(fn, nullptr);
    if (!fn) return false;
    // The table is passed as the first argument, which is what a colon call in the script does.
    const VM::VarType r = scriptcalls::CallFunction(fn, {*global});
    return VM::IsBool(&r) && VM::GetBool(&r);
  }
  // Updates the manager only. Camera tracks move with ComponentRig_Step, and the overlay's fade
  // does not advance here, so tests that need either must step or set it themselves.
  static void Frame(float dt = 1.0f / 60) { M::Update(dt); }
};

// Scenes a and b have priority 1 and low has 0. Starting a second cutscene only fills the queue;
// the switch itself happens inside Update, which is why the checks before and after each Frame
// differ.
TEST_F(CutsceneTest, EqualPriorityReplacesAtTheNextUpdateAndLowerWaitsItsTurn) {
  ComponentContainer* a = Make("scene", "a");
  ComponentContainer* b = Make("scene", "b");
  ComponentContainer* low = Make("low", "c");
  ASSERT_TRUE(a && b && low);
  EXPECT_FALSE(ScriptSaysPlaying());
  a->SendMsg(int(Id("start")), 0);
  EXPECT_TRUE(ScriptSaysPlaying());
  EXPECT_EQ(Mgr()->mpCurrent, Of<CutsceneComponent>(a));
  EXPECT_EQ(Mgr()->mnState, M::STATE_STARTING);
  Frame();
  EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING);
  EXPECT_EQ(Sent(a, "roll"), 1) << "the cameras' containers hear the start";
  EXPECT_TRUE(M::IsPlaying());

  // A cutscene of lower priority waits for the current one to end by itself.
  CutSceneInGameMgr::Start(Of<CutsceneComponent>(low));
  EXPECT_EQ(Mgr()->mpQueued, Of<CutsceneComponent>(low));
  // Read after Start, so the count already includes the queue's lock. Being dropped from the queue
  // must then lower it by exactly one.
  const u8 lowLocks = low->locks;
  // Several updates show that a queued cutscene of lower priority does not cut the current one
  // short.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Mgr()->mpCurrent, Of<CutsceneComponent>(a));

  // One of equal priority takes the queue (the lower one is dropped and let
  // go) and stops the current one at the next update.
  b->SendMsg(int(Id("start")), 0);
  // Only the queue has changed at this point; a stays current until the next update.
  EXPECT_EQ(Mgr()->mpQueued, Of<CutsceneComponent>(b));
  EXPECT_EQ(low->locks, lowLocks - 1) << "a dropped cutscene's container is released";
  EXPECT_EQ(Mgr()->mpCurrent, Of<CutsceneComponent>(a));
  Frame();  // stops a; without actors its stopping ends at once and b begins
  EXPECT_EQ(Sent(a, "finished"), 1);
  EXPECT_EQ(Mgr()->mpCurrent, Of<CutsceneComponent>(b));
  EXPECT_EQ(Mgr()->mnState, M::STATE_STARTING);
  EXPECT_EQ(Mgr()->mpQueued, nullptr);
  EXPECT_EQ(Of<CameraComponent>(a)->GetCamera(), nullptr) << "a stopped cutscene turns its cameras off";
  Frame();
  EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING);

  // Stopping a cutscene that is not current does nothing.
  CutSceneInGameMgr::Stop(0, Of<CutsceneComponent>(a));
  EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING);
  b->SendMsg(int(Id("stop")), 0);
  // The stop message only changes the state. The finished message and the return to idle come with
  // the update after it.
  EXPECT_EQ(Mgr()->mnState, M::STATE_STOPPING);
  Frame();
  EXPECT_EQ(Sent(b, "finished"), 1);
  EXPECT_EQ(Mgr()->mpCurrent, nullptr);
  EXPECT_EQ(Mgr()->mnState, M::STATE_IDLE);
  EXPECT_FALSE(M::IsPlaying());
  EXPECT_FALSE(ScriptSaysPlaying());
}

TEST_F(CutsceneTest, AQueuedCutsceneOutlivesItsOwnersRelease) {
  ComponentContainer* a = Make("scene", "a");
  ASSERT_NE(a, nullptr);
  a->SendMsg(int(Id("start")), 0);
  Frame();
  // Made here and let go at once: only the queue's lock keeps it.
  ComponentContainer* q = ComponentRig_Make("low", int(Id("q")));
  ASSERT_NE(q, nullptr);
  // Taken while the test still holds its own reference. The container comes from ComponentRig_Make
  // and not Make, because Make would list it in made_ and TearDown would release it a second time.
  CutsceneComponent* queued = Of<CutsceneComponent>(q);
  CutSceneInGameMgr::Start(queued);
  EXPECT_EQ(q->Release(), 0) << "still locked by the queue";
  a->SendMsg(int(Id("stop")), 0);
  Frame();
  EXPECT_EQ(Mgr()->mpCurrent, queued);
  Frame();
  // With a null cutscene the stop applies to whichever is current, and the skip argument of 1 ends
  // it without another update.
  CutSceneInGameMgr::Stop(1, nullptr);
  EXPECT_EQ(Mgr()->mpCurrent, nullptr);
  EXPECT_EQ(Mgr()->mnState, M::STATE_IDLE) << "a skipped stop ends at once";
}

// Runs the same press against a cutscene that may not be skipped and then one that may, with the
// button on the third channel to show that the first remote is not the only one heard.
TEST_F(CutsceneTest, BOnAnyRemoteEndsASkippableCutsceneOnTheNextFrame) {
  ControllerMgr::CreateInstance();
  ControllerMgr::mpInstance->CreateInternal(nullptr);
  ComponentContainer* s = Make("skippy", "s");
  ComponentContainer* plain = Make("scene", "p");
  ASSERT_TRUE(s && plain);
  Input remote = {};
  // The channel is pointed at a local Input, so the old pointer has to go back before the manager
  // is destroyed and the local goes out of scope.
  Input* const kept = ControllerMgr::mpInstance->channelInput[2];
  ControllerMgr::mpInstance->channelInput[2] = &remote;
  Input* third = &remote;

  for (ComponentContainer* c : {plain, s}) {
    CutSceneInGameMgr::Start(Of<CutsceneComponent>(c));
    Frame();
    ASSERT_EQ(Mgr()->mnState, M::STATE_RUNNING);
    // The button is down for one update only. The stop shows after the second update, when the
    // button is already up, so the press must have been remembered.
    third->pressed = INPUT_BTN_B;
    Frame();
    third->pressed = 0;
    Frame();
    if (c == plain) {
      EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING) << "not skippable";
      // Ends the plain scene at once, so that the next pass starts with nothing current.
      CutSceneInGameMgr::Stop(1, nullptr);
    } else {
      EXPECT_EQ(Mgr()->mnState, M::STATE_STOPPING) << "stopped on the frame after the press";
      Frame();
      EXPECT_EQ(Mgr()->mpCurrent, nullptr);
    }
  }
  ControllerMgr::mpInstance->channelInput[2] = kept;
  ControllerMgr::mpInstance->DestroyInternal();
  ControllerMgr::DestroyInstance();
}

TEST_F(CutsceneTest, SkippableOnceFinishedHoldsAfterAReloadOfTheFinishedRecord) {
  // Component 0, because "once" holds nothing but its cutscene.
  Archetype_PokeWord("once", 0, kSkippableOnceFinished, 1);
  ComponentContainer* c = Make("once", "o");
  ASSERT_NE(c, nullptr);
  CutsceneComponent* cs = Of<CutsceneComponent>(c);
  EXPECT_FALSE(cs->IsSkippable());
  CutSceneInGameMgr::Start(cs);
  Frame();
  CutSceneInGameMgr::Stop(0, cs);
  Frame();
  EXPECT_TRUE(cs->IsFinished());
  const std::vector<u8> saved = ComponentRig_Save(c);
  // The record is one 32-bit word, high byte first, holding 1 for finished.
  EXPECT_EQ(saved, std::vector<u8>({0, 0, 0, 1}));

  // Loading can set the finished flag but not clear it: a zero word leaves a cutscene that has
  // already finished skippable.
  ComponentRig_Load(c, {0, 0, 0, 0});
  EXPECT_TRUE(cs->IsSkippable()) << "a zero record leaves the flag as it was";
  // A container that never finished, given the finished one's record.
  ComponentContainer* again = Make("once", "o2");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(Of<CutsceneComponent>(again)->IsSkippable());
  ComponentRig_Load(again, saved);
  EXPECT_TRUE(Of<CutsceneComponent>(again)->IsSkippable());
}

TEST_F(CutsceneTest, AFadeBeforeTheStartWaitsForBlackAndSaysSoOnce) {
  Archetype_PokeWord("scene", 1, kFadeOutBeforeStart, 1);
  Archetype_PokeFloat("scene", 1, kFadeTime, 0.5f);
  // Red is the lowest byte and blue the third, so this value gives 0x33 / 255 = 0.2 for red, 0 for
  // green and 1 for blue.
  Archetype_PokeWord("scene", 1, kFadeColour, 0x00FF0033);  // red 0x33, blue 0xFF
  ComponentContainer* c = Make("scene", "f");
  ASSERT_NE(c, nullptr);
  Overlay* o = Overlay::mpOverlay;
  o->mfFadeAlpha = 0;
  c->SendMsg(int(Id("start")), 0);
  // The rate is the inverse of the fade time: 1 / 0.5 s = 2 per second.
  EXPECT_FLOAT_EQ(o->mfFadeRate, 2.0f);
  EXPECT_FLOAT_EQ(o->mfFadeRed, 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(o->mfFadeGreen, 0.0f);
  EXPECT_FLOAT_EQ(o->mfFadeBlue, 1.0f);
  Frame();
  EXPECT_EQ(Mgr()->mnState, M::STATE_STARTING) << "not black yet";
  EXPECT_EQ(Sent(c, "black"), 0);
  // The alpha is set by hand because Frame does not update the overlay. Full alpha is what lets
  // the start go on.
  o->mfFadeAlpha = 1;
  // The second update gives the fade-out message a chance to be sent twice; the count below must
  // still be 1.
  Frame();
  Frame();
  EXPECT_EQ(Sent(c, "black"), 1);
  EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING);
}

// A fade of no time (none, below none, or no number) is over at once, towards
// black: never the other way, nor never.
TEST_F(CutsceneTest, AFadeOfNoTimeIsBlackAtOnce) {
  // Plainly dividing 1 by these would give minus infinity for -0, a falling fade for -1 and no
  // number for NaN. Each must give plus infinity instead.
  const float kTimes[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  Archetype_PokeWord("scene", 1, kFadeOutBeforeStart, 1);
  int made = 0;
  for (const float time : kTimes) {
    SCOPED_TRACE(time);
    Archetype_PokeFloat("scene", 1, kFadeTime, time);
    ComponentContainer* c = Make("scene", ("nofade" + std::to_string(made++)).c_str());
    ASSERT_NE(c, nullptr);
    Overlay* o = Overlay::mpOverlay;
    o->mfFadeAlpha = 0;
    // Cleared on each pass, so that an infinite rate left by the pass before cannot satisfy the
    // check.
    o->mfFadeRate = 0;
    c->SendMsg(int(Id("start")), 0);
    EXPECT_EQ(o->mfFadeRate, std::numeric_limits<float>::infinity());
    o->mfFadeAlpha = 1;
    Frame();
    Frame();
    CutSceneInGameMgr::Stop(1, nullptr);
    // Lets the stop settle, since the next pass can only start directly when nothing is current.
    for (int i = 0; i < 3; ++i) Frame();
    ASSERT_EQ(Mgr()->mpCurrent, nullptr);
  }
}

TEST_F(CutsceneTest, WithCamerasDoneEndingItEndsWhenTheLastCameraIsDone) {
  Archetype_PokeWord("scene", 1, kEndWhenCamerasDone, 1);
  ComponentContainer* c = Make("scene", "long");
  ASSERT_NE(c, nullptr);
  CameraComponent* cam = Of<CameraComponent>(c);
  c->SendMsg(int(Id("start")), 0);
  // 45 steps of 1/30 s make 1.5 s, which is short of the track's two seconds, so the camera is not
  // done and the scene must still be running.
  for (int i = 0; i < 45; ++i) {
    ComponentRig_Step(1.0f / 30);
    Frame();
  }
  EXPECT_FALSE(cam->AnimIsDone());
  EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING);
  // Brings the track to 2.6 s, past its end. The manager learns of it only in the updates that
  // follow.
  ComponentRig_Step(1.1f);
  EXPECT_TRUE(cam->AnimIsDone());
  Frame();
  Frame();
  EXPECT_EQ(Sent(c, "finished"), 1);
  EXPECT_EQ(Mgr()->mnState, M::STATE_IDLE);
}

TEST_F(CutsceneTest, FrozenTimeStillRunsTheCutsceneOnTheUnscaledStep) {
  ComponentContainer* c = Make("scene", "t");
  ASSERT_NE(c, nullptr);
  c->SendMsg(int(Id("start")), 0);
  Frame();
  Frame();
  const float before = Mgr()->mfRunTime;
  // With this multiplier and a step of 0 passed in, only the unscaled step can move the run time:
  // two updates of 0.25 add 0.5. TearDown sets both values back to 0 for the next test.
  TimeScale::SetDeltaMultiplier(-1);
  TimeScale::mvUnscaledDelta = 0.25f;
  Frame(0.0f);
  Frame(0.0f);
  EXPECT_FLOAT_EQ(Mgr()->mfRunTime, before + 0.5f);
}

TEST_F(CutsceneTest, TheGameCameraIsTheActiveCameraThenTheLastOne) {
  EXPECT_EQ(M::GetCamera(), nullptr) << "before any cutscene";
  ComponentContainer* c = Make("scene", "long");
  ASSERT_NE(c, nullptr);
  c->SendMsg(int(Id("start")), 0);
  // A current cutscene gives the game no camera until it is running.
  EXPECT_EQ(M::GetCamera(), nullptr) << "still starting";
  Frame();
  // A quarter of the two-second flight, which puts the eye at x 5 on its way to 20.
  ComponentRig_Step(0.5f);
  CamGame* cam = M::GetCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_NEAR(cam->cam.eye.x, 5.0f, 1e-3f);
  EXPECT_NEAR(cam->cam.target.z, -10.0f, 1e-3f);
  c->SendMsg(int(Id("stop")), 0);
  Frame();
  // The same pointer comes back after the end, still showing the view it had at the stop.
  EXPECT_EQ(M::GetCamera(), cam) << "the last one afterwards";
  EXPECT_NEAR(cam->cam.eye.x, 5.0f, 1e-3f);
}

// Takes the place of the ray cast: whatever the two ends are, it reports a hit a quarter of the
// way along. It also checks the filter the manager passes.
int HalfwayRay(const V_t*, const V_t*, unsigned int filterInfo, float* fraction) {
  EXPECT_EQ(filterInfo, 39u);
  *fraction = 0.25f;
  return 1;
}

TEST_F(CutsceneTest, CameraCollisionPullsTheTargetToTheHit) {
  Archetype_PokeWord("scene", 1, kCameraCollision, 1);
  ComponentContainer* c = Make("scene", "long");
  ASSERT_NE(c, nullptr);
  c->SendMsg(int(Id("start")), 0);
  Frame();
  ComponentRig_Step(0.0f);  // the first sample of the tracks
  // The cast happens inside GetCamera, so the replacement is needed around that one call only. It
  // is put back before the ASSERT, which could leave the test early and let the replacement reach
  // later tests.
  auto* saved = M::spRayCast;
  M::spRayCast = HalfwayRay;
  CamGame* cam = M::GetCamera();
  M::spRayCast = saved;
  ASSERT_NE(cam, nullptr);
  // Eye (0, 0, 0), target (0, 0, -10): a quarter of the way.
  EXPECT_NEAR(cam->cam.target.z, -2.5f, 1e-4f);
  // The shortened target belongs to the camera handed to the game. Writing it into the component's
  // camera would shorten it again on each call.
  EXPECT_NEAR(Of<CameraComponent>(c)->GetCamera()->cam.target.z, -10.0f, 1e-4f) << "the camera keeps its own";
}

TEST_F(CutsceneTest, ABlendInRunsFromTheViewBeforeTheStart) {
  ComponentContainer* first = Make("scene", "a");
  ASSERT_NE(first, nullptr);
  first->SendMsg(int(Id("start")), 0);
  Frame();
  // Copied by value, because the camera behind the pointer changes once the next cutscene runs.
  const V_t before = M::GetCamera()->cam.eye;  // the default camera, no track
  first->SendMsg(int(Id("stop")), 0);
  Frame();
  Archetype_PokeWord("scene", 1, kBlendIn, 1);
  Archetype_PokeFloat("scene", 1, kBlendInTime, 1.0f);
  ComponentContainer* c = Make("scene", "long");
  ASSERT_NE(c, nullptr);
  c->SendMsg(int(Id("start")), 0);
  Frame();
  ComponentRig_Step(1.0f);  // the shot's eye is at x 10
  // A quarter of the one-second blend, so the old view still weighs 0.75. Were the old eye at x 0,
  // the result would be 10 - 10 * 0.75 = 2.5.
  Frame(0.25f);
  const CamGame* cam = M::GetCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_NEAR(cam->cam.eye.x, 10.0f + (before.x - 10.0f) * 0.75f, 1e-3f);
  // Takes the blend to 1.25 s in all, past its end, where the view must rest on the shot and not
  // run beyond it.
  Frame(1.0f);
  EXPECT_NEAR(M::GetCamera()->cam.eye.x, 10.0f, 1e-3f) << "blended in";
}

// A blend out runs its time after the stop and ends; one whose time is no
// number (a damaged record) ends at the next update, as one of no time does,
// and the game's camera is the game's again.
TEST_F(CutsceneTest, ABlendOutEndsAfterItsTimeAndOneOfNoNumberAtOnce) {
  constexpr u32 kBlendOut = 60, kBlendOutTime = 64;
  const struct {
    float time;
    int frames;  // updates after the stop until it ends
  } cases[] = {{1.0f, 60}, {0.0f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  // Numbers the containers, so that each case makes one under a name of its own.
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.time);
    Archetype_PokeWord("scene", 1, kBlendOut, 1);
    Archetype_PokeFloat("scene", 1, kBlendOutTime, k.time);
    ComponentContainer* c = Make("scene", ("blend" + std::to_string(++n)).c_str());
    ASSERT_NE(c, nullptr);
    c->SendMsg(int(Id("start")), 0);
    Frame();
    ASSERT_NE(M::GetCamera(), nullptr);
    c->SendMsg(int(Id("stop")), 0);
    // The stop itself sets the blend out, before any update.
    ASSERT_EQ(Mgr()->mnBlendOut, 1);
    int frames = 0;
    // The limit turns a blend that never ends into a failed check instead of a test that hangs.
    while (Mgr()->mnBlendOut && frames < 600) {
      Frame();
      ++frames;
      ASSERT_TRUE(std::isfinite(Mgr()->mfRunTime));
    }
    EXPECT_GE(frames, k.frames);
    // One update of slack, since sixty float steps of 1/60 need not add up to exactly 1.
    EXPECT_LE(frames, k.frames + 1);
    while (Mgr()->mnState != M::STATE_IDLE && frames++ < 1200) Frame();
  }
}

TEST_F(CutsceneTest, TheOverlayIsToldWhetherItMaySkipAndWhetherItIsHeld) {
  struct Case {
    const char* archetype;
    int running, held, heldLong;
  };
  // The expected flags add up from parts: 1 when the cutscene may be skipped, 4 while it is held,
  // and 8 in place of 4 once the hold has lasted. A held "skippy" therefore gives 1 + 4 = 5, later
  // 1 + 8 = 9.
  const Case cases[] = {{"scene", 0, 4, 8}, {"skippy", 1, 5, 9}};
  Overlay* o = Overlay::mpOverlay;
  M::PassRenderInfoToOverlay();
  EXPECT_EQ(o->mnCutsceneFlags & ~OVERLAY_CUTSCENE_PAUSED, 0) << "without a cutscene";
  for (const Case& k : cases) {
    ComponentContainer* c = Make(k.archetype, k.archetype);
    ASSERT_NE(c, nullptr);
    CutsceneComponent* cs = Of<CutsceneComponent>(c);
    CutSceneInGameMgr::Start(cs);
    Frame();
    M::PassRenderInfoToOverlay();
    EXPECT_EQ(o->mnCutsceneFlags, k.running) << k.archetype;
    // Raising the pause only asks for it; the state changes at the next update, and likewise after
    // LowerPaused.
    cs->RaisePaused();
    Frame();
    EXPECT_EQ(Mgr()->mnState, M::STATE_PAUSED);
    M::PassRenderInfoToOverlay();
    EXPECT_EQ(o->mnCutsceneFlags, k.held) << k.archetype;
    // Four seconds of holding, enough for the flag of a long hold to replace that of a short one.
    for (int i = 0; i < 4; ++i) Frame(1.0f);
    M::PassRenderInfoToOverlay();
    EXPECT_EQ(o->mnCutsceneFlags, k.heldLong) << k.archetype;
    cs->LowerPaused();
    Frame();
    EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING);
    CutSceneInGameMgr::Stop(1, nullptr);
  }
}

TEST_F(CutsceneTest, AHoldPausesTheSoundOnceAndItsEndOrAStopResumesIt) {
  auto depths = [] {
    const Ostvale::Sound::SoundMgr* s = Ostvale::Sound::Sounds::m_instance;
    // The sound manager is only made by the first hold, so until then its absence counts as no
    // pause at all.
    return s ? std::pair<int, int>(s->mPauseDepth, s->mFullPauseDepth) : std::pair<int, int>(0, 0);
  };
  ComponentContainer* c = Make("scene", "held");
  ASSERT_NE(c, nullptr);
  CutsceneComponent* cs = Of<CutsceneComponent>(c);
  CutSceneInGameMgr::Start(cs);
  Frame();
  ASSERT_EQ(Mgr()->mnState, M::STATE_RUNNING);
  // The second round shows that a hold can pause the sound again after the first was undone. The
  // two updates within each hold show that the depth stays at 1 and does not grow per update.
  for (int hold = 1; hold <= 2; ++hold) {
    cs->RaisePaused();
    Frame();
    Frame();
    EXPECT_EQ(Mgr()->mnState, M::STATE_PAUSED) << "hold " << hold;
    EXPECT_EQ(depths(), std::make_pair(1, 1)) << "hold " << hold;
    cs->LowerPaused();
    Frame();
    EXPECT_EQ(Mgr()->mnState, M::STATE_RUNNING) << "hold " << hold;
    EXPECT_EQ(depths(), std::make_pair(0, 0)) << "hold " << hold << " over";
  }
  cs->RaisePaused();
  Frame();
  ASSERT_EQ(depths(), std::make_pair(1, 1));
  CutSceneInGameMgr::Stop(1, nullptr);
  // Checked without an update in between: the stop itself has to undo the sound's pause, as no
  // later update would see this hold end.
  EXPECT_EQ(depths(), std::make_pair(0, 0)) << "stopped while held";
  cs->LowerPaused();
}

TEST_F(CutsceneTest, CamerasAreGatheredDepthFirstUpToTheMaximum) {
  Archetype_PokeWord("holder", 0, kWithDescendants, 1);
  ComponentContainer* root = Make("holder", "root");
  ASSERT_NE(root, nullptr);
  // Children are linked at the front: made in reverse, the first child is x.
  ComponentContainer* y = Make("shot", "y", root);
  ComponentContainer* x = Make("shot", "x", root);
  ComponentContainer* x2 = Make("shot", "x2", x);
  ComponentContainer* x1 = Make("shot", "x1", x);
  ComponentContainer* x1a = Make("shot", "x1a", x1);
  ASSERT_TRUE(y && x && x1 && x2 && x1a);
  CameraComponent* got[8] = {};
  const int n = Of<CutsceneComponent>(root)->GetCameras(got, 8);
  // Each container's own camera comes before those of its children, and a branch is finished
  // before its sibling begins. x2 was made before x1, so x1 comes first.
  const std::vector<ComponentContainer*> want = {root, x, x1, x1a, x2, y};
  ASSERT_EQ(n, int(want.size()));
  for (int i = 0; i < n; ++i) EXPECT_EQ(got[i], Of<CameraComponent>(want[size_t(i)])) << i;
  // The result is the number of cameras written, and the walk ends when the room runs out: root, x
  // and x1.
  EXPECT_EQ(Of<CutsceneComponent>(root)->GetCameras(got, 3), 3);
  EXPECT_EQ(got[2], Of<CameraComponent>(x1));

  // With the six above this makes 30 cameras under one root, more than the manager takes, so Start
  // must cut the list at its maximum.
  for (int i = 0; i < 24; ++i) Make("shot", ("more" + std::to_string(i)).c_str(), root);
  CutSceneInGameMgr::Start(Of<CutsceneComponent>(root));
  EXPECT_EQ(Mgr()->mnCameraCount, M::kMaxCameras);
  Archetype_PokeWord("holder", 0, kWithDescendants, 0);
}

}  // namespace cutscene_test

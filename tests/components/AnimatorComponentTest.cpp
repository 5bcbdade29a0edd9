// The animator: playing a placed instance's animation from its parameters,
// messages and scripts, the done message, sharing one controller between the
// animators of an entity, saving mid-play, and another instance as source.
#include <gtest/gtest.h>

#include <cstring>

#include "components/AnimatorComponent.h"
#include "core/Matrix.h"
#include "entity/ArchetypeMgr.h"
#include "entity/ComponentContainerMgr.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/ComponentRig.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PropInstances.h"

namespace animator_component_test {

namespace {

// Drives animators on containers made from placed instances or an archetype, and reads the outcome
// from the entity's world x and the messages a probe collected. SetUp loads the archetypes and
// serves the instances; a test then pokes settings into an archetype's component block by byte
// offset, makes a container, steps the rig in frames of a sixtieth of a second and checks. The
// pokes come before the container is made, so that it starts out with them. The slide track moves
// x by 10 units per second, so an expected x is ten times the animation time.
constexpr float kFrame = 1.0f / 60.0f;

// The two animators of "pair" have different done messages, so a count tells whose was sent.
const char* kAnimatorXml = R"(<archetypes name="animators">
  <archetype name="door">
    <component name="a" type="animator"><crc32 name="donemessage" value="done"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="pair">
    <component name="a" type="animator"><crc32 name="donemessage" value="donea"/></component>
    <component name="b" type="animator"><crc32 name="donemessage" value="doneb"/><float name="time" value="1"/></component>
    <component name="p" type="messageprobe"/>
  </archetype>
  <archetype name="rider">
    <component name="a" type="animator"><bool name="isactive" value="true"/></component>
  </archetype>
</archetypes>)";

enum : u32 { kLoopDoor = 100, kDoor = 101, kPair = 102, kRide = 300 };

// As the tests use them, the poked offsets are 0 for the active word, 4 and 8 for the start and
// stop messages, 16 for the play mode, 24 for the time to play to and 32 for the source instance.
class AnimatorComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ComponentRig_Up());
    OutputCapture quiet;
    ComponentRig_Archetypes(kAnimatorXml);
    // Placed at the origin without a turn, so world x is the track's own slide.
    stream_.Serve(PropInstance(kLoopDoor, RigId("door"), {0, 0, 0}, {0, 0, 0, 1}, {{0, SlideTrack(0x4)}}));
    stream_.Serve(PropInstance(kDoor, RigId("door"), {0, 0, 0}, {0, 0, 0, 1}, {{0, SlideTrack()}}));
    stream_.Serve(PropInstance(kPair, RigId("pair"), {0, 0, 0}, {0, 0, 0, 1}, {{0, SlideTrack()}}));
    // Archetype 0: this instance serves as an animation source for "rider" and is not made into an
    // entity here.
    stream_.Serve(PropInstance(kRide, 0, {0, 0, 0}, {0, 0, 0, 1}, {{0, SlideTrack()}}));
    stream_.Start();
  }
  // Also runs after a failed ASSERT, which leaves the test before its Release, so a container may
  // still exist here. The script class goes while the rig is up, and the stream stops last.
  void TearDown() override {
    AnimatorComponent::DestroyTarnikClass();
    ComponentRig_Down();
    stream_.Stop();
  }
  // Makes the container from the resident entry and gives the entry back at once, also when
  // creation failed. Null means not resident or not created.
  static ComponentContainer* FromInstance(u32 id) {
    RomInstanceStr* entry = PropInstanceStream::Resident(id);
    if (!entry) return nullptr;
    Mtx_t at;
    Mtx_Identity(&at);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, entry, 1, 1, nullptr);
    entry->Delete(0);
    return c;
  }
  // Picks the i-th animator of the container, counted from 0, or null past the last; the array
  // limits the search to four.
  static AnimatorComponent* Animator(ComponentContainer* c, int i = 0) {
    Component* all[4];
    const int n = c->GetAllComponentsByType(int(AnimatorComponent::TYPE_ID), all, 4);
    return i < n ? static_cast<AnimatorComponent*>(all[i]) : nullptr;
  }
  static int Count(u32 msg) { return RigMessages_Count(msg); }
  static float X(ComponentContainer* c) { return c->world.m[12]; }

  PropInstanceStream stream_;
};

TEST_F(AnimatorComponentTest, ActiveWithThePlayFlagAndNoTimeItAnimatesEndlesslyFromReset) {
  Archetype_PokeWord("door", 0, 0, 1);
  Archetype_PokeWord("door", 0, 16, ANIMATOR_PLAY);
  ComponentContainer* c = FromInstance(kLoopDoor);
  ASSERT_NE(c, nullptr);
  AnimatorComponent* a = Animator(c);
  ASSERT_NE(a->GetController(), nullptr);
  EXPECT_TRUE(c->IsMovable());
  // 30 frames are half a second, so x is about 5; a frame moves it by 0.17, and the tolerance of
  // 0.2 allows for one frame more or less.
  ComponentRig_Step(kFrame, 30);
  EXPECT_NEAR(X(c), 5.0f, 0.2f);
  // 230 frames in all are 3.8 seconds, well past the track's one second, so x is compared with the
  // animator's own time instead of a fixed number.
  ComponentRig_Step(kFrame, 200);
  EXPECT_TRUE(a->IsPlaying());
  EXPECT_FALSE(a->GetController()->IsDone());
  EXPECT_NEAR(X(c), 10.0f * a->GetTime(), 1e-3f);
  EXPECT_EQ(Count(RigId("done")), 0);
  c->Release();
}

TEST_F(AnimatorComponentTest, PlayingToHalfwayStopsThereAndSendsTheDoneMessageOnce) {
  Archetype_PokeWord("door", 0, 0, 1);
  Archetype_PokeWord("door", 0, 16, ANIMATOR_PLAYTO);
  Archetype_PokeFloat("door", 0, 24, 0.5f);
  ComponentContainer* c = FromInstance(kDoor);
  ASSERT_NE(c, nullptr);
  // Half a second takes 30 frames; the other ten show that x holds at 5 and does not run on.
  ComponentRig_Step(kFrame, 40);
  EXPECT_FLOAT_EQ(X(c), 5.0f);
  EXPECT_EQ(Count(RigId("done")), 1);
  ComponentRig_Step(kFrame, 40);
  EXPECT_EQ(Count(RigId("done")), 1);
  EXPECT_FALSE(Animator(c)->IsPlaying());
  c->Release();
}

TEST_F(AnimatorComponentTest, ASecondAnimatorPlaysTheFirstOnesControllerAndItsDoneMessageComesBack) {
  // Component index 1 is the second animator; its target time of 1 comes from the XML.
  Archetype_PokeWord("pair", 1, 4, RigId("go"));
  Archetype_PokeWord("pair", 1, 16, ANIMATOR_PLAYTO);
  ComponentContainer* c = FromInstance(kPair);
  ASSERT_NE(c, nullptr);
  AnimatorComponent* first = Animator(c, 0);
  AnimatorComponent* second = Animator(c, 1);
  ASSERT_NE(first->GetController(), nullptr);
  EXPECT_EQ(second->GetController(), nullptr);
  EXPECT_EQ(second->GetMaster(), first);
  // Neither animator is active at reset, so nothing moves before the message.
  ComponentRig_Step(kFrame, 5);
  EXPECT_EQ(X(c), 0.0f);
  c->SendMsg(int(RigId("go")), 0);
  EXPECT_TRUE(first->IsPlaying());
  // One second is 60 frames; two spare ones let the end be reached despite rounding.
  ComponentRig_Step(kFrame, 62);
  EXPECT_FLOAT_EQ(X(c), 10.0f);
  EXPECT_EQ(Count(RigId("doneb")), 1);
  EXPECT_EQ(Count(RigId("donea")), 0);
  EXPECT_FLOAT_EQ(second->GetTime(), 1.0f) << "asked through the second, answered by the first";
  c->Release();
}

TEST_F(AnimatorComponentTest, SavedAndLoadedMidPlayItGoesOnToTheSameTarget) {
  Archetype_PokeWord("door", 0, 4, RigId("open"));
  Archetype_PokeWord("door", 0, 8, RigId("halt"));
  Archetype_PokeWord("door", 0, 16, ANIMATOR_PLAYTO);
  Archetype_PokeFloat("door", 0, 24, 0.8f);
  ComponentContainer* c = FromInstance(kDoor);
  ASSERT_NE(c, nullptr);
  c->SendMsg(int(RigId("open")), 0);
  // 24 frames are 0.4 seconds, so the save is taken at x = 4, halfway to the target of 0.8.
  ComponentRig_Step(kFrame, 24);
  const std::vector<u8> saved = ComponentRig_Save(c);
  EXPECT_EQ(saved.size(), 20u + 4u) << "the animator's record with its clock, and the probe's word";

  // The stop message sends nothing.
  c->SendMsg(int(RigId("halt")), 0);
  // Long enough to reach the target had the stop not worked.
  ComponentRig_Step(kFrame, 90);
  EXPECT_NEAR(X(c), 4.0f, 0.2f);
  EXPECT_EQ(Count(RigId("done")), 0);
  // Setting the time is a play of its own, done at once.
  Animator(c)->SetTime(0.0f);
  ComponentRig_Step(kFrame);
  EXPECT_EQ(X(c), 0.0f);
  // Drops what the SetTime play sent, so that the count below covers the loaded play alone.
  ComponentRig_Messages().clear();

  // The state was saved before the stop message, so loading it sets the animator playing again,
  // from 0.4 towards 0.8.
  ComponentRig_Load(c, saved);
  ComponentRig_Step(kFrame, 90);
  EXPECT_FLOAT_EQ(X(c), 8.0f);
  EXPECT_EQ(Count(RigId("done")), 1);
  c->Release();
}

TEST_F(AnimatorComponentTest, ScriptsAimTheAnimatorAndReadItsTime) {
  const char* source = "function drive(a) a:playto(0.25) return 1 end\nfunction at(a) return a:gettime() end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(source, int(std::strlen(source)), "animator.ds"), 1);
  ComponentContainer* c = FromInstance(kDoor);
  ASSERT_NE(c, nullptr);
  AnimatorComponent* a = Animator(c);
  // The result slot lies well away from slot 0, which holds the argument.
  const int kResult = 100;
  VM::SetTable(&VM::maFullStack[0], a->GetTarnikTable());
  DScriptMgr::Call(RigId("drive"), 1, kResult);
  // 0.25 seconds need 15 frames; the rest show that the time stays at the target.
  ComponentRig_Step(kFrame, 30);
  VM::SetTable(&VM::maFullStack[0], a->GetTarnikTable());
  DScriptMgr::Call(RigId("at"), 1, kResult);
  ASSERT_TRUE(VM::IsNumber(&VM::maFullStack[kResult]));
  EXPECT_FLOAT_EQ(VM::GetNumber(&VM::maFullStack[kResult]), 0.25f);
  EXPECT_FLOAT_EQ(X(c), 2.5f);
  c->Release();
}

TEST_F(AnimatorComponentTest, ASourceInstancesAnimationMovesTheEntityFromWhereItStands) {
  Archetype_PokeWord("rider", 0, 16, ANIMATOR_PLAY);
  Archetype_PokeFloat("rider", 0, 24, 1.0f);
  Archetype_PokeWord("rider", 0, 32, kRide);
  RomInstanceStr* source = PropInstanceStream::Resident(kRide);
  ASSERT_NE(source, nullptr);
  Mtx_t at;
  Mtx_Identity(&at);
  // An offset along z, which the slide does not touch, shows whether the entity's own place is
  // kept.
  at.m[14] = 5.0f;
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, int(RigId("rider")), 1, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(Animator(c)->GetController(), nullptr);
  ComponentRig_Step(kFrame, 30);
  EXPECT_NEAR(X(c), 5.0f, 0.2f);
  EXPECT_FLOAT_EQ(c->world.m[14], 5.0f);
  c->Release();
  source->Delete(0);

  // A source that is not resident leaves the animator without a controller.
  Archetype_PokeWord("rider", 0, 32, 0xBAD);
  // Has to be in place before the container is made, as the message is printed during creation.
  OutputCapture out;
  c = ComponentContainerMgr::CreateContainer(&at, int(RigId("rider")), 1, 0, 0, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Animator(c)->GetController(), nullptr);
  EXPECT_NE(out.Take().find("not resident"), std::string::npos);
  ComponentRig_Step(kFrame, 3);
  EXPECT_FLOAT_EQ(c->world.m[14], 5.0f);
  c->Release();
}

}  // namespace

}  // namespace animator_component_test

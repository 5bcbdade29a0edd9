// The sound component over the sound layer and a bank of the test's own:
// starts by message, restarts of looping sounds, the retry of one that cannot
// start, the position it follows, and what it saves.
#include <string>
#include <vector>

#include "components/SoundComponent.h"
#include "sound/SoundEmitter.h"
#include "tests/components/ComponentTestRig.h"
#include "tests/sound/SoundRig.h"

namespace {

using Ostvale::Crc32;
using soundrig::Sounds;
using soundrig::Wav;

// A one-shot, a looping and a positional looping effect; a looping one in a
// group that is never loaded, so it cannot start.
const char kBank[] = R"(<bank>
  <group name="static">
    <event name="beep" id="1" category="1"><sample file="beep.wav"/></event>
    <event name="hum" id="2" category="1" loop="1"><sample file="beep.wav"/></event>
    <event name="ping" id="3" category="1" loop="1" mode="3d" maxinstances="2"><sample file="beep.wav"/></event>
  </group>
  <group name="swap"><event name="drone" id="4" category="1" loop="1"><sample file="beep.wav"/></event></group>
</bank>)";

// The numbers here have to agree with the bank above: the ids 1 to 4 are those of its events, and
// swpgroupid is the index of the event group, 0 for "static" and 1 for "swap".
const char kDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <soundsettings name="soundsettings"><group name="sfx"/></soundsettings>
  <sfxbanks name="banks"><sfxbank file="test" folder_wii="global/snd_wii"/></sfxbanks>
  <sfxeventgroups name="test">
    <sfxeventgroup name="static" index="0" static="1"/>
    <sfxeventgroup name="swap" index="1"/>
  </sfxeventgroups>
  <sounds name="s">
    <group name="sfx">
      <sound name="beep" id="1" swpgroupid="0" prjid="test"/>
      <sound name="hum" id="2" swpgroupid="0" prjid="test"/>
      <sound name="ping" id="3" swpgroupid="0" prjid="test"/>
      <sound name="drone" id="4" swpgroupid="1" prjid="test"/>
    </group>
  </sounds>
</descriptors>
)";

// The archetype names no sound. Speaker gives each container its own through a parameter record,
// so one archetype serves all the tests.
const char* kSoundXml = R"(<archetypes name="sounds">
  <archetype name="speaker">
    <component name="s" type="sound"><crc32 name="startmessage" value="play"/><crc32 name="stopmessage" value="hush"/></component>
  </archetype>
</archetypes>)";

// The components' rig over the sound rig's disc and manager.
class SoundComponentTest : public soundrig::SoundRig {
 protected:
  void SetUp() override {
    SoundRig::SetUp();
    ASSERT_TRUE(ComponentRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kSoundXml);
    }
    // The disc with the bank has to be mounted before the manager starts on it. "beep.wav" is the
    // one sample that all four events share.
    MountBankDisc(kBank, {{"beep.wav", Wav(400, 3000)}});
    StartManager(kDescriptors);
  }
  void TearDown() override {
    // Components may still hold playing events, so they go before the sound layer does.
    ComponentRig_Down();
    SoundRig::TearDown();
  }

  // A speaker of the sound, with "positional" as given.
  SoundComponent* Speaker(int id, const char* sound, bool positional = false) {
    ComponentContainer* c = ComponentRig_Make("speaker", id);
    if (!c) return nullptr;
    auto* s = static_cast<SoundComponent*>(c->GetComponentByType(int(SoundComponent::TYPE_ID)));
    // The record is kept in the fixture, so its bytes outlive the load and the containers, which
    // are gone by the end of TearDown. Holding it by pointer keeps its address fixed as the vector
    // grows.
    records_.push_back(std::make_unique<GameBytes>(
        Chain({{RigId("name"), 2, 0, Words({RigId(sound)})},
               {RigId("positional"), 2, COMPONENTHEADER_LAST, Words({positional ? 1u : 0u})}})));
    // The second block carries the last mark that ends the chain; another parameter would have to
    // be put before it.
    s->LoadParams(records_.back()->Chain(), 1);
    return s;
  }
  // A frame of the world: the components, then the sound manager.
  void Tick(float dt = 1.0f / 60) {
    ComponentRig_Step(dt);
    Frame(dt);
  }
  static bool Playing(FMOD::Event* e) {
    // The state is a set of bits, so the playing bit is tested on its own. A null event or a
    // failed query counts as not playing.
    FMOD_EVENT_STATE state = 0;
    return e && e->getState(&state) == FMOD_OK && (state & FMOD_EVENT_STATE_PLAYING);
  }

  std::vector<std::unique_ptr<GameBytes>> records_;
};

const int kPlay = int(RigId("play")), kHush = int(RigId("hush"));

TEST_F(SoundComponentTest, OneShotPlaysOncePerStartAndIgnoresAStartWhilePlaying) {
  SoundComponent* s = Speaker(1, "beep");
  ASSERT_NE(s, nullptr);
  s->GetContainer()->SendMsg(kPlay, 0);
  // The message merely asks for a start. The event is made at the next update, so there is nothing
  // playing yet.
  EXPECT_EQ(s->State(), SoundComponent::STATE_START);
  ComponentRig_Step(1.0f / 60);
  ASSERT_EQ(s->State(), SoundComponent::STATE_PLAYING);
  FMOD::Event* first = s->Event();
  EXPECT_TRUE(Playing(first));
  s->GetContainer()->SendMsg(kPlay, 0);
  EXPECT_EQ(s->Event(), first) << "a start while it plays is ignored";
  EXPECT_EQ(s->State(), SoundComponent::STATE_PLAYING);
  // The sound layer is advanced first so that the beep can end, and the component finds that out
  // in its own step afterwards.
  Frame();
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(s->State(), SoundComponent::STATE_IDLE) << "ended: a one-shot is not started again";
  EXPECT_EQ(s->Event(), nullptr);
  Tick();
  EXPECT_EQ(s->State(), SoundComponent::STATE_IDLE);
}

TEST_F(SoundComponentTest, LoopingSoundStoppedByTheLayerStartsAgainAtTheNextUpdate) {
  SoundComponent* s = Speaker(1, "hum");
  ASSERT_NE(s, nullptr);
  s->Start();
  Tick();
  FMOD::Event* first = s->Event();
  ASSERT_TRUE(Playing(first));
  // Stopped directly at the event, without the component being told. It takes one step to notice
  // and go back to the start state, and a second one to play again.
  first->stop(true);
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(s->State(), SoundComponent::STATE_START);
  ComponentRig_Step(1.0f / 60);
  EXPECT_EQ(s->State(), SoundComponent::STATE_PLAYING);
  EXPECT_TRUE(Playing(s->Event()));

  // Unlike a start, a stop takes effect at once: the event is gone with no step in between.
  s->GetContainer()->SendMsg(kHush, 0);
  EXPECT_EQ(s->State(), SoundComponent::STATE_IDLE);
  EXPECT_EQ(s->Event(), nullptr);
}

TEST_F(SoundComponentTest, LoopingSoundThatCannotStartRetriesEverySecondUntilStopped) {
  SoundComponent* s = Speaker(1, "drone");
  ASSERT_NE(s, nullptr);
  s->Start();
  // This step makes the first try, which fails and begins the wait. Three more steps bring the
  // wait to 0.75 s and the fourth to 1.0 s. Steps of 0.25 add up exactly in binary, so the limit
  // is met without rounding.
  ComponentRig_Step(0.25f);
  EXPECT_EQ(s->State(), SoundComponent::STATE_WAITING);
  ComponentRig_Step(0.25f, 3);
  EXPECT_EQ(s->State(), SoundComponent::STATE_WAITING);
  ComponentRig_Step(0.25f);
  EXPECT_EQ(s->State(), SoundComponent::STATE_START) << "after 1.0 s";
  ComponentRig_Step(0.25f);
  EXPECT_EQ(s->State(), SoundComponent::STATE_WAITING) << "tried again";
  s->GetContainer()->SendMsg(kHush, 0);
  // Two seconds would be enough for two more tries if the retry were still pending.
  ComponentRig_Step(0.25f, 8);
  EXPECT_EQ(s->State(), SoundComponent::STATE_IDLE) << "the stop cancels the retry";

  // "drone" has a record but its group is not loaded, which may change, so it waits. This name has
  // no record at all, so there is nothing to wait for.
  SoundComponent* unknown = Speaker(2, "nosuchsound");
  unknown->Start();
  ComponentRig_Step(0.25f);
  EXPECT_EQ(unknown->State(), SoundComponent::STATE_IDLE) << "a sound without a record gives up";
}

TEST_F(SoundComponentTest, PositionalEventFollowsTheContainer) {
  // Both speakers play the same event at the same time, which the bank allows with its
  // maxinstances of 2. They differ only in the positional parameter.
  SoundComponent* placed = Speaker(1, "ping", true);
  SoundComponent* plain = Speaker(2, "ping", false);
  ASSERT_TRUE(placed && plain);
  for (SoundComponent* s : {placed, plain}) {
    ComponentContainer* c = s->GetContainer();
    c->local.m[12] = 4.0f;
    c->local.m[13] = 5.0f;
    c->EnableMovable();
    s->Start();
  }
  Tick();
  FMOD_VECTOR pos;
  ASSERT_EQ(placed->Event()->get3DAttributes(&pos, nullptr), FMOD_OK);
  EXPECT_EQ(pos.x, 4.0f);
  ASSERT_EQ(plain->Event()->get3DAttributes(&pos, nullptr), FMOD_OK);
  // The container is at x 4 like the other one, so a 0 shows that its position was not passed on.
  EXPECT_EQ(pos.x, 0.0f) << "started without a position";
  placed->GetContainer()->local.m[12] = -3.0f;
  Tick();
  placed->Event()->get3DAttributes(&pos, nullptr);
  EXPECT_EQ(pos.x, -3.0f);
}

TEST_F(SoundComponentTest, OnlyAPlayingSoundIsSavedAsPlaying) {
  SoundComponent* s = Speaker(1, "hum");
  SoundComponent* stuck = Speaker(2, "drone");
  ASSERT_TRUE(s && stuck);
  s->Start();
  // Started but not yet stepped, so nothing is playing and the saved word is 0.
  EXPECT_EQ(ComponentRig_Save(s->GetContainer()), (std::vector<u8>{0, 0, 0, 0})) << "state 1";
  stuck->Start();
  // The step runs both containers: the drone fails and waits, and the hum begins to play, which
  // the checks below rely on.
  ComponentRig_Step(0.25f);
  ASSERT_EQ(stuck->State(), SoundComponent::STATE_WAITING);
  EXPECT_EQ(ComponentRig_Save(stuck->GetContainer()), (std::vector<u8>{0, 0, 0, 0})) << "state 3";
  ASSERT_EQ(s->State(), SoundComponent::STATE_PLAYING);
  // The word is saved big-endian, so the 1 is in the last byte. It says whether the sound plays
  // and is not the state's own number.
  EXPECT_EQ(ComponentRig_Save(s->GetContainer()), (std::vector<u8>{0, 0, 0, 1}));

  // A record saying it played starts it anew; one saying not stops it.
  ComponentRig_Load(stuck->GetContainer(), {0, 0, 0, 1});
  EXPECT_EQ(stuck->State(), SoundComponent::STATE_START);
  ComponentRig_Load(s->GetContainer(), {0, 0, 0, 0});
  EXPECT_EQ(s->State(), SoundComponent::STATE_IDLE);
  EXPECT_EQ(s->Event(), nullptr);
}

}  // namespace

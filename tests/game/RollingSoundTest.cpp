// The rolling sound over a physics world and the sound layer: a dropped
// ball's contact sound and loop, short and long hops, and the loop's pitch
// and volume by speed; what it saves and what a load or reset asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/PhysicalDynamicShapeComponent.h"
#include "game/types/RollingSoundComponent.h"
#include "sound/SoundEmitter.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/game/BallRig.h"
#include "tests/sound/SoundRig.h"

namespace rolling_sound_test {

using Ostvale::Sound::SoundEmitter;
using soundrig::Wav;

const char* kBallXml = "<archetypes name=\"rolling\"><archetype name=\"roller\">" BALL_COMPONENT
                       R"(<component name="r" type="rollingsound"><crc32 name="contactsound" value="clack"/>)"
                       R"(<crc32 name="rollingsound" value="roll"/><float name="minspeed" value="3"/>)"
                       R"(<crc32 name="startmessage" value="listen"/><crc32 name="stopmessage" value="deaf"/>)"
                       "</component></archetype></archetypes>";

constexpr float kStep = 1.0f / 60;

class RollingSoundTest : public soundrig::SoundRig {
 protected:
  void SetUp() override {
    SoundRig::SetUp();
    ASSERT_TRUE(BallRig_Up());
    {
      OutputCapture quiet;
      ComponentRig_Archetypes(kBallXml);
    }
    // A clack of an eighth of a second and a looping roll.
    MountStaticBank({{"clack", 1, "clack.wav"}, {"roll", 2, "roll.wav", R"( loop="1" volume="0.8")"}},
                    {{"clack.wav", Wav(4000, 3000)}, {"roll.wav", Wav(800, 3000)}});
  }
  void TearDown() override {
    if (ball_) ball_->Release();
    BallRig_Down();
    SoundRig::TearDown();
  }

  // A frame of the world: physics, components, then the sound layer.
  void Tick(int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      BallRig_World(kStep);
      Frame(kStep);
    }
  }
  // The ball listening, its body made and entering the world at the height.
  RollingSoundComponent* Ball(float height) {
    ball_ = ComponentRig_Make("roller", 7);
    if (!ball_) return nullptr;
    BallRig_Place(ball_, 0, height, 0);
    ball_->SendMsg(int(RigId("listen")), 0);
    Tick(2);
    ball_->SendMsg(int(RigId("on")), 0);
    return static_cast<RollingSoundComponent*>(ball_->GetComponentByType(int(RollingSoundComponent::TYPE_ID)));
  }
  // Frames until the ball rolls with its loop playing (at most n).
  bool UntilRolling(RollingSoundComponent* r, int n = 240) {
    for (int i = 0; i < n; ++i) {
      if (r->GetState() == ROLLING_ROLLING && Playing(r)) return true;
      Tick();
    }
    return false;
  }
  static bool Playing(RollingSoundComponent* r) {
    FMOD::Event* e = r->GetHandle();
    return e && SoundEmitter::IsPlaying(&e);
  }

  ComponentContainer* ball_ = nullptr;
};

TEST_F(RollingSoundTest, ADroppedBallPlaysTheContactSoundOnceThenTheLoop) {
  RollingSoundComponent* r = Ball(2.0f);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetState(), ROLLING_SILENT);
  int contactSounds = 0;
  FMOD::Event* clack = nullptr;
  s32 last = r->GetState();
  for (int i = 0; i < 180; ++i) {
    Tick();
    if (r->GetState() == ROLLING_CONTACT_SOUND && last != ROLLING_CONTACT_SOUND) {
      ++contactSounds;
      clack = r->GetHandle();
      EXPECT_TRUE(Playing(r)) << "the contact sound plays at once";
    }
    last = r->GetState();
  }
  EXPECT_EQ(contactSounds, 1);
  EXPECT_EQ(r->GetState(), ROLLING_ROLLING);
  EXPECT_TRUE(Playing(r)) << "the loop";
  EXPECT_NE(r->GetHandle(), clack);
  EXPECT_EQ(r->GetFlags() & ROLLING_ATTACHED, ROLLING_ATTACHED);
}

TEST_F(RollingSoundTest, AHopShorterThanTheGraceKeepsTheLoopALongerOneStopsIt) {
  RollingSoundComponent* r = Ball(0.5f);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(UntilRolling(r));
  hkpRigidBody* body = r->GetBody();
  FMOD::Event* loop = r->GetHandle();
  BallRig_SetSpeed(body, 0, 0.2f, 0);  // off the floor for about 0.04 s
  for (int i = 0; i < 30; ++i) {
    Tick();
    ASSERT_NE(r->GetState(), ROLLING_SILENT) << "frame " << i;
    ASSERT_EQ(r->GetHandle(), loop) << "frame " << i;
  }
  EXPECT_TRUE(Playing(r));

  BallRig_SetSpeed(body, 0, 1.5f, 0);  // about 0.3 s in the air, landing soft
  bool silenced = false;
  for (int i = 0; i < 30 && !silenced; ++i) {
    Tick();
    silenced = r->GetState() == ROLLING_SILENT;
  }
  EXPECT_TRUE(silenced);
  EXPECT_EQ(r->GetHandle(), nullptr);
  EXPECT_TRUE(UntilRolling(r)) << "a soft landing starts the loop again, with no contact sound";
}

TEST_F(RollingSoundTest, TheLoopFollowsTheSpeedInPitchAndVolume) {
  RollingSoundComponent* r = Ball(0.5f);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(UntilRolling(r));
  FMOD::Event* loop = r->GetHandle();
  // The instance's own volume and pitch as started (1 and 0 octaves); the
  // event's made volume applies on top of them.
  const float ownVolume = 1.0f;
  struct Case {
    float speed, octaves, volume;
  };
  const Case cases[] = {{2, -0.5f, 0.5f}, {4, 0, 1}, {9, 0, 1}, {0.4f, -0.9f, 0.2f}, {0, -1, 0.2f}};
  for (const Case& c : cases) {
    BallRig_SetSpeed(r->GetBody(), c.speed, 0, 0);
    ComponentRig_Step(kStep);  // the components alone: the speed stays as set
    ASSERT_EQ(r->GetHandle(), loop);
    float octaves = 0;
    loop->getPitch(&octaves, FMOD_EVENT_PITCHUNITS_OCTAVES);
    EXPECT_NEAR(octaves, c.octaves, 1e-4f) << "at " << c.speed;
    EXPECT_NEAR(SoundEmitter::GetVolume(&loop), ownVolume * c.volume, 1e-4f) << "at " << c.speed;
  }
}

TEST_F(RollingSoundTest, TheRecordSaysWhetherItListensAndLoadingZeroStopsItLikeTheStopMessage) {
  RollingSoundComponent* r = Ball(0.5f);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(UntilRolling(r));
  const auto save = [&] {
    std::vector<u8> bytes(r->PersistenceSize(), 0xEE);
    EXPECT_EQ(r->PersistenceSave(bytes.data()), bytes.data() + bytes.size());
    return bytes;
  };
  const auto load = [&](std::vector<u8> bytes) { r->PersistenceLoad(bytes.data()); };
  EXPECT_EQ(save(), std::vector<u8>({0, 0, 0, 1}));

  // A start asked for, then a load of the detached state: stopped.
  ball_->SendMsg(int(RigId("listen")), 0);
  load({0, 0, 0, 0});
  Tick();
  EXPECT_EQ(r->GetFlags() & (ROLLING_ATTACHED | ROLLING_START_REQUESTED | ROLLING_STOP_REQUESTED), 0u);
  EXPECT_EQ(r->GetHandle(), nullptr) << "the sound stopped";
  EXPECT_EQ(save(), std::vector<u8>({0, 0, 0, 0}));

  load({0, 0, 0, 7});
  Tick();
  EXPECT_EQ(r->GetFlags() & ROLLING_ATTACHED, ROLLING_ATTACHED);
  r->PersistenceReset();  // "isactivestartup" is 0
  Tick();
  EXPECT_EQ(r->GetFlags() & ROLLING_ATTACHED, 0u);
}

}  // namespace rolling_sound_test

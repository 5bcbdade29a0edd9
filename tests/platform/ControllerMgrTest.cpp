/*
 * Runs the controller manager against fake remotes. A test sets what a remote reports, advances
 * the manager frame by frame, and checks the button words, connection states and device types in
 * the channel's input, or what reached the library as WPAD_GetRecord tells it. The manager is a
 * singleton, made anew for each test, while the state inside a test carries over from one frame to
 * the next, so the order and number of updates are part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ControllerMgr.h"
#include "platform/SystemLayer.h"
#include "tests/fixtures/FakeRemotes.h"
#include "tests/fixtures/HeapFigures.h"

namespace {

constexpr float kFrame = 1.0f / 60;

class Controllers : public testing::Test {
 protected:
  void SetUp() override {
    Brashwing_vDelta = kFrame;
    ControllerMgr::CreateInstance();
    mgr_ = ControllerMgr::mpInstance;
    ASSERT_NE(mgr_, nullptr);
    mgr_->CreateInternal(nullptr);
  }
  void TearDown() override {
    // A test may have destroyed the manager itself, so the instance can be null here. Where it
    // exists, the internals go first, since they are reached through the instance.
    if (ControllerMgr::mpInstance) {
      ControllerMgr::mpInstance->DestroyInternal();
      ControllerMgr::DestroyInstance();
    }
    Brashwing_vDelta = 0;
  }
  // The remote goes on reporting this one sample at each read until a test replaces it, so a
  // button in it counts as held over the following frames.
  void Connect(u32 channel, KPADStatus sample = FakeRemotes::Resting()) {
    remotes_.channel[channel].connected = true;
    remotes_.channel[channel].sample = sample;
  }
  // Runs the update alone, without the step that sets HOME apart, so the words are seen as the
  // update left them, with HOME among the other buttons.
  void Frames(int n, float dt = kFrame) {
    for (int i = 0; i < n; ++i) mgr_->Update(dt);
  }
  // Frames as the game takes them: the remotes read, then HOME first.
  void GameFrames(int n) {
    for (int i = 0; i < n; ++i) {
      mgr_->Update(kFrame);
      mgr_->TakeButtonsWithHome();
    }
  }
  Input* In(u32 channel) { return mgr_->channelInput[channel]; }

  // As a member of the fixture this is built before SetUp and destroyed after TearDown, so the
  // fake remotes are in place for the manager's whole life.
  FakeRemotes remotes_;
  ControllerMgr* mgr_ = nullptr;
};

TEST_F(Controllers, CreationSetsTheLibraryUpAndDestructionGivesEverythingBack) {
  WPADRecord r = WPAD_GetRecord();
  EXPECT_NE(r.alloc, nullptr);
  EXPECT_EQ(r.inits, 1u);
  EXPECT_FLOAT_EQ(r.pos[3].sensitivity, 1);
  EXPECT_EQ(mgr_->enabledChannels, 0xFu);
  EXPECT_EQ(mgr_->mainInput, In(0));
  EXPECT_EQ(mgr_->playerChannel[0], 0);
  EXPECT_NE(mgr_->keyboard, nullptr);
  // Tries the allocator pair that creation handed to the library: a block taken with one function
  // has to be accepted by the other.
  void* block = r.alloc(64);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(r.free(block), 1);

  // The fixture's own manager goes first, so that the heap figures span exactly one whole life of
  // another: instance, internals, and both undone again. TearDown then finds no instance and skips
  // its part.
  mgr_->DestroyInternal();
  ControllerMgr::DestroyInstance();
  HeapFigures before;
  ControllerMgr::CreateInstance();
  ControllerMgr::mpInstance->CreateInternal(nullptr);
  ControllerMgr::mpInstance->DestroyInternal();
  ControllerMgr::DestroyInstance();
  EXPECT_EQ(HeapFigures().Used(), before.Used());
  ControllerMgr::DestroyInstance();  // safe with none
}

TEST_F(Controllers, TheDescriptorSetsEveryChannelsParameters) {
  ControllerMgr::WiiInputDesc desc = {};
  desc.accel = {0.1f, 0.9f, 0};
  desc.cursor = {0.2f, 0.8f, 0};
  desc.horizon = {0.3f, 0.7f, 0};
  desc.distance = {0.4f, 0.6f, 0};
  desc.emitterDistance = 0.3f;
  // Creation may have counted resets of its own, so the test compares the count before and after
  // the call and expects one more.
  const u32 resets = WPAD_GetRecord().resets;
  mgr_->WiiControllerDescriptorReady(&desc);
  WPADRecord r = WPAD_GetRecord();
  // In each group the first value arrives as the play radius and the second as the sensitivity.
  // The four checks look at channels 2, 1, 0 and 3 in turn, so parameters that reached a single
  // channel would fail here.
  EXPECT_FLOAT_EQ(r.acc[2].playRadius, 0.1f);
  EXPECT_FLOAT_EQ(r.pos[1].sensitivity, 0.8f);
  EXPECT_FLOAT_EQ(r.hori[0].playRadius, 0.3f);
  EXPECT_FLOAT_EQ(r.dist[3].sensitivity, 0.6f);
  EXPECT_FLOAT_EQ(r.objInterval, 0.3f);
  EXPECT_EQ(r.resets, resets + 1);
}

TEST_F(Controllers, ARemoteGivesButtonsPointerAndRoll) {
  KPADStatus s = FakeRemotes::Resting();
  s.held = KPAD_BUTTON_A | KPAD_BUTTON_1 | KPAD_BUTTON_HOME | KPAD_BUTTON_LEFT | 0x0020;  // 0x0020 is not mapped
  s.pos = {0.5f, -0.25f};
  s.horizon = {0, 1};  // rolled a quarter turn
  Connect(0, s);
  Frames(1);
  Input* in = In(0);
  EXPECT_EQ(in->state, 1);
  EXPECT_EQ(in->raw, INPUT_BTN_A | INPUT_BTN_ONE | INPUT_HOME | INPUT_DIR_LEFT);
  EXPECT_FLOAT_EQ(in->pointerX, 0.5f);
  EXPECT_FLOAT_EQ(in->pointerDistance, 2);
  // The quarter turn comes out as 1.5 pi, about 4.712, which is the same direction as a quarter
  // turn the other way, given as a positive angle.
  EXPECT_NEAR(in->orientation[2], 1.5f * 3.14159265f, 1e-5);
  EXPECT_TRUE(in->flags & INPUT_POINTER_VALID);
  EXPECT_EQ(in->sampleCount, 4);

  // Without a valid pointer the flag clears and the roll is 0.
  s.pointerValid = 0;
  remotes_.channel[0].sample = s;
  Frames(1);
  EXPECT_FALSE(in->flags & INPUT_POINTER_VALID);
  EXPECT_NEAR(in->orientation[2], 0.0f, 1e-6);
  // The position reads the same with and without a valid pointer, so a reader has to look at the
  // flag to know whether it counts.
  EXPECT_FLOAT_EQ(in->pointerX, 0.5f);
}

// The channel's words after each update of one remote, for the KPAD words
// it reports: every button as the remote maps it, HOME with the others too;
// A, B, plus and minus down together leave `held`, and with it `pressed`,
// `repeat` and `pressedRecent`, while `raw` and `released` still see them;
// and while the four are down with another button the repeat timer starts
// again every update, so that button never repeats.
TEST_F(Controllers, TheChannelsWordsAfterEachUpdateAreTheRemotesButtonsButTheFourTogether) {
  constexpr u32 kFour = INPUT_BTN_A | INPUT_BTN_B | INPUT_BTN_PLUS | INPUT_BTN_MINUS;
  constexpr u32 kDirs = INPUT_DIR_LEFT | INPUT_DIR_RIGHT | INPUT_DIR_UP | INPUT_DIR_DOWN;
  constexpr u32 kAll = kDirs | INPUT_BTN_ONE | INPUT_BTN_TWO | kFour | INPUT_HOME;
  // The words are compared once per step, after its last update. `pressed` lasts a single update,
  // so a step that repeats its word expects 0 there.
  struct Step {
    u32 kpad;
    int updates;  // the word read this many times; the words below after the last
    u32 raw, held, pressed, repeat, released, pressedRecent;
  };
  // `pressed` and `released` follow the changes of `raw`, not of `held`. When minus is let go from
  // the four, A, B and plus appear in `held` (0x00288000) while `pressed` stays 0, because they
  // were already down in `raw`. The repeat case counts frames of 1/60 s: 19 frames after the press
  // is 0.317 s, still short of 0.32, and the 20th makes 0.333 s and repeats.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"1, 2 and HOME",
       {{0x8300, 1, 0x0C000400, 0x0C000400, 0x0C000400, 0x0C000400, 0, 0x0C000400},
        {0, 1, 0, 0, 0, 0, 0x0C000400, 0x0C000400}}},
      {"HOME with A, then A held",
       {{0x8800, 1, 0x00080400, 0x00080400, 0x00080400, 0x00080400, 0, 0x00080400},
        {0x0800, 1, 0x00080000, 0x00080000, 0, 0, 0x00000400, 0x00080400}}},
      {"every button, then A, B and plus",
       {{0xFFFF, 1, kAll, 0xFC000400, 0xFC000400, 0xFC000400, 0, 0xFC000400},
        {0x0C10, 1, 0x00288000, 0x00288000, 0, 0, 0xFC001400, 0xFC000400}}},
      {"the four, then minus let go, then minus again",
       {{0x1C10, 1, kFour, 0, 0, 0, 0, 0},
        {0x0C10, 1, 0x00288000, 0x00288000, 0, 0, INPUT_BTN_MINUS, 0},
        {0x1C10, 1, kFour, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0, kFour, 0}}},
      {"A, B and plus held, then minus joins them",
       {{0x0C10, 1, 0x00288000, 0x00288000, 0x00288000, 0x00288000, 0, 0x00288000},
        {0x1C10, 1, kFour, 0, 0, 0, 0, 0x00288000}}},
      {"1 held repeats after 0.32 s",
       {{0x0200, 1, INPUT_BTN_ONE, INPUT_BTN_ONE, INPUT_BTN_ONE, INPUT_BTN_ONE, 0, INPUT_BTN_ONE},
        {0x0200, 19, INPUT_BTN_ONE, INPUT_BTN_ONE, 0, 0, 0, 0},
        {0x0200, 1, INPUT_BTN_ONE, INPUT_BTN_ONE, 0, INPUT_BTN_ONE, 0, 0}}},
      {"1 held with the four never repeats",
       {{0x1E10, 1, kFour | INPUT_BTN_ONE, INPUT_BTN_ONE, INPUT_BTN_ONE, INPUT_BTN_ONE, 0, INPUT_BTN_ONE},
        {0x1E10, 19, kFour | INPUT_BTN_ONE, INPUT_BTN_ONE, 0, 0, 0, 0},
        {0x1E10, 40, kFour | INPUT_BTN_ONE, INPUT_BTN_ONE, 0, 0, 0, 0}}},
  };
  // The cases share channel 0 and one manager, so each has to begin with nothing held and no
  // recent press left over from the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connect(0);
    Frames(8);  // at rest: the ring of recent presses empty
    Input* in = In(0);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      // Each step starts from a resting sample, so its word replaces the buttons of the step
      // before and does not add to them.
      KPADStatus s = FakeRemotes::Resting();
      s.held = step.kpad;
      remotes_.channel[0].sample = s;
      Frames(step.updates);
      EXPECT_EQ(in->raw, step.raw);
      EXPECT_EQ(in->held, step.held);
      EXPECT_EQ(in->pressed, step.pressed);
      EXPECT_EQ(in->repeat, step.repeat);
      EXPECT_EQ(in->released, step.released);
      EXPECT_EQ(in->pressedRecent, step.pressedRecent);
    }
    remotes_.channel[0].sample = FakeRemotes::Resting();
  }
}

// A press with HOME in it is the home menu's, as the game takes the frame's
// presses: the game is handed HOME alone, and the buttons down with it,
// pressed in its frame or held from before, stay out of the game until let
// go; a remote without HOME keeps its own.
TEST_F(Controllers, APressWithHomeIsHomesAlone) {
  KPADStatus s = FakeRemotes::Resting();
  s.held = KPAD_BUTTON_A;
  Connect(0, s);
  Connect(1, s);
  // A is down a frame before HOME on both remotes, which makes it the button held from before,
  // while B will go down in the same frame as HOME.
  GameFrames(1);
  s.held = KPAD_BUTTON_A | KPAD_BUTTON_B | KPAD_BUTTON_HOME;
  remotes_.channel[0].sample = s;
  s.held = KPAD_BUTTON_A | KPAD_BUTTON_B;
  remotes_.channel[1].sample = s;
  GameFrames(1);
  EXPECT_EQ(In(0)->pressed, u32(INPUT_HOME));
  EXPECT_EQ(In(0)->held, u32(INPUT_HOME));
  EXPECT_EQ(In(1)->pressed, u32(INPUT_BTN_B)) << "another remote's press is its own";
  s.held = KPAD_BUTTON_A | KPAD_BUTTON_B;
  remotes_.channel[0].sample = s;
  // Thirty frames are half a second, longer than the 0.32 s after which a held button repeats.
  // HOME is already up, yet A and B still have to stay out of both words.
  GameFrames(30);
  EXPECT_EQ(In(0)->held, 0u);
  EXPECT_EQ(In(0)->repeat, 0u);
  s.held = KPAD_BUTTON_A;
  remotes_.channel[0].sample = s;
  GameFrames(1);
  EXPECT_EQ(In(0)->released, 0u) << "the let-go is the home menu's too";
  s.held = KPAD_BUTTON_A | KPAD_BUTTON_B;
  remotes_.channel[0].sample = s;
  GameFrames(1);
  EXPECT_EQ(In(0)->pressed, u32(INPUT_BTN_B)) << "pressed again, B is the game's";
  // A has been down without a break since before HOME, so it is still kept out. Only B, which was
  // let go in between, comes back.
  EXPECT_EQ(In(0)->held, u32(INPUT_BTN_B));
}

TEST_F(Controllers, ARemoteOnADisabledChannelIsDisconnectedAndNeverRead) {
  // The channel is disabled before the remote connects, so the manager has to turn the remote away
  // without reading it even once.
  mgr_->DisableChannel(2);
  const u32 disconnects = WPAD_GetRecord().disconnects;
  Connect(2);
  Frames(3);
  EXPECT_GT(WPAD_GetRecord().disconnects, disconnects);
  EXPECT_EQ(WPADProbe(2, nullptr), WPAD_ERR_NO_REMOTE);
  EXPECT_FALSE(remotes_.lastSeen.channel[2] & WPAD_SEEN_READ);
  EXPECT_EQ(In(2)->state, 1) << "never updated: still its type";
  // The state is 1 from the start and so says nothing about a connection here. The connect flag
  // shows that none was made.
  EXPECT_EQ(mgr_->connectFlag[2], 0u);
  // Enabled again, it comes back once a button is pressed on it.
  mgr_->EnableChannel(2);
  // Enabling the channel is not enough by itself: with a resting sample the remote is still away
  // after two frames.
  Frames(2);
  EXPECT_EQ(WPADProbe(2, nullptr), WPAD_ERR_NO_REMOTE);
  KPADStatus s = FakeRemotes::Resting();
  s.held = KPAD_BUTTON_B;
  remotes_.channel[2].sample = s;
  Frames(2);
  EXPECT_EQ(In(2)->state, 1);
  EXPECT_EQ(mgr_->connectFlag[2], 1u);
  EXPECT_EQ(In(2)->held, INPUT_BTN_B);
}

TEST_F(Controllers, AFullBufferUpdatesButtonsAndPointerButNotMotion) {
  Connect(0);
  Frames(2);
  Input* in = In(0);
  // The history is copied out before the next update, since the input's own array is what that
  // update would change.
  std::vector<V_t> history(in->accelHistory, in->accelHistory + INPUT_HISTORY);
  KPADStatus s = FakeRemotes::Resting();
  s.acc = {3, 3, 3};
  s.held = KPAD_BUTTON_2;
  s.pos = {-0.5f, 0.5f};
  remotes_.channel[0].sample = s;
  // Sixteen samples stand for the full buffer. Buttons and pointer must follow the new sample,
  // while the acceleration history has to stay the same byte for byte and sampleCount stays at 4.
  remotes_.channel[0].count = 16;
  Frames(1);
  EXPECT_EQ(in->held, INPUT_BTN_TWO);
  EXPECT_FLOAT_EQ(in->pointerX, -0.5f);
  EXPECT_EQ(in->sampleCount, 4);
  EXPECT_EQ(std::memcmp(history.data(), in->accelHistory, sizeof(V_t) * INPUT_HISTORY), 0);
}

TEST_F(Controllers, AFreshConnectionReadsAsTheNunchukFor31Updates) {
  // The remote reports itself without a nunchuk from its first frame, so the type seen up to
  // update 31 is the manager's assumption, and the 32nd update is the first to show the reported
  // one.
  Connect(1, FakeRemotes::Resting(WPAD_DEV_REMOTE));
  for (int i = 1; i <= 31; ++i) {
    Frames(1);
    ASSERT_EQ(In(1)->deviceType, WPAD_DEV_NUNCHUK) << "update " << i;
  }
  Frames(1);
  EXPECT_EQ(In(1)->deviceType, WPAD_DEV_REMOTE);
}

TEST_F(Controllers, ButtonsStayHeldThroughFewerThanTenEmptyFrames) {
  KPADStatus s = FakeRemotes::Resting();
  s.held = KPAD_BUTTON_A;
  Connect(0, s);
  Frames(1);
  // The remote stays connected but delivers no samples. Nine such frames keep the last buttons
  // without pressing them anew, and the tenth lets them go and reports the release.
  remotes_.channel[0].count = 0;
  for (int i = 1; i <= 9; ++i) {
    Frames(1);
    ASSERT_EQ(In(0)->held, INPUT_BTN_A) << "empty frame " << i;
    ASSERT_EQ(In(0)->pressed, 0u);
  }
  Frames(1);
  EXPECT_EQ(In(0)->held, 0u);
  EXPECT_EQ(In(0)->released, INPUT_BTN_A);
}

TEST_F(Controllers, ProbeResultsDecideTheConnection) {
  Connect(0);
  Frames(40);
  // The cases run in order on one connection and each builds on the one before: the 11th busy
  // frame only fails because ten came just before it, and one good probe is enough to connect
  // again. A missing remote drops the connection at once.
  struct Case {
    const char* name;
    s8 probe;
    int frames;
    int connected;
  } cases[] = {
      {"busy for 10 frames", WPAD_ERR_BUSY, 10, 1}, {"busy for the 11th", WPAD_ERR_BUSY, 1, 0},
      {"working again", WPAD_ERR_NONE, 1, 1},       {"mid-transfer", WPAD_ERR_TRANSFER, 5, 1},
      {"no remote", WPAD_ERR_NO_REMOTE, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    remotes_.channel[0].probe = c.probe;
    for (int i = 0; i < c.frames; ++i) {
      Frames(1);
      ASSERT_EQ(In(0)->state, c.connected) << "frame " << i;
    }
  }
}

TEST_F(Controllers, ACorruptSampleKeepsTheDeviceTypeForTwoFrames) {
  Connect(0, FakeRemotes::Resting(WPAD_DEV_NUNCHUK));
  // Goes past the 31 updates during which a fresh connection reads as the nunchuk, so the type
  // held from here on is the one the remote reported.
  Frames(40);
  KPADStatus s = FakeRemotes::Resting(WPAD_DEV_REMOTE);
  s.err = WPAD_ERR_CORRUPT;
  remotes_.channel[0].sample = s;
  remotes_.channel[0].probe = WPAD_ERR_CORRUPT;
  std::vector<u16> types;
  for (int i = 0; i < 3; ++i) {
    Frames(1);
    types.push_back(In(0)->deviceType);
  }
  // The nunchuk's type, 1, outlasts two corrupt frames. The third lets the sample's own type, 0,
  // through although it is still marked corrupt.
  EXPECT_EQ(types, (std::vector<u16>{1, 1, 0}));
}

TEST_F(Controllers, RumbleRunsTheMotorForItsDutyOfEveryHalfSecond) {
  Connect(0);
  // Steps of one millisecond make the loop counter a clock. A duty of 0.25 in a period of 500 ms
  // means 125 ms on and 375 ms off. Only the gaps between switches are compared, so the moment of
  // the first one does not matter.
  const float dt = 1.0f / 1000;
  Input_Rumble(In(0), 2.0f, 0.25f);
  std::vector<int> changes;  // milliseconds at which the motor switched
  bool on = false;
  for (int ms = 1; ms <= 1200; ++ms) {
    mgr_->Update(dt);
    if (WPAD_GetRecord().motor[0] != on) {
      on = !on;
      changes.push_back(ms);
    }
  }
  ASSERT_GE(changes.size(), 4u);
  EXPECT_NEAR(changes[1] - changes[0], 125, 2);
  EXPECT_NEAR(changes[2] - changes[1], 375, 2);
  EXPECT_NEAR(changes[3] - changes[2], 125, 2);
  // The rumble was asked for 2 s and only 1.2 s have run, so it is cut short here: the motor has
  // to stop and the remaining time has to be cleared.
  mgr_->StopRumbling();
  EXPECT_FALSE(WPAD_GetRecord().motor[0]);
  EXPECT_EQ(In(0)->rumbleTime, 0);
}

TEST_F(Controllers, PlayersAreAssignedByHandOrToConnectedRemotes) {
  mgr_->UnassignPlayerInputs();
  // Players count from 1 and channels from 0. Player 1 on channel 2 and player 2 on channel 0 give
  // the mask 0x4 | 0x1 = 0x5, and player 2 is found at playerInput[1].
  mgr_->AssignPlayerToChannel(1, 2);
  mgr_->AssignPlayerToChannel(2, 0);
  EXPECT_EQ(mgr_->mainInput, In(2));
  EXPECT_EQ(mgr_->mainPlayer, 1);
  EXPECT_EQ(mgr_->playerInput[1], In(0));
  EXPECT_EQ(mgr_->assignedChannels, 0x5u);
  // This call takes the index from 0, unlike AssignPlayerToChannel: 1 means player 2, so channel 0
  // is freed and 0x4 remains. A channel without a player holds 0 in channelPlayer.
  mgr_->UnassignPlayerInput(1);
  EXPECT_EQ(mgr_->assignedChannels, 0x4u);
  EXPECT_EQ(mgr_->channelPlayer[0], 0);
  EXPECT_EQ(mgr_->mainInput, In(2)) << "one player's unassignment keeps the main input";
  mgr_->DisableUnusedChannels();
  EXPECT_EQ(mgr_->enabledChannels, 0x4u);
  // Channel 2 alone was left enabled. All four are needed again for the connection counts below.
  mgr_->EnableAllChannels();

  // A channel counts as connected from creation until ten frames without data.
  Frames(9);
  EXPECT_EQ(mgr_->GetNumConnectedControllers(), 4);
  Frames(1);
  EXPECT_EQ(mgr_->GetNumConnectedControllers(), 0);
  // With no remote connected, asking for two players fails and also takes the main input away,
  // while asking for none succeeds.
  EXPECT_EQ(mgr_->AutoAssignPlayersToChannels(2), 0);
  EXPECT_EQ(mgr_->mainInput, nullptr);
  EXPECT_EQ(mgr_->mainPlayer, 1);
  EXPECT_EQ(mgr_->AutoAssignPlayersToChannels(0), 1);

  Connect(1);
  Connect(3);
  Frames(1);
  EXPECT_EQ(mgr_->AutoAssignPlayersToChannels(2), 1);
  // Connected channels are handed out from the lowest up: player 1 gets channel 1 and player 2
  // gets channel 3, which makes the mask 0x2 | 0x8 = 0xA.
  EXPECT_EQ(mgr_->playerChannel[0], 1);
  EXPECT_EQ(mgr_->playerChannel[1], 3);
  EXPECT_EQ(mgr_->mainInput, In(1));
  mgr_->AssignPlayerToChannel(5, 0);  // no such player: nothing changes
  EXPECT_EQ(mgr_->assignedChannels, 0xAu);
}

// Player 1 sits on channel 0 since creation and is kept in order with a nunchuk, so the check
// passes it and the outcome depends on player 2, whose state and type each case sets. A flags
// value of 1 makes the nunchuk required. A missing connection fails even without that, and a type
// not yet reported passes even with it.
TEST_F(Controllers, TheControllerCheckNamesTheFirstFailingPlayer) {
  struct Case {
    const char* name;
    u32 flags;
    u16 type;
    int connected;
    int result;
    u32 status;
  } cases[] = {
      {"not connected", 0, 1, 0, 0, ControllerMgr::STATUS_NOT_CONNECTED},
      {"the remote alone, nunchuk not required", 0, 0, 1, 1, 0},
      {"unsupported", 1, 252, 1, 0, ControllerMgr::STATUS_UNSUPPORTED},
      {"the remote alone", 1, 0, 1, 0, ControllerMgr::STATUS_NO_NUNCHUK},
      {"the nunchuk", 1, 1, 1, 1, 0},
      {"nothing reported yet", 1, 253, 1, 1, 0},
  };
  mgr_->AssignPlayerToChannel(2, 1);
  In(0)->state = 1;
  In(0)->deviceType = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mgr_->flags = c.flags;
    In(1)->state = c.connected;
    In(1)->deviceType = c.type;
    ControllerMgr::ControllerStatus status = {1, 0, 0};
    EXPECT_EQ(mgr_->CheckAllPlayerControllers(status), c.result);
    EXPECT_EQ(status.status, c.status);
    // A failure names player 2, whose controller the case changes, and a pass gives player 1.
    EXPECT_EQ(status.player, 1 + (c.result == 0));
  }
}

TEST_F(Controllers, PointerCallsReachTheirChannelAndNothingForTheExtraInput) {
  // The extra input has no channel of its own, so the call has to leave the pointers of all
  // channels on.
  mgr_->TurnWiiPointerOff(mgr_->extraInput);
  for (bool on : WPAD_GetRecord().pointer) EXPECT_TRUE(on);
  mgr_->TurnWiiPointerOff(In(2));
  EXPECT_FALSE(WPAD_GetRecord().pointer[2]);
  mgr_->TurnWiiPointerOn(In(2));
  EXPECT_TRUE(WPAD_GetRecord().pointer[2]);
  mgr_->TurnAllWiiPointersOff();
  for (bool on : WPAD_GetRecord().pointer) EXPECT_FALSE(on);
}

}  // namespace

/*
 * Checks the remote reading library against simulated remotes: a test sets a channel's state in
 * the fake host, reads that channel, then inspects the samples, the recorded connection callbacks
 * and what the host was told. Connection changes surface inside KPADRead, so the tests read after
 * changing a channel and before expecting a callback. The callbacks land in a file-wide list,
 * which the fixture empties before each of its tests. The sensor bar test does without the fixture
 * and manages the fake host's lifetime by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sdk/nand/NAND.h"
#include "sdk/sc/SC.h"
#include "sdk/wpad/KPAD.h"
#include "sdk/wpad/WPAD.h"
#include "tests/fixtures/FakeRemotes.h"

namespace {

// A global, because the callback receives a channel and a reason but no user pointer to find a
// test's own list by.
std::vector<std::pair<s32, s32>> gCalls;
void Record(s32 channel, s32 reason) { gCalls.emplace_back(channel, reason); }

class Remotes : public testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    KPADInit();
  }
  FakeRemotes remotes_;
  KPADStatus buffer_[WPAD_MAX_SAMPLES];
};

TEST_F(Remotes, ConnectionsAreReportedInsideTheReadNeverWhenTheCallbackIsSet) {
  remotes_.channel[1].connected = true;
  remotes_.channel[1].sample = FakeRemotes::Resting();
  KPADRead(1, buffer_, 16);  // the remote is there before anyone listens
  KPADSetConnectCallback(1, Record);
  EXPECT_TRUE(gCalls.empty());
  KPADRead(1, buffer_, 16);
  EXPECT_EQ(gCalls, (std::vector<std::pair<s32, s32>>{{1, WPAD_CONNECTED}}));
  remotes_.channel[1].connected = false;
  EXPECT_EQ(KPADRead(1, buffer_, 16), 0);
  EXPECT_EQ(gCalls.back(), std::make_pair(1, s32(WPAD_DISCONNECTED)));
  EXPECT_EQ(WPADProbe(1, nullptr), WPAD_ERR_NO_REMOTE);
  EXPECT_EQ(NANDInit(), NAND_RESULT_OK);
}

TEST_F(Remotes, OneFramePerRoundOfReadsNewestFirstUpToTheBuffer) {
  remotes_.channel[0].connected = remotes_.channel[2].connected = true;
  remotes_.channel[0].sample = FakeRemotes::Resting(WPAD_DEV_NUNCHUK);
  // Channel 2 keeps the fixture's default count, so its read of 2 below is cut by the buffer size,
  // while channel 0 hands over its 3.
  remotes_.channel[0].count = 3;
  EXPECT_EQ(KPADRead(0, buffer_, 16), 3);
  EXPECT_EQ(KPADRead(2, buffer_, 2), 2);
  EXPECT_EQ(remotes_.frames, 1u);
  u32 type = 0;
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_NONE);
  EXPECT_EQ(type, WPAD_DEV_NUNCHUK);
  KPADRead(0, buffer_, 16);  // a channel read again starts the next frame
  EXPECT_EQ(remotes_.frames, 2u);
  // Channel 2 was last read in the first frame; the host learns of that read as the second one
  // starts.
  EXPECT_EQ(remotes_.lastSeen.channel[2] & WPAD_SEEN_READ, WPAD_SEEN_READ);
  EXPECT_EQ(KPADRead(7, buffer_, 16), 0);
  EXPECT_EQ(WPADProbe(-1, &type), WPAD_ERR_NO_REMOTE);
}

TEST_F(Remotes, ADisconnectedRemoteStaysAwayUntilAButtonIsPressed) {
  remotes_.channel[3].connected = true;
  KPADSetConnectCallback(3, Record);
  KPADRead(3, buffer_, 16);
  WPADDisconnect(3);
  EXPECT_EQ(gCalls.size(), 1u) << "reported at the next read, not inside the call";
  EXPECT_EQ(KPADRead(3, buffer_, 16), 0);
  EXPECT_EQ(gCalls.back(), std::make_pair(3, s32(WPAD_DISCONNECTED)));
  EXPECT_EQ(remotes_.lastSeen.channel[3] & WPAD_SEEN_DISCONNECT, WPAD_SEEN_DISCONNECT);
  // The fake still says connected, but with no button held the library keeps the remote away.
  EXPECT_EQ(KPADRead(3, buffer_, 16), 0);
  remotes_.channel[3].sample.held = KPAD_BUTTON_A;
  EXPECT_EQ(KPADRead(3, buffer_, 16), 4);
  EXPECT_EQ(gCalls.back(), std::make_pair(3, s32(WPAD_CONNECTED)));
  EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(Remotes, ThePointerCameraAndTheMotorAreSeenByTheHost) {
  remotes_.channel[0].connected = true;
  remotes_.channel[0].sample = FakeRemotes::Resting();
  KPADDisableDPD(0);
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  KPADRead(0, buffer_, 16);
  EXPECT_EQ(buffer_[0].pointerValid, 0);
  KPADRead(0, buffer_, 16);
  // Repeating the read began a new frame, which handed the host the first frame's flags; equality
  // leaves no room for a further one.
  EXPECT_EQ(remotes_.lastSeen.channel[0], WPAD_SEEN_READ | WPAD_SEEN_MOTOR);
  KPADEnableDPD(0);
  KPADRead(0, buffer_, 16);
  EXPECT_EQ(buffer_[0].pointerValid, 1);
}

TEST_F(Remotes, SmoothingIgnoresSmallChangesAndFollowsBySensitivity) {
  remotes_.channel[0].connected = true;
  KPADStatus s = FakeRemotes::Resting();
  remotes_.channel[0].sample = s;
  remotes_.channel[0].count = 1;
  KPADSetPosParam(0, 0.1f, 0.5f);
  KPADRead(0, buffer_, 16);
  s.pos = {0.05f, 0};  // within the play radius
  remotes_.channel[0].sample = s;
  KPADRead(0, buffer_, 16);
  EXPECT_FLOAT_EQ(buffer_[0].pos.x, 0);
  s.pos = {0.8f, 0};
  remotes_.channel[0].sample = s;
  KPADRead(0, buffer_, 16);
  // Half of the way from 0 to 0.8, at sensitivity 0.5; the play radius of 0.1 is not taken off
  // first, which would give 0.35.
  EXPECT_FLOAT_EQ(buffer_[0].pos.x, 0.4f);
  KPADReset();  // forgets the history: the next sample is taken as it is
  KPADRead(0, buffer_, 16);
  EXPECT_FLOAT_EQ(buffer_[0].pos.x, 0.8f);
}

// A remote's own sensor reaches past the screen on the bar's side; the
// host's pointers are screen positions, which aim alike wherever the bar is.
TEST(SensorBar, TheHostsRemotesAimAsWithTheBarBelowWhateverTheSetting) {
  // Settings outlive the test, hence the default put back at the end.
  SCSettings above;
  above.sensorBar = 1;
  SC_SetSettings(above);
  EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_TOP) << "a remote's own sensor";
  {
    FakeRemotes host;
    EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_BOTTOM);
  }
  EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_TOP);
  SC_SetSettings(SCSettings());
  EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_BOTTOM);
}

TEST_F(Remotes, TheSpeakerKeepsTheNewestBytesOfAConnectedRemote) {
  const u8 open[6] = {0x8A, 0x03, 0x81, 0xF0, 0xF0, 0x0F};
  // Eight bytes of slack let a return above the limit show as a wrong count.
  u8 kept[WPAD_SPEAKER_KEPT + 8];
  EXPECT_EQ(WPADSendStreamData(2, open, 6), WPAD_ERR_NO_REMOTE);
  EXPECT_EQ(WPADSendStreamData(7, open, 6), WPAD_ERR_NO_REMOTE);
  remotes_.channel[2].connected = true;
  KPADRead(2, buffer_, 16);
  EXPECT_EQ(WPAD_GetSpeakerData(2, kept, sizeof kept), 0u);
  EXPECT_EQ(WPADSendStreamData(2, open, 6), WPAD_ERR_NONE);
  ASSERT_EQ(WPAD_GetSpeakerData(2, kept, sizeof kept), 6u);
  EXPECT_EQ(std::vector<u8>(kept, kept + 6), std::vector<u8>(open, open + 6));
  EXPECT_EQ(WPAD_GetSpeakerData(1, kept, sizeof kept), 0u);
  // A long stream: only the newest bytes stay, oldest first.
  std::vector<u8> stream(WPAD_SPEAKER_KEPT - 2);
  // With the 6 bytes already there this makes WPAD_SPEAKER_KEPT + 4, so the four oldest fall out
  // and stream[0] lands at kept[2].
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = u8(i);
  EXPECT_EQ(WPADSendStreamData(2, stream.data(), u16(stream.size())), WPAD_ERR_NONE);
  ASSERT_EQ(WPAD_GetSpeakerData(2, kept, sizeof kept), u32(WPAD_SPEAKER_KEPT));
  EXPECT_EQ(kept[0], 0xF0);  // the fifth byte of the first send
  EXPECT_EQ(kept[2], 0);
  EXPECT_EQ(kept[WPAD_SPEAKER_KEPT - 1], u8(stream.size() - 1));
  WPAD_Reset();
  EXPECT_EQ(WPAD_GetSpeakerData(2, kept, sizeof kept), 0u);
}

}  // namespace

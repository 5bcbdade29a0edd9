#include <gtest/gtest.h>

#include <vector>

#include "sdk/os/OS.h"

namespace os_events_test {

namespace {

int gResets = 0, gPowers = 0;
BOOL gHeldInCallback = TRUE;

void OnReset() {
  ++gResets;
  gHeldInCallback = !OSDisableInterrupts();  // FALSE from Disable: already held
  OSRestoreInterrupts(FALSE);
}
void OnPower() { ++gPowers; }

struct OSEvents : ::testing::Test {
  void SetUp() override {
    gResets = gPowers = 0;
    OS_SetFixedStep(true);
    OS_DeliverEvents();  // nothing left over from earlier tests
  }
  void TearDown() override {
    OSSetResetCallback(nullptr);
    OSSetPowerCallback(nullptr);
    OS_SetFixedStep(false);
  }
};

TEST_F(OSEvents, ResetAndPowerReachTheCallbacksOnlyAtDelivery) {
  EXPECT_EQ(OSSetResetCallback(OnReset), nullptr);
  EXPECT_EQ(OSSetPowerCallback(OnPower), nullptr);
  OS_RaiseReset();
  OS_RaisePower();
  OS_RaiseReset();  // pressed twice before the next delivery: one event
  EXPECT_EQ(gResets + gPowers, 0);
  OS_DeliverEvents();
  EXPECT_EQ(gResets, 1);
  EXPECT_EQ(gPowers, 1);
  EXPECT_TRUE(gHeldInCallback);
  OS_DeliverEvents();
  EXPECT_EQ(gResets, 1);
  EXPECT_EQ(gPowers, 1);
}

TEST_F(OSEvents, AnEventRaisedBeforeItsCallbackWaitsForIt) {
  OS_RaisePower();
  OS_DeliverEvents();
  OSSetPowerCallback(OnPower);
  EXPECT_EQ(gPowers, 0);
  OS_DeliverEvents();
  EXPECT_EQ(gPowers, 1);
}

std::vector<u32> gFired;
OSAlarm gRearmed;

void Record(OSAlarm* alarm, void*) { gFired.push_back(alarm->tag); }
void RecordAndRearm(OSAlarm* alarm, void* context) {
  Record(alarm, context);
  OSSetAlarm(&gRearmed, 0, Record);  // due at once, but only at the next delivery
}

TEST_F(OSEvents, AlarmsFireAtDeliveryInTimeOrder) {
  gFired.clear();
  OSAlarm once, periodic, cancelled, byTag;
  for (OSAlarm* a : {&once, &periodic, &cancelled, &byTag, &gRearmed}) OSCreateAlarm(a);
  OSSetAlarmTag(&once, 1);
  OSSetAlarmTag(&periodic, 2);
  OSSetAlarmTag(&cancelled, 3);
  OSSetAlarmTag(&byTag, 4);
  OSSetAlarmTag(&gRearmed, 5);

  OSSetAlarm(&once, OS_FRAME_TICKS / 2, RecordAndRearm);
  OSSetPeriodicAlarm(&periodic, OSGetTime() + 10, OS_FRAME_TICKS, Record);
  OSSetAlarm(&cancelled, 0, Record);
  OSSetAlarm(&byTag, 0, Record);
  OSCancelAlarm(&cancelled);
  OSCancelAlarms(4);
  OS_DeliverEvents();
  EXPECT_TRUE(gFired.empty()) << "nothing is due yet";

  OS_OnFramePresented();
  OS_DeliverEvents();
  EXPECT_EQ(gFired, (std::vector<u32>{2, 1}));  // periodic was due first
  OS_DeliverEvents();
  EXPECT_EQ(gFired, (std::vector<u32>{2, 1, 5}));  // armed by a handler: fires one delivery later
  OS_OnFramePresented();
  OS_OnFramePresented();
  OS_DeliverEvents();
  EXPECT_EQ(gFired, (std::vector<u32>{2, 1, 5, 2}));  // a late periodic alarm fires once, not twice
  for (OSAlarm* a : {&once, &periodic, &cancelled, &byTag, &gRearmed}) OSCancelAlarm(a);
}

}  // namespace

}  // namespace os_events_test

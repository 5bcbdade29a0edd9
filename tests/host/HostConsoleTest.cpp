#include <gtest/gtest.h>

#include <csignal>

#include "host/HostConsole.h"
#include "host/HostRemotes.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sdk/wpad/WPAD.h"

namespace {

TEST(HostConsole, OptionsConfigureTheConsole) {
  HostOptions o;
  o.fixedStep = true;
  o.widescreen = true;
  o.language = 3;
  o.sensorBarAbove = true;
  Host_ConfigureConsole(o);
  EXPECT_TRUE(OS_IsFixedStep());
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_FRENCH);
  EXPECT_EQ(SCGetProgressiveMode(), 0);
  EXPECT_EQ(SC_GetSensorBar(), WPAD_SENSOR_BAR_TOP);
  EXPECT_EQ(WPADGetSensorBarPosition(), WPAD_SENSOR_BAR_BOTTOM) << "the host's remotes aim as with the bar below";

  // A start just before the wrap: the first presented frame crosses it.
  o.startTick = 0xFFFFFFFFu - 1000u;
  Host_ConfigureConsole(o);
  EXPECT_EQ(OSGetTick(), 0xFFFFFFFFu - 1000u);
  OS_OnFramePresented();
  EXPECT_EQ(OSGetTick(), OS_FRAME_TICKS - 1001u);

  Host_ConfigureConsole(HostOptions());
  EXPECT_FALSE(OS_IsFixedStep());
  EXPECT_LT(OSGetTick(), OSSecondsToTicks(5));  // the default start is 0
  EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
  EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
  EXPECT_EQ(SC_GetSensorBar(), WPAD_SENSOR_BAR_BOTTOM) << "below the screen unless told";
  Remotes_Stop();  // the configuration started the host's remotes
}

int gResets = 0, gPowers = 0;

TEST(HostConsole, SignalsPressResetAndPowerForTheNextDelivery) {
  gResets = gPowers = 0;
  OSSetResetCallback([] { ++gResets; });
  OSSetPowerCallback([] { ++gPowers; });
  Host_InstallSignalHandlers();
  std::raise(SIGUSR1);
  std::raise(SIGTERM);  // handled: the process lives on
  EXPECT_EQ(gResets + gPowers, 0);
  EXPECT_TRUE(OS_PowerRaised());
  OS_DeliverEvents();
  EXPECT_EQ(gResets, 1);
  EXPECT_EQ(gPowers, 1);
  EXPECT_FALSE(OS_PowerRaised());
  // Ctrl-C and a terminal that hangs up ask for the power-off too.
  for (int sig : {SIGINT, SIGHUP}) {
    std::raise(sig);
    OS_DeliverEvents();
  }
  EXPECT_EQ(gResets, 1);
  EXPECT_EQ(gPowers, 3);
  for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT}) std::signal(sig, SIG_DFL);
  EXPECT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_IGN) << "a pipe nobody reads would end the program";
  OSSetResetCallback(nullptr);
  OSSetPowerCallback(nullptr);
}

}  // namespace

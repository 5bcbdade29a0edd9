#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "host/HostConsole.h"
#include "host/HostRemotes.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"
#include "sdk/vi/VI.h"
#include "sdk/wpad/WPAD.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

std::atomic<bool> gPresentHeld{false}, gPresentGo{false};
void HeldPresent(const u8*, u32, u32, void*) {
  gPresentHeld.store(true);
  while (!gPresentGo.load()) usleep(1000);
}

// A present held in the window system (a display that has stopped
// answering) holds the console's end, a reset's or power's, only for its
// bound: it is said, and the end goes on without it.
TEST(HostConsole, TheEndGoesOnWithoutAPresentThatNeverReturns) {
  Host_ConfigureConsole(HostOptions());
  gPresentHeld.store(false);
  gPresentGo.store(false);
  VI_SetPresentHook(HeldPresent, nullptr);
  VIInit();
  for (int i = 0; i < 10000 && !gPresentHeld.load(); ++i) usleep(1000);
  ASSERT_TRUE(gPresentHeld.load()) << "the retrace never presented";
  StartCapture(STDERR_FILENO);
  std::atomic<bool> ended{false};
  std::thread end([&] {
    Host_EndConsole();
    ended.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  while (!ended.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) usleep(1000);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool endedHeld = ended.load();
  gPresentGo.store(true);
  end.join();
  const std::string said = TakeCapture(STDERR_FILENO);
  EXPECT_TRUE(endedHeld) << "the end waited for the present";
  EXPECT_LT(took, 4.0);
  EXPECT_NE(said.find("brashwing: the window's present has not returned after 1."), std::string::npos) << said;
  EXPECT_NE(said.find(" s; the console ends without waiting for it\n"), std::string::npos) << said;
  VI_SetPresentHook(nullptr, nullptr);
}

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

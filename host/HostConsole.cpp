#include "host/HostConsole.h"

#include <csignal>
#include <cstdio>

#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sdk/sc/SC.h"

namespace {

void OnResetSignal(int) { OS_RaiseReset(); }
void OnPowerSignal(int) { OS_RaisePower(); }

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(sig, &sa, nullptr) != 0) std::perror("sigaction");
}

}  // namespace

void Host_ConfigureConsole(const HostOptions& opts) {
  OSInit();
  OS_SetFixedStep(opts.fixedStep);
  OS_SetTick(opts.startTick);
  SCSettings sc;
  sc.language = u8(opts.language);
  sc.aspectRatio = opts.widescreen ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3;
  SC_SetSettings(sc);
  DVD_SetRoot(opts.disc.c_str());
  DVD_SetDriveStatus(opts.driveStatus);
}

void Host_InstallSignalHandlers() {
  Install(SIGHUP, OnResetSignal);
  Install(SIGTERM, OnPowerSignal);
  Install(SIGINT, OnPowerSignal);
}

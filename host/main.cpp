// The program's entry point: parses the options, checks the disc folder,
// configures the console layer and hands over to the game's boot.
#include <signal.h>

#include <cstdio>
#include <string>

#include "boot/GameMain.h"
#include "host/HostConsole.h"
#include "host/HostDeterminism.h"
#include "host/HostDisc.h"
#include "host/HostOptions.h"
#include "host/HostOutput.h"
#include "host/HostRemotes.h"
#include "host/HostRestart.h"
#include "host/HostWatch.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace {

// Runs from the program's preinit array: once the dynamic loader has placed
// and linked the libraries, before any library's initializer and any static
// initializer, so that reset and power are the default action for as short a
// time as the loader takes; from here they wait for the frame loop to
// deliver them. A fixed-step run that starts itself again does so here,
// before the initializers run once for nothing, with the signals blocked: one
// sent meanwhile stays pending across the restart for the new image's
// handlers. The C library hands preinit functions the program's arguments.
// The standard descriptors come first: a closed one would be the next file
// opened.
void StartUp(int argc, char** argv, char** envp) {
  Host_OpenStandardDescriptors();
  sigset_t signals;
  OS_ButtonSignals(&signals);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  Host_NoteStart(envp);
  Host_HoldImage();
  Host_MaskFmaVariants(argc, argv, envp);
  Host_InstallSignalHandlers();
}

__attribute__((section(".preinit_array"), used)) void (*const gStartUp)(int, char**, char**) = StartUp;

// A run refused before its first frame: what the checks made is taken away
// again, so that it leaves every file as it was.
int Refuse(int status, const std::string& error) {
  Host_UndoMade();
  std::fprintf(stderr, "brashwing: %s\n", error.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Host_TakeOverFromReset();
  HostOptions opts;
  std::string error;
  switch (Host_ParseOptions(argc, argv, &opts, &error)) {
    case HOST_PARSE_HELP:
      std::fputs(Host_Usage(argv[0]).c_str(), stdout);
      return 0;
    case HOST_PARSE_ERROR:
      std::fputs(Host_UsageError(argv[0], error).c_str(), stderr);
      return 2;
    case HOST_PARSE_OK:
      break;
  }
  // From here on power always ends the run, whatever holds this thread.
  HostWatch_Start();
  if (!Host_CheckDisc(opts.disc, &error)) return Refuse(2, error);
  // An empty path would leave the game without a flash, and nobody told.
  if (opts.nand.empty()) return Refuse(2, "no flash folder given: --nand names an empty path");
  if (!Remotes_Prepare(&opts, &error)) return Refuse(2, error);
  if (!opts.inputTimeline.empty() && !Remotes_UseTimeline(opts.inputTimeline, &error)) return Refuse(2, error);
  if (!Host_ChooseDisplay(&opts, &error)) return Refuse(1, error);
  // What the run makes, last: the folders, then the outputs, each opened
  // once. A FIFO's open waits for its reader; power pressed meanwhile
  // switches the console off before the run has begun.
  if (!Host_UseFlashFolder(opts.nand, &error) ||
      (!opts.capture.empty() && !Host_UseFolder(opts.capture, "capture folder", true, &error)))
    return Refuse(2, error);
  switch (HostOutput_Open(opts, &error)) {
    case HOST_OUTPUT_OPEN:
      break;
    case HOST_OUTPUT_REFUSED:
      return Refuse(2, error);
    case HOST_OUTPUT_POWER:
      Host_UndoMade();
      Host_HandleExits(nullptr);
      OSShutdownSystem();
  }
  Host_KeepMade();
  std::string frames = Host_FramesLine(opts);
  if (!frames.empty()) std::printf("%s\n", frames.c_str());
  std::printf("%s\n", Host_SavesLine(opts).c_str());
  std::fflush(stdout);
  Host_SetOptions(opts);
  Host_HandleExits(Host_ResetRestarts(opts) ? argv : nullptr);
  Host_ConfigureConsole(opts);
  Host_OpenAudioDevice(opts);
  int code = Game_Main();
  Host_EndConsole();
  return HostOutput_Status(code);
}

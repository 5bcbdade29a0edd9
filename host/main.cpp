// The program's entry point: parses the options, checks the disc folder,
// configures the console layer and hands over to the game's boot.
#include <cstdio>
#include <string>

#include "boot/GameMain.h"
#include "host/HostConsole.h"
#include "host/HostDeterminism.h"
#include "host/HostDisc.h"
#include "host/HostOptions.h"
#include "host/HostRemotes.h"

int main(int argc, char** argv) {
  // Before anything else: a fixed-step run may start itself again, which
  // would drop the signal handlers installed below.
  Host_MaskFmaVariants(argc, argv);
  // First of all, so that reset and power are never the default action, even
  // during a long disc scan; they wait for the frame loop to deliver them.
  Host_InstallSignalHandlers();
  HostOptions opts;
  std::string error;
  switch (Host_ParseOptions(argc, argv, &opts, &error)) {
    case HOST_PARSE_HELP:
      std::fputs(Host_Usage(argv[0]).c_str(), stdout);
      return 0;
    case HOST_PARSE_ERROR:
      std::fprintf(stderr, "brashwing: %s\n%s", error.c_str(), Host_Usage(argv[0]).c_str());
      return 2;
    case HOST_PARSE_OK:
      break;
  }
  if (!Host_CheckDisc(opts.disc, &error)) {
    std::fprintf(stderr, "brashwing: %s\n", error.c_str());
    return 2;
  }
  if (!Remotes_Prepare(&opts, &error)) {
    std::fprintf(stderr, "brashwing: %s\n", error.c_str());
    return 1;
  }
  if (!opts.inputTimeline.empty() && !Remotes_UseTimeline(opts.inputTimeline, &error)) {
    std::fprintf(stderr, "brashwing: %s\n", error.c_str());
    return 2;
  }
  if (!Host_ChooseDisplay(&opts, &error)) {
    std::fprintf(stderr, "brashwing: %s\n", error.c_str());
    return 1;
  }
  std::string frames = Host_FramesLine(opts);
  if (!frames.empty()) {
    std::printf("%s\n", frames.c_str());
    std::fflush(stdout);
  }
  Host_SetOptions(opts);
  Host_ConfigureConsole(opts);
  Host_OpenAudioDevice(opts);
  int code = Game_Main();
  Host_EndConsole();
  return code;
}

// The program's entry point: parses the options, configures the console layer
// and hands over to the game's boot.
#include <cstdio>
#include <string>

#include "host/HostConsole.h"
#include "host/HostOptions.h"

// The game's own entry (its console main); the only call from host into game code.
int Game_Main();

int main(int argc, char** argv) {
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
  Host_SetOptions(opts);
  Host_ConfigureConsole(opts);
  Host_OpenAudioDevice(opts);
  Host_InstallSignalHandlers();
  return Game_Main();
}

// Hands the program's options to the console layer and routes the host's
// signals to the console's reset and power buttons.
#pragma once
#include "host/HostOptions.h"

// Time mode and start tick, console settings (language, aspect ratio), the disc folder and
// the forced drive status from the options.
void Host_ConfigureConsole(const HostOptions& opts);
// SIGHUP presses reset, SIGTERM and SIGINT (Ctrl-C) press power. The handlers
// only raise the event; the OS layer delivers it to the game at its next fixed
// point.
void Host_InstallSignalHandlers();

// The window that shows presented frames (SDL). Only the program's entry
// point probes for a display; headless runs and tests never reach SDL.
#pragma once
#include <string>

#include "sdk/Types.h"

// True when a window a person sees can open here: a display is named
// (DISPLAY or WAYLAND_DISPLAY) and SDL's video starts on it with a driver that
// shows windows (x11, wayland), SDL_VIDEODRIVER's choice included. What the
// libraries print meanwhile is said in one line. Leaves SDL shut.
bool Window_Probe(std::string* error);
// Shows a frame, opening the window on the first call; every call comes from
// the thread that presents. Closing the window asks for the same clean
// shutdown as the console's power button.
void Window_Present(const u8* rgb, u32 width, u32 height);
// Closes the window, if one opened.
void Window_Close();
// Where the window last closed stood, for the program a reset starts:
// "X,Y,W,H,STATE", its place and size when neither maximised nor full
// screen, and "normal", "maximised", "full screen" or "full screen over
// maximised"; empty when none opened.
std::string Window_Placement();
// The window opens as a placement of Window_Placement says, in place of
// 640x480 in the display's middle; a placement that cannot be read, or
// whose size is none, is ignored. Called before the first frame.
void Window_PlaceAt(const std::string& placement);

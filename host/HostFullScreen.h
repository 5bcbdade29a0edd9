// SDL keeps a window it made full screen so until it is told otherwise, and
// a window SDL takes for full screen stands, for SDL, at the display's
// corner: once the desktop has taken it out of full screen, SDL is told. The
// desktop's word is read as a change of it: SDL's own request reaches the
// desktop a moment after SDL has set its flag, and until the desktop has
// shown the window full screen, its "not full screen" is that request still
// on its way.
#pragma once
#include "host/HostX11.h"

struct HostFullScreen {
  bool shown = false;  // the desktop has shown the window full screen since SDL made it so
};

// Whether SDL is to be told the window is no longer full screen, from SDL's
// flag and the desktop's word now.
bool HostFullScreen_LeftByTheDesktop(HostFullScreen& state, bool sdlFullScreen, HostX11FullScreen desktop);

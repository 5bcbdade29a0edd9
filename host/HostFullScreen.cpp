/*
 * Latches the desktop's yes while SDL's flag is on, so that only a later no returns true, once.
 */
#include "host/HostFullScreen.h"

bool HostFullScreen_LeftByTheDesktop(HostFullScreen& state, bool sdlFullScreen, HostX11FullScreen desktop) {
  if (!sdlFullScreen) {
    state.shown = false;
    return false;
  }
  if (desktop == HostX11FullScreen::yes) state.shown = true;
  if (desktop != HostX11FullScreen::no || !state.shown) return false;
  state.shown = false;
  return true;
}

#include "host/HostFullScreen.h"

void HostFullScreen_Note(HostFullScreen& state, bool sdlFullScreen, HostX11FullScreen desktop) {
  if (!sdlFullScreen) state.shown = false;
  if (sdlFullScreen && desktop == HostX11FullScreen::yes) state.shown = true;
}

bool HostFullScreen_LeftByTheDesktop(HostFullScreen& state, bool sdlFullScreen, HostX11FullScreen desktop) {
  HostFullScreen_Note(state, sdlFullScreen, desktop);
  if (!sdlFullScreen || desktop != HostX11FullScreen::no || !state.shown) return false;
  state.shown = false;
  return true;
}

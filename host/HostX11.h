// Where the mouse is over a window, asked of the X server itself. SDL knows
// the mouse only from the motion it was sent, and a window the desktop moves,
// maximises, restores or makes full screen under a mouse at rest is sent
// none: the spot SDL keeps is then the mouse's old place in the window.
#pragma once

struct SDL_Window;

struct HostX11Pointer {
  bool known = false;   // false off X (another video driver), or without the X call
  bool inside = false;  // within the window's area
  int x = 0, y = 0;     // in the window's pixels, from its top left
};

// The window's thread: the mouse over `window` of w x h pixels now. Only the
// X library SDL's x11 driver loaded is asked; nothing new is loaded or linked.
HostX11Pointer HostX11_Pointer(SDL_Window* window, int w, int h);

// The window's thread: whether the desktop shows `window` full screen (its
// state holds _NET_WM_STATE_FULLSCREEN), which SDL knows only where it made it
// so itself, not where the desktop did (its shortcut, its window menu).
bool HostX11_FullScreen(SDL_Window* window);

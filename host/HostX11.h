// What a window on X is asked of the X server itself, where SDL cannot tell:
// where the mouse is on the display now, whether the desktop shows the window
// full screen (and marking it so), and which keys are down as the window gets
// the keyboard.
// Everything else (where the window is, its size) SDL tells.
#pragma once
#include <bitset>

union SDL_Event;
struct SDL_Window;

// The window's thread: where the mouse is on the display of `window` now
// (in the display's pixels, as SDL_GetWindowPosition places the window);
// false off X, or with the mouse on another screen of the display. SDL's
// own answer (SDL_GetGlobalMouseState) is the spot it kept from the mouse's
// last motion the input devices reported: a mouse a program places on the
// display (a warp: xdotool's, or any tool's that moves the pointer) is not
// one, and SDL goes on saying the old spot.
bool HostX11_Mouse(SDL_Window* window, int* x, int* y);

// Whether the desktop shows a window full screen.
enum class HostX11FullScreen {
  unknown,  // off X, or a desktop that does not say (none, or one without full screen)
  no,
  yes,
};

// The window's thread: whether the desktop shows `window` full screen (its
// state holds _NET_WM_STATE_FULLSCREEN), asked wherever the desktop manages
// full screen. SDL's own word is only where it made the window so itself: it
// stays full screen after the desktop takes the window out of it (its
// shortcut, its window menu), and never becomes so where the desktop does.
HostX11FullScreen HostX11_FullScreen(SDL_Window* window);

// The window's thread: marks `window`, not yet shown, full screen (and
// maximised under it, where `maximised`), for the desktop to show it so from
// the first, where the desktop manages full screen; false where it cannot
// (off X, or no such desktop). SDL's own full
// screen is one it undoes as the window closes or leaves it, and it then
// puts the mouse back at its old place in the window, wherever the window
// now stands: the player's mouse moved by the program. A window the desktop
// shows full screen is no full screen to SDL, which leaves the mouse alone.
bool HostX11_MarkFullScreen(SDL_Window* window, bool maximised);

// The window's thread: lets SDL hand on the X events it reads (as
// SDL_SYSWMEVENT), for HostX11_Keys.
void HostX11_HandEvents();

// X's word on the keyboard in an event SDL handed on. SDL's own keyboard
// state knows only the keys whose press it was sent, and X sends a key
// already down as the window gets the keyboard (at its start, or its focus
// back) no press, but repeats it as new ones.
struct HostX11Keys {
  enum Kind {
    none,
    keysDown,  // the keys down now, as the window gets the keyboard or the mouse
    away,      // the window has lost the keyboard
    key,       // the key of the SDL key event that follows, pressed or let go
  } kind = none;
  std::bitset<256> down;  // keysDown: by X's key code
  int code = -1;          // key: X's key code
  bool pressed = false;   // key: pressed, not let go
};
HostX11Keys HostX11_Keys(const SDL_Event& event);

// The window's thread: the keys down on the display of `window` now, by X's
// key code, asked of the server; false off X.
bool HostX11_KeysNow(SDL_Window* window, std::bitset<256>* down);

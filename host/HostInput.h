// The window's input as remotes: the keyboard and mouse drive remote 1, each
// game pad one remote, with fixed bindings. Events arrive on the thread that
// shows the window; the remote library takes snapshots on the main thread.
#pragma once
#include <string>

#include "sdk/wpad/KPAD.h"

union SDL_Event;
struct HostPicturePlace;

// What one remote is doing now.
struct HostRemoteState {
  bool connected = false;
  u32 held = 0;  // KPAD_BUTTON_* bits
  bool pointer = false;
  f32 x = 0, y = 0;  // -1..1 across and down the picture
  bool shake = false;
  bool nunchuk = false;
  bool nunchukShake = false;
  f32 stickX = 0, stickY = 0;
  u32 exHeld = 0;  // KPAD_NUNCHUK_* bits
};

struct HostInputState {
  HostRemoteState remote[WPAD_MAX_CHANNELS];
  bool reset = false;  // pressed since the last snapshot
  bool power = false;
  u32 driveFaultPresses = 0;
};

// Window thread: one event of the window.
void HostInput_OnEvent(const SDL_Event& event);
// Window thread: where the window shows the picture now, which the mouse is
// read against (HostPicture_Place of the window's size).
void HostInput_SetPicture(const HostPicturePlace& place);
// Window thread: where the mouse is now, in the window's pixels, as the
// display says it (over: within the window's area): in place of the spot its
// last motion left, which a window the desktop moves, maximises or restores
// under a mouse at rest no longer stands on. Over the window's area, the
// mouse is on the window only while the window's crossings say so too: a
// window of another program above it has the mouse.
void HostInput_SetMouse(bool over, int x, int y);
// Main thread: the state now; the presses of reset, power and the drive
// fault key since the last call are taken with it. Remote 1 (the keyboard)
// is always there. A remote's input comes as it was made: a call hands on
// one change of any of its buttons (by a key, the mouse or a pad), in the
// order they came, with the pointer where the mouse stood at it, so that
// taps that came faster than the calls are handed on a call at a time, each
// a press in its turn and place; with no change left, the state now.
HostInputState HostInput_Take();
// Runs or stops a game pad's rumble on the channel it drives, if it has one.
void HostInput_SetRumble(u32 channel, bool on);
// Closes the game pads (end of the program).
void HostInput_Close();
// The bindings, as --help lists them.
std::string HostInput_Bindings();

// The samples of frame `frame` (newest first): 3 or 4 by the frame number,
// as a remote's 200 a second fall into 60 frames; 0 when not connected.
u32 HostInput_Samples(const HostRemoteState& state, u64 frame, KPADStatus* out);

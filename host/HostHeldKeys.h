// Keys already down as the window gets the keyboard (as the program starts,
// a reset's included, or as the window has the focus back) do nothing until
// let go, as a button held across the game's change of state: the display
// repeats such a key as new presses, which would press reset, power or HOME
// again and again. Told the display's own word on its keys (on X); with none
// (another display) every key event goes through.
//
// A key held back is never kept for good: it is let go by its release, by a
// word of the display's that has it up, by the window's losing the keyboard
// (the display sends it no release from then on, and says again which keys
// are down as the keyboard comes back), and by the display asked at each
// press held back, so that a release the window never saw, by whatever order
// of events, costs one press at most.
#pragma once
#include <SDL2/SDL.h>

#include <array>
#include <bitset>
#include <functional>

struct HostHeldKeys {
  // The display's keys down at its last word that the game does not have
  // down, by the display's key code, until let go.
  std::bitset<256> heldCodes;
  // The display's key code of the key event that comes next, -1 where unknown.
  int next = -1;
  // Which key each display key code stands for, learnt from its events.
  std::array<SDL_Scancode, 256> keyOfCode{};
  std::bitset<SDL_NUM_SCANCODES> down;  // keys the game has down
  std::bitset<SDL_NUM_SCANCODES> held;  // keys kept from the game until let go
  // Keys held back that the display, asked, had up: the repeats of theirs
  // still on their way are kept back too, until the key's release or a press
  // that is not one.
  std::bitset<SDL_NUM_SCANCODES> lapsed;
};

// The display's keys down now, by its key code, asked of it; false where it
// cannot say.
using HostKeysNow = std::function<bool(std::bitset<256>* down)>;

// The display's keys down now (as the window gets the keyboard or the mouse).
void HostHeldKeys_Down(HostHeldKeys& keys, const std::bitset<256>& codes);
// The window lost the keyboard: the display sends it no key event until it
// has the keyboard back, and says then which keys are down.
void HostHeldKeys_Away(HostHeldKeys& keys);
// The display's key pressed (down) or let go, whose key event comes next
// (SDL hands on no release of a key it was not sent the press of); -1 for
// another event of the display's.
void HostHeldKeys_Next(HostHeldKeys& keys, int code, bool down);
// Whether a key event goes on to the game: false for one of a key held from
// before the window got the keyboard, its release included. `now` is asked
// at a press held back.
bool HostHeldKeys_Pass(HostHeldKeys& keys, const SDL_KeyboardEvent& event, const HostKeysNow& now);

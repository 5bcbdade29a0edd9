#include "host/HostHeldKeys.h"

#include <utility>

void HostHeldKeys_Down(HostHeldKeys& keys, const std::bitset<256>& codes) {
  // A key the game has down was pressed in the window, and goes on.
  keys.heldCodes.reset();
  for (size_t code = 0; code < codes.size(); ++code) {
    const SDL_Scancode key = keys.keyOfCode[code];
    keys.heldCodes[code] = codes[code] && !(key != SDL_SCANCODE_UNKNOWN && keys.down[key]);
  }
}

void HostHeldKeys_Next(HostHeldKeys& keys, int code, bool down) {
  keys.next = code >= 0 && code < 256 ? code : -1;
  if (keys.next >= 0 && !down) keys.heldCodes[size_t(code)] = false;
}

bool HostHeldKeys_Pass(HostHeldKeys& keys, const SDL_KeyboardEvent& event) {
  const int code = std::exchange(keys.next, -1);
  const SDL_Scancode key = event.keysym.scancode;
  if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) return true;
  if (code >= 0) keys.keyOfCode[size_t(code)] = key;
  if (event.state == SDL_PRESSED) {
    if (code >= 0 && keys.heldCodes[size_t(code)]) keys.held[key] = true;
    if (keys.held[key]) return false;
    keys.down[key] = true;
    return true;
  }
  // Let go: a key is the game's again. A release the display did not send
  // (SDL lets every key go as the window loses the keyboard) leaves the
  // display's word as it was until its next.
  keys.down[key] = false;
  const bool held = keys.held[key];
  keys.held[key] = false;
  return !held;
}

#include "host/HostHeldKeys.h"

#include <utility>

namespace {

// Whether the display has `key` down now: false only where it says so of
// the key's code (`code`, or one learnt for the key).
bool StillDown(const HostHeldKeys& keys, SDL_Scancode key, int code, const HostKeysNow& now) {
  std::bitset<256> down;
  if (!now || !now(&down)) return true;
  if (code >= 0) return down[size_t(code)];
  bool known = false;
  for (size_t c = 0; c < keys.keyOfCode.size(); ++c) {
    if (keys.keyOfCode[c] != key) continue;
    if (down[c]) return true;
    known = true;
  }
  return !known;
}

void LetGo(HostHeldKeys& keys, SDL_Scancode key, int code) {
  keys.held[key] = false;
  if (code >= 0) keys.heldCodes[size_t(code)] = false;
  for (size_t c = 0; c < keys.keyOfCode.size(); ++c)
    if (keys.keyOfCode[c] == key) keys.heldCodes[c] = false;
}

}  // namespace

void HostHeldKeys_Down(HostHeldKeys& keys, const std::bitset<256>& codes) {
  // A key the game has down was pressed in the window, and goes on.
  keys.heldCodes.reset();
  for (size_t code = 0; code < codes.size(); ++code) {
    const SDL_Scancode key = keys.keyOfCode[code];
    keys.heldCodes[code] = codes[code] && !(key != SDL_SCANCODE_UNKNOWN && keys.down[key]);
    // A key up at the display's word has none of its repeats on the way.
    if (!codes[code] && key != SDL_SCANCODE_UNKNOWN) {
      keys.held[key] = false;
      keys.lapsed[key] = false;
    }
  }
}

void HostHeldKeys_Away(HostHeldKeys& keys) {
  // What is still down as the keyboard comes back is held again then; what
  // was let go meanwhile sent the window no release.
  keys.heldCodes.reset();
  keys.held.reset();
  keys.lapsed.reset();
}

void HostHeldKeys_Next(HostHeldKeys& keys, int code, bool down) {
  keys.next = code >= 0 && code < 256 ? code : -1;
  if (keys.next >= 0 && !down) keys.heldCodes[size_t(code)] = false;
}

bool HostHeldKeys_Pass(HostHeldKeys& keys, const SDL_KeyboardEvent& event, const HostKeysNow& now) {
  const int code = std::exchange(keys.next, -1);
  const SDL_Scancode key = event.keysym.scancode;
  if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) return true;
  if (code >= 0) keys.keyOfCode[size_t(code)] = key;
  if (event.state == SDL_PRESSED) {
    if (code >= 0 && keys.heldCodes[size_t(code)]) keys.held[key] = true;
    if (keys.held[key]) {
      // Up at the display now: let go, its release missed or still to come,
      // and this press one of its old repeats.
      if (!StillDown(keys, key, code, now)) {
        LetGo(keys, key, code);
        keys.lapsed[key] = true;
      }
      return false;
    }
    // A repeat of a key let go by the display's word is an old one while the
    // display still has the key up; one down again was pressed again.
    if (keys.lapsed[key] && event.repeat && !StillDown(keys, key, code, now)) return false;
    keys.lapsed[key] = false;
    keys.down[key] = true;
    return true;
  }
  // Let go: a key is the game's again. A release the display did not send
  // (SDL lets every key go as the window loses the keyboard) leaves the
  // display's word as it was until its next.
  keys.down[key] = false;
  const bool kept = keys.held[key] || keys.lapsed[key];
  keys.held[key] = false;
  keys.lapsed[key] = false;
  return !kept;
}

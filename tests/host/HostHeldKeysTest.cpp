// Keys already down as the window gets the keyboard stay out of the game
// until let go, told by the display's word on its keys (X's key codes) and
// the key code of each key event, as the window's thread hands them over.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "host/HostHeldKeys.h"

namespace host_held_keys_test {

namespace {

// X's key codes of F5 and F6.
constexpr int kF5 = 71, kF6 = 72;

// One step of what the window's thread hands over: the display's keys down
// (a word), or a key event, with the display's code before it (-1: none, as
// for the releases SDL makes as the window loses the keyboard) and whether
// the game takes it; or the display's release of a key that SDL hands on no
// event for (it was never sent the key's press).
struct Step {
  enum { word, press, release, unsentRelease } what;
  std::vector<int> codes;  // word: the keys down; an event: its code, or none
  SDL_Scancode key = SDL_SCANCODE_F5;
  bool takes = true;
};

Step Word(std::initializer_list<int> codes) { return {Step::word, codes}; }
Step Press(int code, bool takes, SDL_Scancode key = SDL_SCANCODE_F5) {
  return {Step::press, code < 0 ? std::vector<int>{} : std::vector<int>{code}, key, takes};
}
Step Release(int code, bool takes, SDL_Scancode key = SDL_SCANCODE_F5) {
  return {Step::release, code < 0 ? std::vector<int>{} : std::vector<int>{code}, key, takes};
}

bool Take(HostHeldKeys& keys, const Step& s) {
  if (s.what == Step::word) {
    std::bitset<256> down;
    for (int code : s.codes) down[size_t(code)] = true;
    HostHeldKeys_Down(keys, down);
    return true;
  }
  // Every event of the display comes with its code; SDL's own, with none.
  HostHeldKeys_Next(keys, s.codes.empty() ? -1 : s.codes[0], s.what == Step::press);
  if (s.what == Step::unsentRelease) return true;
  SDL_KeyboardEvent e = {};
  e.type = s.what == Step::press ? SDL_KEYDOWN : SDL_KEYUP;
  e.state = s.what == Step::press ? SDL_PRESSED : SDL_RELEASED;
  e.keysym.scancode = s.key;
  return HostHeldKeys_Pass(keys, e);
}

}  // namespace

// A key down as the window gets the keyboard does nothing, however often the
// display repeats it, until let go; a key pressed in the window goes on.
TEST(HostHeldKeys, AKeyDownAsTheWindowGetsTheKeyboardDoesNothingUntilLetGo) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"down at the start, repeated, let go and pressed again",
       {Word({kF5}), Press(kF5, false), Press(kF5, false), Press(kF5, false), Release(kF5, false), Press(kF5, true),
        Release(kF5, true)}},
      {"down at the start and its repeat handed on by SDL alone",
       {Word({kF5}), Press(kF5, false), Press(-1, false), Release(kF5, false), Press(kF5, true)}},
      {"down at the start and let go before any repeat", {Word({kF5}), {Step::unsentRelease, {kF5}}, Press(kF5, true)}},
      {"another key than the one held", {Word({kF5}), Press(kF6, true, SDL_SCANCODE_F6), Press(kF5, false)}},
      {"let go before the window gets the keyboard", {Word({}), Press(kF5, true), Release(kF5, true)}},
      {"down at one word and let go by the next (the window had lost the keyboard)",
       {Word({kF5}), Word({}), Press(kF5, true)}},
      {"pressed in the window, then the mouse enters it with the key still down",
       {Press(kF5, true), Word({kF5}), Press(kF5, true), Release(kF5, true)}},
      {"pressed in the window, which loses the keyboard and gets it back with the key down",
       {Press(kF5, true), Release(-1, true), Word({kF5}), Press(kF5, false), Release(kF5, false), Press(kF5, true)}},
      {"no word from the display (another than X)", {Press(-1, true), Press(-1, true), Release(-1, true)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostHeldKeys keys;
    for (size_t i = 0; i < c.steps.size(); ++i) EXPECT_EQ(Take(keys, c.steps[i]), c.steps[i].takes) << "step " << i;
  }
}

}  // namespace host_held_keys_test

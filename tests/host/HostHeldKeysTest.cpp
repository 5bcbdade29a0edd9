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
// the game takes it; the display's release of a key that SDL hands on no
// event for (it was never sent the key's press); the window's losing the
// keyboard; or a key let go where the window sees nothing of it (it had not
// the keyboard, or the release was lost on the way).
struct Step {
  enum { word, press, repeat, release, unsentRelease, away, upUnseen } what;
  std::vector<int> codes;  // word: the keys down; an event: its code, or none
  SDL_Scancode key = SDL_SCANCODE_F5;
  bool takes = true;
};

Step Word(std::initializer_list<int> codes) { return {Step::word, codes}; }
std::vector<int> Code(int code) { return code < 0 ? std::vector<int>{} : std::vector<int>{code}; }
// The key goes down at the display (a press or, for a key already down, one
// of the display's repeats).
Step Press(int code, bool takes, SDL_Scancode key = SDL_SCANCODE_F5) { return {Step::press, Code(code), key, takes}; }
// A repeat of the display's on its way as the key goes up: the display has
// it up as the event is read.
Step OldRepeat(int code, bool takes) { return {Step::repeat, Code(code), SDL_SCANCODE_F5, takes}; }
Step Release(int code, bool takes, SDL_Scancode key = SDL_SCANCODE_F5) {
  return {Step::release, Code(code), key, takes};
}
Step Away() { return {Step::away, {}}; }
Step UpUnseen(int code) { return {Step::upUnseen, {code}}; }

// The display's keys and SDL's, as the steps leave them.
struct Display {
  std::bitset<256> down;
  std::bitset<SDL_NUM_SCANCODES> sdlDown;
};

bool Take(HostHeldKeys& keys, Display& display, const Step& s) {
  const int code = s.codes.empty() ? -1 : s.codes[0];
  switch (s.what) {
    case Step::word:
      display.down.reset();
      for (int c : s.codes) display.down[size_t(c)] = true;
      HostHeldKeys_Down(keys, display.down);
      return true;
    case Step::away:
      HostHeldKeys_Away(keys);
      return true;
    case Step::upUnseen:
      display.down[size_t(code)] = false;
      return true;
    default:
      break;
  }
  const bool down = s.what == Step::press || s.what == Step::repeat;
  if (code >= 0 && s.what != Step::repeat) display.down[size_t(code)] = down;
  // Every event of the display comes with its code; SDL's own, with none.
  HostHeldKeys_Next(keys, code, down);
  if (s.what == Step::unsentRelease) return true;
  SDL_KeyboardEvent e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.repeat = down && display.sdlDown[s.key];
  e.keysym.scancode = s.key;
  display.sdlDown[s.key] = down;
  int asked = 0;
  const bool takes = HostHeldKeys_Pass(keys, e, [&](std::bitset<256>* now) {
    ++asked;
    *now = display.down;
    return true;
  });
  // The display is asked only at a press (of a key held back).
  EXPECT_TRUE(asked == 0 || down);
  return takes;
}

// A sequence of steps, each taken or not by the game as it says.
struct Case {
  const char* what;
  std::vector<Step> steps;
};

void Play(const Case& c) {
  SCOPED_TRACE(c.what);
  HostHeldKeys keys;
  Display display;
  for (size_t i = 0; i < c.steps.size(); ++i)
    EXPECT_EQ(Take(keys, display, c.steps[i]), c.steps[i].takes) << "step " << i;
}

}  // namespace

// A key down as the window gets the keyboard does nothing, however often the
// display repeats it, until let go; a key pressed in the window goes on.
TEST(HostHeldKeys, AKeyDownAsTheWindowGetsTheKeyboardDoesNothingUntilLetGo) {
  const Case cases[] = {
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
  for (const Case& c : cases) Play(c);
}

// However the display's events come, a key held back is let go once the
// display has it up: a release the window never saw costs one press at
// most, and the repeats still on their way as the key goes up do nothing.
TEST(HostHeldKeys, AKeyHeldBackIsLetGoOnceTheDisplayHasItUp) {
  const Case cases[] = {
      {"its release never seen, the display asked at the next repeat, pressed again",
       {Word({kF5}), Press(kF5, false), UpUnseen(kF5), OldRepeat(kF5, false), Press(kF5, true), Release(kF5, true),
        Press(kF5, true)}},
      {"its release never seen and pressed again before any repeat",
       {Word({kF5}), Press(kF5, false), UpUnseen(kF5), Press(kF5, false), Release(kF5, false), Press(kF5, true)}},
      {"repeats on their way as it goes up",
       {Word({kF5}), Press(kF5, false), UpUnseen(kF5), OldRepeat(kF5, false), OldRepeat(kF5, false),
        Release(kF5, false), Press(kF5, true)}},
      {"the keyboard lost as it is held, let go away, given back with no word",
       {Word({kF5}), Press(kF5, false), Away(), UpUnseen(kF5), Press(kF5, true), Release(kF5, true)}},
      {"the keyboard lost as it is held and given back with it still down",
       {Word({kF5}), Press(kF5, false), Away(), Word({kF5}), Press(kF5, false), Release(kF5, false), Press(kF5, true)}},
      {"a word with it up as SDL still has it down",
       {Word({kF5}), Press(kF5, false), UpUnseen(kF5), Word({}), Release(-1, true), Press(kF5, true)}},
  };
  for (const Case& c : cases) Play(c);
}

}  // namespace host_held_keys_test

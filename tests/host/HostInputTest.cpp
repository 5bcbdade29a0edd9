// The window's keyboard and mouse as remote 1, fed events as the window's
// thread hands them over and read once a frame as the remotes are.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "host/HostInput.h"
#include "sdk/os/OS.h"

namespace host_input_test {

namespace {

SDL_Event Key(SDL_Scancode key, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.scancode = key;
  return e;
}

SDL_Event MouseButton(u8 button, bool down) {
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  return e;
}

// A press released before the frame reads the remotes is held in that read,
// and in that one only; a press that lasts is held in every read until its
// release. Keys and mouse buttons alike.
TEST(HostInput, APressReleasedBetweenTwoReadsIsHeldInTheNextRead) {
  struct Case {
    const char* name;
    SDL_Event down, up;
    u32 button;
  } cases[] = {
      {"key 1", Key(SDL_SCANCODE_1, true), Key(SDL_SCANCODE_1, false), KPAD_BUTTON_1},
      {"key Z", Key(SDL_SCANCODE_Z, true), Key(SDL_SCANCODE_Z, false), KPAD_BUTTON_A},
      {"left button", MouseButton(SDL_BUTTON_LEFT, true), MouseButton(SDL_BUTTON_LEFT, false), KPAD_BUTTON_A},
      {"right button", MouseButton(SDL_BUTTON_RIGHT, true), MouseButton(SDL_BUTTON_RIGHT, false), KPAD_BUTTON_B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostInput_Take();
    HostInput_OnEvent(c.down);
    HostInput_OnEvent(c.up);
    EXPECT_EQ(HostInput_Take().remote[0].held, c.button) << "the tap";
    EXPECT_EQ(HostInput_Take().remote[0].held, 0u) << "released by the next read";

    HostInput_OnEvent(c.down);
    EXPECT_EQ(HostInput_Take().remote[0].held, c.button);
    EXPECT_EQ(HostInput_Take().remote[0].held, c.button) << "held on";
    HostInput_OnEvent(c.up);
    EXPECT_EQ(HostInput_Take().remote[0].held, 0u) << "released before this read";
  }
}

// F6 is power's key: the game takes it with the remotes' read, as a
// recording holds it, but a game held where they are not read is switched
// off all the same, from the key's press (the host's watch counts from
// there).
TEST(HostInput, PowersKeyCountsAsPressedForTheWatchBeforeTheGameReadsIt) {
  OS_ForgetPower();
  HostInput_Take();
  HostInput_OnEvent(Key(SDL_SCANCODE_F6, true));
  EXPECT_NE(OS_PowerPressedAt(), 0);
  EXPECT_FALSE(OS_PowerRaised()) << "the game takes it in the remotes' read";
  EXPECT_TRUE(HostInput_Take().power);
  HostInput_OnEvent(Key(SDL_SCANCODE_F6, false));
  OS_ForgetPower();
}

}  // namespace

}  // namespace host_input_test

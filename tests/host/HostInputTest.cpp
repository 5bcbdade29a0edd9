// The window's keyboard and mouse as remote 1, fed events as the window's
// thread hands them over and read once a frame as the remotes are.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "host/HostInput.h"
#include "host/HostPicture.h"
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

SDL_Event MouseAt(int x, int y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event Crossing(SDL_WindowEventID what) {
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = u8(what);
  return e;
}

// The picture the window shows and the window's size, as its drawing places
// them.
struct Shown {
  int windowW, windowH;
  u32 pictureW = 640, pictureH = 480;
};

void Show(const Shown& s) { HostInput_SetPicture(HostPicture_Place(s.windowW, s.windowH, s.pictureW, s.pictureH)); }

// The picture's pixel remote 1 points at, or "off" where it has no pointer.
std::string PointedAt(const Shown& s) {
  const HostRemoteState r = HostInput_Take().remote[0];
  if (!r.pointer) return "off";
  const int x = int(std::floor((r.x + 1) / 2 * f32(s.pictureW))), y = int(std::floor((r.y + 1) / 2 * f32(s.pictureH)));
  return std::to_string(x) + "," + std::to_string(y);
}

// The mouse as a person leaves it: out of the window, with no picture shown.
class HostMouse : public testing::Test {
 protected:
  void TearDown() override {
    HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_LEAVE));
    HostInput_SetPicture(HostPicturePlace{});
    HostInput_Take();
  }
};

// The pointer stands on the picture's pixel under the mouse at every window
// size and shape. The picture keeps its shape, in the middle of the window
// with bars beside it (a wider window) or above and below it (a taller one);
// over a bar the mouse is off the screen.
TEST_F(HostMouse, ThePointerStandsOnThePicturesPixelUnderTheMouseAtAnyWindowSizeAndShape) {
  struct Case {
    const char* window;
    Shown shown;
    int x, y;  // the mouse, in the window's pixels
    const char* pointed;
  } cases[] = {
      {"the first size", {640, 480}, 0, 0, "0,0"},
      {"the first size", {640, 480}, 639, 479, "639,479"},
      {"the first size", {640, 480}, 387, 355, "387,355"},
      {"the first size", {640, 480}, 640, 240, "off"},  // a drag past the edge
      {"the first size", {640, 480}, -1, 240, "off"},
      {"larger", {960, 720}, 0, 0, "0,0"},
      {"larger", {960, 720}, 959, 719, "639,479"},
      {"larger", {960, 720}, 833, 536, "555,357"},
      {"smaller", {480, 360}, 0, 0, "0,0"},
      {"smaller", {480, 360}, 479, 359, "639,479"},
      {"smaller", {480, 360}, 281, 267, "375,356"},
      // The picture 667 wide from 166.
      {"wider", {1000, 500}, 0, 0, "off"},
      {"wider", {1000, 500}, 165, 250, "off"},
      {"wider", {1000, 500}, 166, 0, "0,0"},
      {"wider", {1000, 500}, 500, 250, "320,240"},
      {"wider", {1000, 500}, 832, 499, "639,479"},
      {"wider", {1000, 500}, 833, 250, "off"},
      {"wider", {1000, 500}, 999, 499, "off"},
      // The picture 375 high from 162.
      {"taller", {500, 700}, 250, 0, "off"},
      {"taller", {500, 700}, 250, 161, "off"},
      {"taller", {500, 700}, 0, 162, "0,0"},
      {"taller", {500, 700}, 499, 536, "639,479"},
      {"taller", {500, 700}, 250, 537, "off"},
      {"taller", {500, 700}, 250, 699, "off"},
      // A full 16:9 screen: the picture 1440 wide from 240.
      {"full screen", {1920, 1080}, 239, 540, "off"},
      {"full screen", {1920, 1080}, 240, 0, "0,0"},
      {"full screen", {1920, 1080}, 960, 540, "320,240"},
      {"full screen", {1920, 1080}, 1679, 1079, "639,479"},
      {"full screen", {1920, 1080}, 1680, 540, "off"},
      // One column too wide: the picture at its own size and a bar of one.
      {"a column wider", {641, 480}, 639, 100, "639,100"},
      {"a column wider", {641, 480}, 640, 100, "off"},
      // A taller frame in the first window: 582 wide from 29.
      {"a taller frame", {640, 480, 640, 528}, 28, 240, "off"},
      {"a taller frame", {640, 480, 640, 528}, 29, 0, "0,0"},
      {"a taller frame", {640, 480, 640, 528}, 610, 479, "639,527"},
      {"a taller frame", {640, 480, 640, 528}, 611, 240, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + std::to_string(c.shown.windowW) + "x" + std::to_string(c.shown.windowH) +
                 ", the mouse at " + std::to_string(c.x) + "," + std::to_string(c.y));
    Show(c.shown);
    HostInput_OnEvent(MouseAt(c.x, c.y));
    EXPECT_EQ(PointedAt(c.shown), c.pointed);
  }
}

// A window resized under a mouse at rest moves the picture under it, and the
// pointer with it: off over a bar, back on once the picture is under it again.
// Out of the window the mouse points nowhere, back in where it rests.
TEST_F(HostMouse, ThePointerFollowsThePictureResizedUnderAMouseAtRest) {
  const Shown first{640, 480}, wider{1000, 500}, larger{960, 720};
  Show(first);
  HostInput_OnEvent(MouseAt(600, 240));
  EXPECT_EQ(PointedAt(first), "600,240");
  Show(wider);
  EXPECT_EQ(PointedAt(wider), "416,230");
  Show(larger);
  EXPECT_EQ(PointedAt(larger), "400,160");
  HostInput_OnEvent(MouseAt(100, 240));
  Show(wider);
  EXPECT_EQ(PointedAt(wider), "off");
  Show(first);
  EXPECT_EQ(PointedAt(first), "100,240");
  HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_LEAVE));
  EXPECT_EQ(PointedAt(first), "off");
  HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_ENTER));
  EXPECT_EQ(PointedAt(first), "100,240");
}

}  // namespace

}  // namespace host_input_test

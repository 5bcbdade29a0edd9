// The window's keyboard and mouse as remote 1, fed events as the window's
// thread hands them over and read once a frame as the remotes are.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "host/HostInput.h"
#include "host/HostPicture.h"
#include "host/HostSdl.h"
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

SDL_Event Repeat(SDL_Scancode key) {
  SDL_Event e = Key(key, true);
  e.key.repeat = 1;
  return e;
}

// Whatever an earlier test left on its way to the game, handed on.
void TakeAll() {
  for (int read = 0; read < 100; ++read) HostInput_Take();
}

// The game tells a press from a button up in one read and down in the next:
// the presses and releases that come between two reads are handed on one a
// read, in the order they came whichever button each is of, so that every
// tap is a press however long the frame it falls in, the taps of different
// buttons come in the order pressed, and a button ends as the player left
// it. Keys and mouse buttons alike, whichever drives a button.
TEST(HostInput, EveryTapIsAPressHoweverManyComeBetweenTwoReads) {
  const SDL_Event zDown = Key(SDL_SCANCODE_Z, true), zUp = Key(SDL_SCANCODE_Z, false);
  const SDL_Event hDown = Key(SDL_SCANCODE_H, true), hUp = Key(SDL_SCANCODE_H, false);
  const SDL_Event leftDown = MouseButton(SDL_BUTTON_LEFT, true), leftUp = MouseButton(SDL_BUTTON_LEFT, false);
  const SDL_Event rightDown = MouseButton(SDL_BUTTON_RIGHT, true), rightUp = MouseButton(SDL_BUTTON_RIGHT, false);
  const SDL_Event oneDown = Key(SDL_SCANCODE_1, true), oneUp = Key(SDL_SCANCODE_1, false);
  const SDL_Event upDown = Key(SDL_SCANCODE_UP, true), upUp = Key(SDL_SCANCODE_UP, false);
  const SDL_Event downDown = Key(SDL_SCANCODE_DOWN, true), downUp = Key(SDL_SCANCODE_DOWN, false);
  const SDL_Event plusDown = Key(SDL_SCANCODE_EQUALS, true), plusUp = Key(SDL_SCANCODE_EQUALS, false);
  constexpr u32 A = KPAD_BUTTON_A, B = KPAD_BUTTON_B, HOME = KPAD_BUTTON_HOME, ONE = KPAD_BUTTON_1;
  constexpr u32 UP = KPAD_BUTTON_UP, DOWN = KPAD_BUTTON_DOWN, PLUS = KPAD_BUTTON_PLUS;
  struct Case {
    const char* name;
    std::vector<std::vector<SDL_Event>> events;  // before each read
    std::vector<u32> held;                       // what each read holds
  } const cases[] = {
      {"a tap", {{zDown, zUp}}, {A, 0, 0}},
      {"a tap of 1", {{oneDown, oneUp}}, {ONE, 0}},
      {"three taps of Z", {{zDown, zUp, zDown, zUp, zDown, zUp}}, {A, 0, A, 0, A, 0, 0}},
      {"three clicks", {{leftDown, leftUp, leftDown, leftUp, leftDown, leftUp}}, {A, 0, A, 0, A, 0, 0}},
      {"HOME twice: the menu opens and closes", {{hDown, hUp, hDown, hUp}}, {HOME, 0, HOME, 0}},
      {"held across reads", {{zDown}, {}, {}, {zUp}}, {A, A, A, 0}},
      {"held, its repeats",
       {{zDown, Repeat(SDL_SCANCODE_Z), Repeat(SDL_SCANCODE_Z)}, {Repeat(SDL_SCANCODE_Z)}, {zUp}},
       {A, A, 0}},
      {"let go and pressed again between two reads", {{zDown}, {zUp, zDown}, {}, {zUp}}, {A, 0, A, 0}},
      {"two buttons, in the order pressed", {{zDown, zUp, rightDown, rightUp, rightDown, rightUp}}, {A, 0, B, 0, B, 0}},
      {"Z then up", {{zDown, zUp, upDown, upUp}}, {A, 0, UP, 0}},
      {"Z then HOME", {{zDown, zUp, hDown, hUp}}, {A, 0, HOME, 0}},
      {"down then Z", {{downDown, downUp, zDown, zUp}}, {DOWN, 0, A, 0}},
      {"1 then plus", {{oneDown, oneUp, plusDown, plusUp}}, {ONE, 0, PLUS, 0}},
      {"Z five times then HOME",
       {{zDown, zUp, zDown, zUp, zDown, zUp, zDown, zUp, zDown, zUp, hDown, hUp}},
       {A, 0, A, 0, A, 0, A, 0, A, 0, HOME, 0}},
      {"up tapped while Z is held", {{zDown, upDown, upUp, zUp}}, {A, A | UP, A, 0}},
      {"Z and up pressed and let go crossed", {{zDown, upDown, zUp, upUp}}, {A, A | UP, UP, 0}},
      {"a tap as the last one still goes on", {{zDown, zUp, zDown}, {zUp}}, {A, 0, A, 0}},
      {"A's key and button down together", {{zDown, leftDown, zUp, leftUp}}, {A, 0}},
      {"A's key tapped, then its button", {{zDown, zUp, leftDown, leftUp}}, {A, 0, A, 0}},
      {"A's button let go and its key pressed", {{leftDown}, {leftUp, zDown}, {zUp}}, {A, 0, A, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TakeAll();
    std::vector<u32> held;
    for (size_t read = 0; read < c.held.size(); ++read) {
      if (read < c.events.size())
        for (const SDL_Event& e : c.events[read]) HostInput_OnEvent(e);
      held.push_back(HostInput_Take().remote[0].held);
    }
    EXPECT_EQ(held, c.held);
  }
}

// Taps past what a player makes in a long frame give way, the newest first,
// and the button still ends as the player left it.
TEST(HostInput, TapsPastTheBoundGiveWayAndTheButtonEndsAsLeft) {
  TakeAll();
  for (int i = 0; i < 40; ++i) {
    HostInput_OnEvent(Key(SDL_SCANCODE_X, true));
    HostInput_OnEvent(Key(SDL_SCANCODE_X, false));
  }
  // A tap of another button past the bound gives way too; the two held
  // last are held.
  HostInput_OnEvent(Key(SDL_SCANCODE_H, true));
  HostInput_OnEvent(Key(SDL_SCANCODE_H, false));
  HostInput_OnEvent(Key(SDL_SCANCODE_X, true));
  HostInput_OnEvent(Key(SDL_SCANCODE_Z, true));
  int presses = 0, homes = 0;
  u32 was = 0, now = 0;
  for (int read = 0; read < 100; ++read, was = now) {
    now = HostInput_Take().remote[0].held;
    presses += (now & ~was & KPAD_BUTTON_B) != 0;
    homes += (now & KPAD_BUTTON_HOME) != 0;
  }
  EXPECT_EQ(presses, 32);
  EXPECT_EQ(homes, 0);
  EXPECT_EQ(now, u32(KPAD_BUTTON_B | KPAD_BUTTON_A)) << "held down as the player holds them";
  HostInput_OnEvent(Key(SDL_SCANCODE_X, false));
  HostInput_OnEvent(Key(SDL_SCANCODE_Z, false));
  EXPECT_EQ(HostInput_Take().remote[0].held, u32(KPAD_BUTTON_A));
  EXPECT_EQ(HostInput_Take().remote[0].held, 0u);
}

// F6 is power's key: the game takes it with the remotes' read, as a
// recording holds it, but a game held where they are not read is switched
// off all the same, from the key's press (the host's watch counts from
// there).
TEST(HostInput, PowersKeyCountsAsPressedForTheWatchBeforeTheGameReadsIt) {
  OS_ForgetPower();
  TakeAll();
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

// The window's size and the console's screen's shape, as its drawing places
// the picture.
struct Shown {
  int windowW, windowH;
  HostPictureShape shape = {4, 3};
};

void Show(const Shown& s) { HostInput_SetPicture(HostPicture_Place(s.windowW, s.windowH, s.shape)); }

// The pixel of a 640x480 frame a remote points at (a frame of any size is
// stretched to the screen's shape), or "off" where it has no pointer.
std::string PointedAt(const HostRemoteState& r) {
  if (!r.pointer) return "off";
  const int x = int(std::floor((r.x + 1) / 2 * 640.0f)), y = int(std::floor((r.y + 1) / 2 * 480.0f));
  return std::to_string(x) + "," + std::to_string(y);
}
std::string PointedAt() { return PointedAt(HostInput_Take().remote[0]); }

// The mouse as a person leaves it: out of the window, with no picture shown.
class HostMouse : public testing::Test {
 protected:
  // A test of another suite may leave presses on their way to the game, each
  // handed on with the mouse where it stood then.
  void SetUp() override { TakeAll(); }
  void TearDown() override {
    HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_LEAVE));
    HostInput_SetPicture(HostPicturePlace{});
    TakeAll();
  }
};

// The pointer stands on the picture's pixel under the mouse at every window
// size and shape, the screen's 4:3 and 16:9 alike. The picture keeps the
// screen's shape, in the middle of the window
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
      // A 16:9 screen fills a 16:9 window.
      {"16:9, its own shape", {1280, 720, {16, 9}}, 0, 0, "0,0"},
      {"16:9, its own shape", {1280, 720, {16, 9}}, 640, 360, "320,240"},
      {"16:9, its own shape", {1280, 720, {16, 9}}, 1279, 719, "639,479"},
      // In the first window the picture 360 high from 60.
      {"16:9, the first size", {640, 480, {16, 9}}, 320, 59, "off"},
      {"16:9, the first size", {640, 480, {16, 9}}, 0, 60, "0,0"},
      {"16:9, the first size", {640, 480, {16, 9}}, 320, 240, "320,240"},
      {"16:9, the first size", {640, 480, {16, 9}}, 639, 419, "639,479"},
      {"16:9, the first size", {640, 480, {16, 9}}, 320, 420, "off"},
      // Wider still: the picture 889 wide from 55.
      {"16:9, wider", {1000, 500, {16, 9}}, 54, 250, "off"},
      {"16:9, wider", {1000, 500, {16, 9}}, 55, 0, "0,0"},
      {"16:9, wider", {1000, 500, {16, 9}}, 943, 499, "639,479"},
      {"16:9, wider", {1000, 500, {16, 9}}, 944, 250, "off"},
      // A full 16:10 screen: the picture 1920 wide, 1080 high from 60.
      {"16:9, full screen", {1920, 1200, {16, 9}}, 960, 59, "off"},
      {"16:9, full screen", {1920, 1200, {16, 9}}, 0, 60, "0,0"},
      {"16:9, full screen", {1920, 1200, {16, 9}}, 1919, 1139, "639,479"},
      {"16:9, full screen", {1920, 1200, {16, 9}}, 960, 1140, "off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + std::to_string(c.shown.windowW) + "x" + std::to_string(c.shown.windowH) +
                 ", the mouse at " + std::to_string(c.x) + "," + std::to_string(c.y));
    Show(c.shown);
    HostInput_OnEvent(MouseAt(c.x, c.y));
    EXPECT_EQ(PointedAt(), c.pointed);
  }
}

// A window resized under a mouse at rest moves the picture under it, and the
// pointer with it: off over a bar, back on once the picture is under it again.
// Out of the window the mouse points nowhere, back in where it rests.
TEST_F(HostMouse, ThePointerFollowsThePictureResizedUnderAMouseAtRest) {
  const Shown first{640, 480}, wider{1000, 500}, larger{960, 720};
  Show(first);
  HostInput_OnEvent(MouseAt(600, 240));
  EXPECT_EQ(PointedAt(), "600,240");
  Show(wider);
  EXPECT_EQ(PointedAt(), "416,230");
  Show(larger);
  EXPECT_EQ(PointedAt(), "400,160");
  HostInput_OnEvent(MouseAt(100, 240));
  Show(wider);
  EXPECT_EQ(PointedAt(), "off");
  Show(first);
  EXPECT_EQ(PointedAt(), "100,240");
  HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_LEAVE));
  EXPECT_EQ(PointedAt(), "off");
  HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_ENTER));
  EXPECT_EQ(PointedAt(), "100,240");
  // The window moved under the mouse, which the display then finds elsewhere
  // in it, or out of it: no motion comes, and its spot is the display's. A
  // window of another program above ours has the mouse (it left ours) though
  // it stands within our window's area.
  HostInput_SetMouse(true, 300, 100);
  EXPECT_EQ(PointedAt(), "300,100");
  HostInput_SetMouse(false, 900, 100);
  EXPECT_EQ(PointedAt(), "off");
  HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_ENTER));
  HostInput_OnEvent(Crossing(SDL_WINDOWEVENT_LEAVE));
  HostInput_SetMouse(true, 300, 100);
  EXPECT_EQ(PointedAt(), "off");
}

// A press points where the mouse stood as it came, however far the mouse has
// gone by the read that hands it on; the release where it stood at the
// release; a read with nothing of the player's left to hand on, and a button
// held, where the mouse is now.
TEST_F(HostMouse, APressPointsWhereTheMouseStoodAtIt) {
  const SDL_Event zDown = Key(SDL_SCANCODE_Z, true), zUp = Key(SDL_SCANCODE_Z, false);
  const SDL_Event leftDown = MouseButton(SDL_BUTTON_LEFT, true), leftUp = MouseButton(SDL_BUTTON_LEFT, false);
  const struct {
    const char* name;
    std::vector<std::vector<SDL_Event>> events;  // before each read
    std::vector<std::string> read;               // A held or not, and where remote 1 points
  } cases[] = {
      {"Z on the left, the mouse on to the right",
       {{MouseAt(375, 357), zDown, zUp, MouseAt(555, 357)}},
       {"A 375,357", "- 375,357", "- 555,357"}},
      {"a click on the left",
       {{MouseAt(375, 357), leftDown, leftUp, MouseAt(555, 357)}},
       {"A 375,357", "- 375,357", "- 555,357"}},
      {"the mouse moved between the press and the release",
       {{MouseAt(375, 357), leftDown, MouseAt(555, 357), leftUp, MouseAt(600, 10)}},
       {"A 375,357", "- 555,357", "- 600,10"}},
      {"three clicks in three places",
       {{MouseAt(10, 10), leftDown, leftUp, MouseAt(20, 20), zDown, zUp, MouseAt(30, 30), leftDown, leftUp,
         MouseAt(40, 40)}},
       {"A 10,10", "- 10,10", "A 20,20", "- 20,20", "A 30,30", "- 30,30", "- 40,40"}},
      {"held while the mouse moves",
       {{MouseAt(10, 10), zDown}, {MouseAt(20, 20)}, {MouseAt(30, 30), zUp}, {}},
       {"A 10,10", "A 20,20", "- 30,30", "- 30,30"}},
      {"pressed off the window",
       {{MouseAt(10, 10), Crossing(SDL_WINDOWEVENT_LEAVE), zDown, Crossing(SDL_WINDOWEVENT_ENTER), zUp}},
       {"A off", "- 10,10", "- 10,10"}},
  };
  Show({640, 480});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TakeAll();
    std::vector<std::string> read;
    for (size_t i = 0; i < c.read.size(); ++i) {
      if (i < c.events.size())
        for (const SDL_Event& e : c.events[i]) HostInput_OnEvent(e);
      const HostRemoteState r = HostInput_Take().remote[0];
      read.push_back((r.held & KPAD_BUTTON_A ? "A " : "- ") + PointedAt(r));
    }
    EXPECT_EQ(read, c.read);
  }
}

// A game pad's button already down as the pad opens (a reset's program
// opens the pads anew, the button held across it) does nothing until let go
// and pressed again; one pressed once the pad is open is the game's at once,
// and its taps between two reads are each a press, in the order pressed
// among another button's. The pad is one of SDL's own, made in memory, its
// events handed on as the window's thread does.
TEST(HostInput, APadsButtonDownAsThePadOpensDoesNothingUntilLetGo) {
  std::string error;
  const HostSdl* sdl = HostSdl_Load(&error);
  if (!sdl) GTEST_SKIP() << error;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  const auto attach =
      reinterpret_cast<decltype(&SDL_JoystickAttachVirtualEx)>(dlsym(lib, "SDL_JoystickAttachVirtualEx"));
  const auto open = reinterpret_cast<decltype(&SDL_JoystickOpen)>(dlsym(lib, "SDL_JoystickOpen"));
  const auto set =
      reinterpret_cast<decltype(&SDL_JoystickSetVirtualButton)>(dlsym(lib, "SDL_JoystickSetVirtualButton"));
  const auto close = reinterpret_cast<decltype(&SDL_JoystickClose)>(dlsym(lib, "SDL_JoystickClose"));
  const auto detach = reinterpret_cast<decltype(&SDL_JoystickDetachVirtual)>(dlsym(lib, "SDL_JoystickDetachVirtual"));
  if (!attach || !open || !set || !close || !detach) GTEST_SKIP() << "this SDL makes no pads in memory";
  ASSERT_EQ(sdl->InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << sdl->GetError();
  const struct {
    SDL_GameControllerButton button;
    u32 remote;
    bool downAsItOpens;
  } cases[] = {{SDL_CONTROLLER_BUTTON_GUIDE, KPAD_BUTTON_HOME, true},
               {SDL_CONTROLLER_BUTTON_A, KPAD_BUTTON_A, true},
               {SDL_CONTROLLER_BUTTON_START, KPAD_BUTTON_PLUS, true},
               {SDL_CONTROLLER_BUTTON_GUIDE, KPAD_BUTTON_HOME, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.button) + (c.downAsItOpens ? ", down as the pad opens" : ", pressed once open"));
    SDL_VirtualJoystickDesc pad = {};
    pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    pad.naxes = SDL_CONTROLLER_AXIS_MAX;
    pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int index = attach(&pad);
    ASSERT_GE(index, 0) << sdl->GetError();
    SDL_Joystick* stick = open(index);
    ASSERT_NE(stick, nullptr) << sdl->GetError();
    auto pressOf = [&](SDL_GameControllerButton button, bool down) {
      // SDL holds back the guide button's release until 250 ms after its press.
      if (!down && button == SDL_CONTROLLER_BUTTON_GUIDE) std::this_thread::sleep_for(std::chrono::milliseconds(260));
      set(stick, button, down ? 1 : 0);
      sdl->GameControllerUpdate();
      // The pad's own: its arrival was handed on above.
      for (SDL_Event e; sdl->PollEvent(&e);)
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) HostInput_OnEvent(e);
    };
    auto press = [&](bool down) { pressOf(c.button, down); };
    // Down before the pad is read (as the program's first pump reads it).
    if (c.downAsItOpens) set(stick, c.button, 1);
    SDL_Event added = {};
    added.type = SDL_CONTROLLERDEVICEADDED;
    added.cdevice.which = index;
    HostInput_OnEvent(added);
    if (c.downAsItOpens) {
      sdl->GameControllerUpdate();
      EXPECT_EQ(HostInput_Take().remote[0].held & c.remote, 0u) << "held as it opened";
      press(false);
      EXPECT_EQ(HostInput_Take().remote[0].held & c.remote, 0u);
    }
    press(true);
    EXPECT_EQ(HostInput_Take().remote[0].held & c.remote, c.remote) << "pressed once open";
    press(false);
    EXPECT_EQ(HostInput_Take().remote[0].held & c.remote, 0u);
    for (int tap = 0; tap < 3; ++tap) {
      press(true);
      press(false);
    }
    for (int read = 0; read < 6; ++read)
      EXPECT_EQ(HostInput_Take().remote[0].held & c.remote, read % 2 ? 0u : c.remote) << "three taps, read " << read;
    // Taps of two buttons between two reads come in the order pressed.
    pressOf(SDL_CONTROLLER_BUTTON_B, true);
    pressOf(SDL_CONTROLLER_BUTTON_B, false);
    press(true);
    press(false);
    std::vector<u32> held;
    for (int read = 0; read < 4; ++read) held.push_back(HostInput_Take().remote[0].held);
    EXPECT_EQ(held, (std::vector<u32>{KPAD_BUTTON_B, 0, c.remote, 0})) << "B tapped, then the button";
    HostInput_Close();
    close(stick);
    detach(index);
  }
  sdl->Quit();
}

}  // namespace

}  // namespace host_input_test

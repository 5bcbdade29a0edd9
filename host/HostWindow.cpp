#include "host/HostWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "host/HostHeldKeys.h"
#include "host/HostInput.h"
#include "host/HostNoise.h"
#include "host/HostPicture.h"
#include "host/HostSdl.h"
#include "host/HostX11.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSHold.h"
#include "sdk/os/OSSignals.h"

namespace {

// The window's place and size when neither maximised nor full screen (what a
// restore goes back to), and its state.
struct Placement {
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, w = 640, h = 480;
  bool maximised = false, fullScreen = false;
};

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  u32 width = 0, height = 0;  // of the texture
  bool failed = false;
  Placement placed;
};

Window gWindow;
HostHeldKeys gHeldKeys;
const HostSdl* gWindowSdl = nullptr;
// Where the next window opens (a reset's), and where the last one closed.
Placement gFirst;
std::string gLastPlacement;

// Full screen over a maximised window comes back to the maximised one as it
// leaves full screen.
const char* const kStates[] = {"normal", "maximised", "full screen", "full screen over maximised"};

const char* StateWord(const Placement& p) { return kStates[(p.fullScreen ? 2 : 0) + (p.maximised ? 1 : 0)]; }

// A window larger than any display is none a player made.
constexpr int kLargestSide = 16384;

bool ParsePlacement(const std::string& text, Placement* out) {
  Placement p;
  char state[32] = {};
  int used = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%31[a-z ]%n", &p.x, &p.y, &p.w, &p.h, state, &used) != 5 ||
      size_t(used) != text.size())
    return false;
  if (p.w <= 0 || p.h <= 0 || p.w > kLargestSide || p.h > kLargestSide) return false;
  // A place off every display (or one never known: a window maximised from
  // its start) is the display's middle.
  if (std::abs(p.x) > kLargestSide || std::abs(p.y) > kLargestSide) p.x = p.y = SDL_WINDOWPOS_CENTERED;
  for (size_t i = 0; i < std::size(kStates); ++i) {
    if (std::strcmp(state, kStates[i]) != 0) continue;
    p.fullScreen = i >= 2;
    p.maximised = i % 2 == 1;
    *out = p;
    return true;
  }
  return false;
}

// The window's state now, and its place and size while it is neither
// maximised nor full screen: what a reset opens it as.
void NotePlacement(Window& w) {
  const u32 flags = gWindowSdl->GetWindowFlags(w.window);
  w.placed.fullScreen = (flags & SDL_WINDOW_FULLSCREEN) != 0 || HostX11_FullScreen(w.window) == HostX11FullScreen::yes;
  // A desktop keeps a maximise under full screen to itself (it says the
  // window is full screen only, and maximised again as it leaves): the word
  // from before full screen holds.
  if (!w.placed.fullScreen) w.placed.maximised = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  if (w.placed.maximised || w.placed.fullScreen || (flags & SDL_WINDOW_MINIMIZED)) return;
  // The place a window opens at is its frame's, where a desktop draws one;
  // SDL says where the inside of the frame is.
  int top = 0, left = 0;
  if (gWindowSdl->GetWindowBordersSize(w.window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  gWindowSdl->GetWindowPosition(w.window, &w.placed.x, &w.placed.y);
  w.placed.x -= left;
  w.placed.y -= top;
  gWindowSdl->GetWindowSize(w.window, &w.placed.w, &w.placed.h);
}

// SDL's video drivers that show a window a person sees, each with the
// variable that names its display.
struct VisibleDriver {
  const char* name;
  const char* display;
};
constexpr VisibleDriver kVisibleDrivers[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};

// The host's own signal handlers press reset and power; SDL keeps its hands
// off them, and the threads it and the drivers under it start hold them back.
int InitVideo(std::string* error) {
  gWindowSdl = HostSdl_Load(error);
  if (!gWindowSdl) return -1;
  gWindowSdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return gWindowSdl->InitSubSystem(SDL_INIT_VIDEO);
}

// The display the window opens on, as a hold names it.
std::string DisplaySaid() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* display = std::getenv(name); display && *display) return std::string("the display ") + display;
  return "the display";
}

// Named while it runs: the window system may not answer, and the game's
// thread then waits for its first retrace for good (the watch says so).
bool Open(Window& w, std::string* error) {
  OSHoldScope opening("open", "the window", DisplaySaid().c_str());
  OSButtonSignalsHeld held;
  if (InitVideo(error) != 0) return false;
  // Game pads drive remotes; without them the keyboard and mouse still do.
  gWindowSdl->InitSubSystem(SDL_INIT_GAMECONTROLLER);
  HostX11_HandEvents();
  const Placement& p = gFirst;
  // A window to open full screen is shown once marked so, below.
  w.window = gWindowSdl->CreateWindow("Brashwing", p.x, p.y, p.w, p.h,
                                      SDL_WINDOW_RESIZABLE | (p.fullScreen ? SDL_WINDOW_HIDDEN : 0));
  if (!w.window) return false;
  w.placed = p;
  w.renderer = gWindowSdl->CreateRenderer(w.window, -1, 0);
  if (!w.renderer) return false;
  // Once the renderer has its window (it may make it anew): maximised or full
  // screen over the place and size a restore goes back to. Full screen is
  // the desktop's where it keeps it, so that SDL never moves the mouse; SDL's
  // own elsewhere: on Wayland, where no program moves the mouse, and on X
  // with no desktop that keeps full screen. The desktop's is marked with the
  // maximise under it, which it gives back as the window leaves full screen.
  bool marked = false;
  if (p.fullScreen) {
    marked = HostX11_MarkFullScreen(w.window, p.maximised);
    if (!marked) gWindowSdl->SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    gWindowSdl->ShowWindow(w.window);
  }
  if (p.maximised && !marked) gWindowSdl->MaximizeWindow(w.window);
  return true;
}

// The texture follows the frame's size (a PAL frame is taller).
bool Fit(Window& w, u32 width, u32 height) {
  if (w.texture && w.width == width && w.height == height) return true;
  if (w.texture) gWindowSdl->DestroyTexture(w.texture);
  w.texture = gWindowSdl->CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, int(width),
                                        int(height));
  w.width = width;
  w.height = height;
  return w.texture != nullptr;
}

// The picture keeps the console's screen's shape at any window size, with
// black bars where the window's shape is not its own. The mouse is read
// against the same place, in the window's units (a display that scales may
// give the renderer finer pixels).
void Place(int windowW, int windowH) { HostInput_SetPicture(HostPicture_Place(windowW, windowH, HostPicture_Shape())); }

void Draw(Window& w) {
  gWindowSdl->RenderClear(w.renderer);
  int outW = 0, outH = 0;
  if (gWindowSdl->GetRendererOutputSize(w.renderer, &outW, &outH) == 0) {
    const HostPicturePlace p = HostPicture_Place(outW, outH, HostPicture_Shape());
    const SDL_Rect to = {p.x, p.y, p.w, p.h};
    if (p.w > 0 && p.h > 0) gWindowSdl->RenderCopy(w.renderer, w.texture, nullptr, &to);
  }
  gWindowSdl->RenderPresent(w.renderer);
}

// A window event after which the mouse may stand elsewhere in the window
// without a motion of its own: the window moved, resized, maximised, made
// full screen or restored by the desktop, shown again or given the focus.
bool ChangesTheWindow(const SDL_Event& e) {
  if (e.type != SDL_WINDOWEVENT) return false;
  switch (e.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_TAKE_FOCUS:
      return true;
    default:
      return false;
  }
}

// The mouse where the display has it now: a window the desktop moves,
// maximises, restores or makes full screen under a mouse at rest is sent no
// motion, and SDL's spot in it is where the mouse last moved in the window.
// Asked where the display can say (X: a Wayland desktop tells a program where
// the mouse is only as it moves).
void FindMouse(const Window& w) {
  int mouseX = 0, mouseY = 0, windowX = 0, windowY = 0, windowW = 0, windowH = 0;
  if (!HostX11_Mouse(w.window, &mouseX, &mouseY)) return;
  gWindowSdl->GetWindowPosition(w.window, &windowX, &windowY);
  gWindowSdl->GetWindowSize(w.window, &windowW, &windowH);
  const int x = mouseX - windowX, y = mouseY - windowY;
  HostInput_SetMouse(x >= 0 && y >= 0 && x < windowW && y < windowH, x, y);
}

// The display's word on its keys (X's), for the keys held from before the
// window got the keyboard; false for a key event the game does not take.
bool KeyGoesOn(const Window& w, const SDL_Event& e) {
  if (e.type == SDL_SYSWMEVENT) {
    const HostX11Keys x = HostX11_Keys(e);
    if (x.kind == HostX11Keys::keysDown) HostHeldKeys_Down(gHeldKeys, x.down);
    if (x.kind == HostX11Keys::away) HostHeldKeys_Away(gHeldKeys);
    HostHeldKeys_Next(gHeldKeys, x.kind == HostX11Keys::key ? x.code : -1, x.pressed);
    return false;
  }
  if (e.type != SDL_KEYDOWN && e.type != SDL_KEYUP) return true;
  return HostHeldKeys_Pass(gHeldKeys, e.key, [&w](std::bitset<256>* down) { return HostX11_KeysNow(w.window, down); });
}

// A resize is placed where it stands among the events, so that the mouse's
// motion and presses after it are read against the new place even when the
// remotes are read before the next frame is drawn. After a change of the
// window the mouse is looked for where it is now: a press needs no look of its
// own, as X tells of every move of the window or of the mouse before it.
void PumpEvents(Window& w) {
  int windowW = 0, windowH = 0;
  gWindowSdl->GetWindowSize(w.window, &windowW, &windowH);
  Place(windowW, windowH);
  SDL_Event e;
  bool changed = false;
  while (gWindowSdl->PollEvent(&e)) {
    if (e.type == SDL_QUIT) OS_RaisePower();
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      Place(e.window.data1, e.window.data2);
    if (!KeyGoesOn(w, e)) continue;
    HostInput_OnEvent(e);
    if (ChangesTheWindow(e)) {
      FindMouse(w);
      changed = true;
    }
  }
  // Once the events of a frame are in: a maximise's new size may come before
  // the state that makes it one.
  if (changed) NotePlacement(w);
}

}  // namespace

bool Window_Probe(std::string* error) {
  // The drivers asked for: those of the displays named.
  std::string drivers, displays;
  for (const VisibleDriver& d : kVisibleDrivers) {
    const char* display = std::getenv(d.display);
    if (!display || !*display) continue;
    drivers += (drivers.empty() ? "" : ",") + std::string(d.name);
    displays += (displays.empty() ? "" : " or ") + std::string(d.display) + "=" + display;
  }
  if (drivers.empty()) {
    *error = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  const bool userChose = chosen && *chosen;
  OSButtonSignalsHeld held;
  HostNoise noise;
  gWindowSdl = HostSdl_Load(error);
  if (!gWindowSdl) return false;
  // Left to itself SDL falls back on drivers that draw into memory: a window
  // there is one nobody sees. SDL_VIDEODRIVER, where set, still decides.
  gWindowSdl->SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  const bool failed = InitVideo(error) != 0;
  const std::string said = noise.Take();
  const std::string folded = HostNoise_Folded(said, "window: ");
  if (failed) {
    *error = userChose
                 ? std::string("SDL_VIDEODRIVER=") + chosen + ": " + gWindowSdl->GetError()
                 : "no display a person can see: SDL cannot reach " + displays + " (" + gWindowSdl->GetError() + ")";
    if (!folded.empty()) *error += "; " + folded;
    return false;
  }
  std::fputs(HostNoise_Ours(said, "window: ").c_str(), stderr);
  const char* driver = gWindowSdl->GetCurrentVideoDriver();
  bool visible = false;
  for (const VisibleDriver& d : kVisibleDrivers) visible = visible || (driver && std::strcmp(driver, d.name) == 0);
  if (!visible) {
    *error = std::string("no display a person can see (SDL's video driver is ") + (driver ? driver : "none") +
             ", which shows no window" + (userChose ? ", chosen by SDL_VIDEODRIVER)" : ")");
    if (!folded.empty()) *error += "; " + folded;
  } else if (!folded.empty()) {
    std::fprintf(stderr, "window: %s\n", folded.c_str());
  }
  gWindowSdl->Quit();
  return visible;
}

void Window_Present(const u8* rgb, u32 width, u32 height) {
  Window& w = gWindow;
  if (w.failed) return;
  std::string error;
  if (!w.renderer && !Open(w, &error)) {
    if (error.empty()) error = gWindowSdl->GetError();
    std::fprintf(stderr, "window: %s; frames are no longer shown\n", error.c_str());
    w.failed = true;
    return;
  }
  const bool fits = Fit(w, width, height);
  PumpEvents(w);
  if (!fits) return;
  gWindowSdl->UpdateTexture(w.texture, nullptr, rgb, int(width * 3));
  Draw(w);
}

void Window_Close() {
  Window& w = gWindow;
  if (w.window) {
    NotePlacement(w);
    const Placement& p = w.placed;
    gLastPlacement = std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.w) + "," +
                     std::to_string(p.h) + "," + StateWord(p);
  }
  if (w.texture) gWindowSdl->DestroyTexture(w.texture);
  if (w.renderer) gWindowSdl->DestroyRenderer(w.renderer);
  if (w.window) gWindowSdl->DestroyWindow(w.window);
  if ((w.window || w.failed) && gWindowSdl) gWindowSdl->Quit();
  w = Window{};
  gHeldKeys = HostHeldKeys{};
}

std::string Window_Placement() { return gLastPlacement; }

void Window_PlaceAt(const std::string& placement) {
  Placement p;
  if (ParsePlacement(placement, &p)) gFirst = p;
}

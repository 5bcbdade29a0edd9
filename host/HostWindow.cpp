#include "host/HostWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/HostInput.h"
#include "host/HostNoise.h"
#include "host/HostPicture.h"
#include "host/HostSdl.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSSignals.h"

namespace {

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  u32 width = 0, height = 0;  // of the texture
  bool failed = false;
};

Window gWindow;
const HostSdl* gWindowSdl = nullptr;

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

bool Open(Window& w, std::string* error) {
  OSButtonSignalsHeld held;
  if (InitVideo(error) != 0) return false;
  // Game pads drive remotes; without them the keyboard and mouse still do.
  gWindowSdl->InitSubSystem(SDL_INIT_GAMECONTROLLER);
  w.window = gWindowSdl->CreateWindow("Brashwing", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                      SDL_WINDOW_RESIZABLE);
  if (!w.window) return false;
  w.renderer = gWindowSdl->CreateRenderer(w.window, -1, 0);
  return w.renderer != nullptr;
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

// The picture keeps its shape at any window size, with black bars where the
// window's shape is not its own. The mouse is read against the same place, in
// the window's units (a display that scales may give the renderer finer pixels).
void Place(const Window& w, int windowW, int windowH) {
  HostInput_SetPicture(HostPicture_Place(windowW, windowH, w.width, w.height));
}

void Draw(Window& w) {
  gWindowSdl->RenderClear(w.renderer);
  int outW = 0, outH = 0;
  if (gWindowSdl->GetRendererOutputSize(w.renderer, &outW, &outH) == 0) {
    const HostPicturePlace p = HostPicture_Place(outW, outH, w.width, w.height);
    const SDL_Rect to = {p.x, p.y, p.w, p.h};
    if (p.w > 0 && p.h > 0) gWindowSdl->RenderCopy(w.renderer, w.texture, nullptr, &to);
  }
  gWindowSdl->RenderPresent(w.renderer);
}

// A resize is placed where it stands among the events, so that the mouse's
// motion and presses after it are read against the new place even when the
// remotes are read before the next frame is drawn.
void PumpEvents(const Window& w) {
  int windowW = 0, windowH = 0;
  gWindowSdl->GetWindowSize(w.window, &windowW, &windowH);
  Place(w, windowW, windowH);
  SDL_Event e;
  while (gWindowSdl->PollEvent(&e)) {
    if (e.type == SDL_QUIT) OS_RaisePower();
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      Place(w, e.window.data1, e.window.data2);
    HostInput_OnEvent(e);
  }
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
  if (w.texture) gWindowSdl->DestroyTexture(w.texture);
  if (w.renderer) gWindowSdl->DestroyRenderer(w.renderer);
  if (w.window) gWindowSdl->DestroyWindow(w.window);
  if ((w.window || w.failed) && gWindowSdl) gWindowSdl->Quit();
  w = Window{};
}

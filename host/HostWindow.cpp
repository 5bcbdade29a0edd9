#include "host/HostWindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/HostInput.h"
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
  gWindowSdl->RenderSetLogicalSize(w.renderer, int(width), int(height));
  return w.texture != nullptr;
}

void PumpEvents() {
  SDL_Event e;
  while (gWindowSdl->PollEvent(&e)) {
    if (e.type == SDL_QUIT) OS_RaisePower();
    HostInput_OnEvent(e);
  }
}

}  // namespace

bool Window_Probe(std::string* error) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) {
    *error = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  OSButtonSignalsHeld held;
  if (InitVideo(error) != 0) {
    if (gWindowSdl) *error = gWindowSdl->GetError();
    return false;
  }
  // SDL falls back on drivers that draw into memory (a stale DISPLAY, or
  // SDL_VIDEODRIVER): a window there is one nobody sees.
  const char* driver = gWindowSdl->GetCurrentVideoDriver();
  const bool unseen = !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  if (unseen)
    *error = std::string("no display a person can see (SDL's video driver is ") + (driver ? driver : "none") + ")";
  gWindowSdl->Quit();
  return !unseen;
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
  PumpEvents();
  if (!Fit(w, width, height)) return;
  gWindowSdl->UpdateTexture(w.texture, nullptr, rgb, int(width * 3));
  gWindowSdl->RenderClear(w.renderer);
  gWindowSdl->RenderCopy(w.renderer, w.texture, nullptr, nullptr);
  gWindowSdl->RenderPresent(w.renderer);
}

void Window_Close() {
  Window& w = gWindow;
  if (w.texture) gWindowSdl->DestroyTexture(w.texture);
  if (w.renderer) gWindowSdl->DestroyRenderer(w.renderer);
  if (w.window) gWindowSdl->DestroyWindow(w.window);
  if ((w.window || w.failed) && gWindowSdl) gWindowSdl->Quit();
  w = Window{};
}

#include "host/HostWindow.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/HostInput.h"
#include "sdk/os/OS.h"

namespace {

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  u32 width = 0, height = 0;  // of the texture
  bool failed = false;
};

Window gWindow;

// The host's own signal handlers press reset and power; SDL keeps its hands off them.
int InitVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO);
}

bool Open(Window& w) {
  if (InitVideo() != 0) return false;
  // Game pads drive remotes; without them the keyboard and mouse still do.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  w.window =
      SDL_CreateWindow("Brashwing", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_RESIZABLE);
  if (!w.window) return false;
  w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  return w.renderer != nullptr;
}

// The texture follows the frame's size (a PAL frame is taller).
bool Fit(Window& w, u32 width, u32 height) {
  if (w.texture && w.width == width && w.height == height) return true;
  if (w.texture) SDL_DestroyTexture(w.texture);
  w.texture =
      SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, int(width), int(height));
  w.width = width;
  w.height = height;
  SDL_RenderSetLogicalSize(w.renderer, int(width), int(height));
  return w.texture != nullptr;
}

void PumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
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
  if (InitVideo() != 0) {
    *error = SDL_GetError();
    return false;
  }
  SDL_Quit();
  return true;
}

void Window_Present(const u8* rgb, u32 width, u32 height) {
  Window& w = gWindow;
  if (w.failed) return;
  if (!w.renderer && !Open(w)) {
    std::fprintf(stderr, "window: %s; frames are no longer shown\n", SDL_GetError());
    w.failed = true;
    return;
  }
  PumpEvents();
  if (!Fit(w, width, height)) return;
  SDL_UpdateTexture(w.texture, nullptr, rgb, int(width * 3));
  SDL_RenderClear(w.renderer);
  SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
  SDL_RenderPresent(w.renderer);
}

void Window_Close() {
  Window& w = gWindow;
  if (w.texture) SDL_DestroyTexture(w.texture);
  if (w.renderer) SDL_DestroyRenderer(w.renderer);
  if (w.window) SDL_DestroyWindow(w.window);
  if (w.window || w.failed) SDL_Quit();
  w = Window{};
}

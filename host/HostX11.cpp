#include "host/HostX11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

namespace {

using QueryPointer = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
using GetWindowWMInfo = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);

struct X11Calls {
  QueryPointer queryPointer = nullptr;
  GetWindowWMInfo windowInfo = nullptr;
};

template <typename F>
F Loaded(const char* library, const char* name) {
  void* lib = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// Asked once a window is open, so SDL and, on X, its driver's library are
// loaded by then; the handles stay for the program's life.
const X11Calls& Calls() {
  static const X11Calls calls = [] {
    X11Calls c;
    c.windowInfo = Loaded<GetWindowWMInfo>("libSDL2-2.0.so.0", "SDL_GetWindowWMInfo");
    c.queryPointer = Loaded<QueryPointer>("libX11.so.6", "XQueryPointer");
    return c;
  }();
  return calls;
}

}  // namespace

HostX11Pointer HostX11_Pointer(SDL_Window* window, int w, int h) {
  const X11Calls& calls = Calls();
  HostX11Pointer p;
  if (!window || !calls.windowInfo || !calls.queryPointer) return p;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!calls.windowInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return p;
  Window root = 0, child = 0;
  int rootX = 0, rootY = 0;
  unsigned buttons = 0;
  p.known = true;
  // False: the mouse is on another screen of the display.
  const bool sameScreen = calls.queryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY,
                                             &p.x, &p.y, &buttons);
  p.inside = sameScreen && p.x >= 0 && p.y >= 0 && p.x < w && p.y < h;
  return p;
}

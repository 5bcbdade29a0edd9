#include "host/HostX11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

namespace {

using QueryPointer = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
using InternAtom = Atom (*)(Display*, const char*, Bool);
using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                  unsigned long*, unsigned char**);
using Free = int (*)(void*);
using GetWindowWMInfo = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);

struct X11Calls {
  QueryPointer queryPointer = nullptr;
  InternAtom internAtom = nullptr;
  GetWindowProperty getWindowProperty = nullptr;
  Free free = nullptr;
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
    c.internAtom = Loaded<InternAtom>("libX11.so.6", "XInternAtom");
    c.getWindowProperty = Loaded<GetWindowProperty>("libX11.so.6", "XGetWindowProperty");
    c.free = Loaded<Free>("libX11.so.6", "XFree");
    return c;
  }();
  return calls;
}

// The X display and window of an SDL window on X.
bool OnX(const X11Calls& calls, SDL_Window* window, SDL_SysWMinfo* info) {
  if (!window || !calls.windowInfo) return false;
  SDL_VERSION(&info->version);
  return calls.windowInfo(window, info) && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

HostX11Pointer HostX11_Pointer(SDL_Window* window, int w, int h) {
  const X11Calls& calls = Calls();
  HostX11Pointer p;
  SDL_SysWMinfo info;
  if (!calls.queryPointer || !OnX(calls, window, &info)) return p;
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

bool HostX11_FullScreen(SDL_Window* window) {
  const X11Calls& calls = Calls();
  SDL_SysWMinfo info;
  if (!calls.internAtom || !calls.getWindowProperty || !calls.free || !OnX(calls, window, &info)) return false;
  Display* display = info.info.x11.display;
  const Atom state = calls.internAtom(display, "_NET_WM_STATE", True);
  const Atom full = calls.internAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  if (state == None || full == None) return false;  // no desktop has said either yet
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  constexpr long kMostStates = 64;
  if (calls.getWindowProperty(display, info.info.x11.window, state, 0, kMostStates, False, XA_ATOM, &type, &format,
                              &count, &after, &data) != Success)
    return false;
  bool found = false;
  // Atoms of format 32 come as longs, whatever the long's size.
  if (data && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == full;
  }
  if (data) calls.free(data);
  return found;
}

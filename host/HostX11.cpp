#include "host/HostX11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

#include "host/HostSdl.h"

namespace {

// The X library SDL's x11 driver loaded, asked by hand: the program links
// neither SDL nor X.
using QueryPointer = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
using InternAtom = Atom (*)(Display*, const char*, Bool);
using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                                  unsigned long*, unsigned char**);
using Free = int (*)(void*);
using QueryKeymap = int (*)(Display*, char[32]);
using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
using GetWindowWMInfo = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);

struct X11Calls {
  QueryPointer queryPointer = nullptr;
  InternAtom internAtom = nullptr;
  GetWindowProperty getWindowProperty = nullptr;
  Free free = nullptr;
  QueryKeymap queryKeymap = nullptr;
  ChangeProperty changeProperty = nullptr;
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
    c.queryKeymap = Loaded<QueryKeymap>("libX11.so.6", "XQueryKeymap");
    c.changeProperty = Loaded<ChangeProperty>("libX11.so.6", "XChangeProperty");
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

// Whether the list of atoms `property` of `window` holds `atom`; false where
// the window has no such list.
bool ListHolds(const X11Calls& calls, Display* display, Window window, Atom property, Atom atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A desktop's list of what it supports runs to a few hundred.
  constexpr long kMostAtoms = 4096;
  if (calls.getWindowProperty(display, window, property, 0, kMostAtoms, False, XA_ATOM, &type, &format, &count, &after,
                              &data) != Success)
    return false;
  bool found = false;
  // Atoms of format 32 come as longs, whatever the long's size.
  if (data && type == XA_ATOM && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == atom;
  }
  if (data) calls.free(data);
  return found;
}

}  // namespace

bool HostX11_Mouse(SDL_Window* window, int* x, int* y) {
  const X11Calls& calls = Calls();
  SDL_SysWMinfo info;
  if (!calls.queryPointer || !OnX(calls, window, &info)) return false;
  Display* display = info.info.x11.display;
  Window root = 0, child = 0;
  int windowX = 0, windowY = 0;
  unsigned buttons = 0;
  // False: the mouse is on another screen of the display.
  return calls.queryPointer(display, DefaultRootWindow(display), &root, &child, x, y, &windowX, &windowY, &buttons);
}

namespace {

// The display, window and atoms of an SDL window on X whose desktop manages
// full screen.
struct FullScreenAtoms {
  Display* display = nullptr;
  Window window = 0;
  Atom state = None, full = None;
};

bool DesktopFullScreen(const X11Calls& calls, SDL_Window* window, FullScreenAtoms* out) {
  SDL_SysWMinfo info;
  if (!calls.internAtom || !calls.getWindowProperty || !calls.free || !OnX(calls, window, &info)) return false;
  Display* display = info.info.x11.display;
  const Atom supported = calls.internAtom(display, "_NET_SUPPORTED", True);
  out->display = display;
  out->window = info.info.x11.window;
  out->state = calls.internAtom(display, "_NET_WM_STATE", True);
  out->full = calls.internAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  if (supported == None || out->state == None || out->full == None) return false;
  // Without a desktop that manages full screen, nobody keeps the window's
  // state: SDL's word is the only one there is.
  return ListHolds(calls, display, DefaultRootWindow(display), supported, out->full);
}

}  // namespace

HostX11FullScreen HostX11_FullScreen(SDL_Window* window) {
  const X11Calls& calls = Calls();
  FullScreenAtoms x;
  if (!DesktopFullScreen(calls, window, &x)) return HostX11FullScreen::unknown;
  return ListHolds(calls, x.display, x.window, x.state, x.full) ? HostX11FullScreen::yes : HostX11FullScreen::no;
}

bool HostX11_MarkFullScreen(SDL_Window* window, bool maximised) {
  const X11Calls& calls = Calls();
  FullScreenAtoms x;
  if (!calls.changeProperty || !DesktopFullScreen(calls, window, &x)) return false;
  // A window not yet shown keeps its state itself; the desktop takes it over
  // as it shows the window. Atoms of format 32 go as longs.
  long atoms[3] = {long(x.full)};
  int count = 1;
  if (maximised) {
    for (const char* name : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"})
      if (const Atom atom = calls.internAtom(x.display, name, True); atom != None) atoms[count++] = long(atom);
  }
  calls.changeProperty(x.display, x.window, x.state, XA_ATOM, 32, PropModeAppend,
                       reinterpret_cast<const unsigned char*>(atoms), count);
  return true;
}

void HostX11_HandEvents() {
  if (const HostSdl* sdl = HostSdl_Loaded()) sdl->EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

namespace {

// X's key codes run from 8 to 255; the first byte's bits stand for none.
std::bitset<256> CodesDown(const char* vector) {
  std::bitset<256> down;
  for (int code = 8; code < 256; ++code)
    down[size_t(code)] = (static_cast<unsigned char>(vector[code / 8]) >> (code % 8)) & 1;
  return down;
}

}  // namespace

bool HostX11_KeysNow(SDL_Window* window, std::bitset<256>* down) {
  const X11Calls& calls = Calls();
  SDL_SysWMinfo info;
  if (!calls.queryKeymap || !OnX(calls, window, &info)) return false;
  char vector[32] = {};
  calls.queryKeymap(info.info.x11.display, vector);
  *down = CodesDown(vector);
  return true;
}

HostX11Keys HostX11_Keys(const SDL_Event& e) {
  HostX11Keys keys;
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return keys;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == KeymapNotify) {
    keys.kind = HostX11Keys::keysDown;
    keys.down = CodesDown(x.xkeymap.key_vector);
  } else if (x.type == FocusOut && x.xfocus.detail != NotifyInferior) {
    // The focus gone to another window, or the keyboard grabbed by another
    // program (NotifyGrab): either way this window's key events stop.
    keys.kind = HostX11Keys::away;
  } else if (x.type == KeyPress || x.type == KeyRelease) {
    keys.kind = HostX11Keys::key;
    keys.code = int(x.xkey.keycode);
    keys.pressed = x.type == KeyPress;
  }
  return keys;
}

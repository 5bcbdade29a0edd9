/*
 * Binds SDL2's functions at run time: the first caller loads them under a once flag, and the table
 * is published through an atomic pointer only when complete.
 */
#include "host/HostSdl.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

struct SdlLoad {
  std::once_flag once;
  HostSdl calls;
  std::string error;
  std::atomic<const HostSdl*> loaded{nullptr};
};

// Never freed, so a thread that still asks while the program exits finds it intact.
SdlLoad& TheSdlLoad() {
  static SdlLoad* load = new SdlLoad;
  return *load;
}

void LoadSdl(SdlLoad& load) {
  // The audio device opens the same library by the same name; both share one copy.
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    load.error = std::string("SDL2 is not available: ") + (why ? why : "no reason given");
    return;
  }
  HostSdl& c = load.calls;
#define HOST_SDL_BIND(name)                                                   \
  c.name = reinterpret_cast<decltype(&SDL_##name)>(dlsym(lib, "SDL_" #name)); \
  if (!c.name) {                                                              \
    load.error = "SDL2 has no SDL_" #name;                                    \
    return;                                                                   \
  }
  // The first name that does not resolve returns from LoadSdl before the store below, so a
  // half-filled table stays unpublished.
  HOST_SDL_CALLS(HOST_SDL_BIND)
#undef HOST_SDL_BIND
  load.loaded.store(&c, std::memory_order_release);
}

}  // namespace

const HostSdl* HostSdl_Load(std::string* error) {
  SdlLoad& load = TheSdlLoad();
  std::call_once(load.once, [&load] { LoadSdl(load); });
  const HostSdl* calls = load.loaded.load(std::memory_order_acquire);
  // Read without a lock: only the call_once body writes load.error, and it has finished by now.
  if (!calls && error) *error = load.error;
  return calls;
}

// Null too while a load is still running or after one failed.
const HostSdl* HostSdl_Loaded() { return TheSdlLoad().loaded.load(std::memory_order_acquire); }

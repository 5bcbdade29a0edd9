// SDL2's calls the window and its input use, loaded with the library only when
// a window is asked for: linked in, SDL2 and the fifty libraries it needs would
// be mapped and relocated at every start, headless runs and tests included.
#pragma once
#include <SDL2/SDL.h>

#include <string>

// clang-format off
#define HOST_SDL_CALLS(X) \
  X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) X(DestroyTexture) X(DestroyWindow) \
  X(EventState) X(GameControllerClose) X(GameControllerGetAxis) X(GameControllerGetButton) \
  X(GameControllerGetJoystick) X(GameControllerOpen) X(GameControllerRumble) X(GameControllerUpdate) \
  X(GetCurrentVideoDriver) X(GetError) X(GetRendererOutputSize) \
  X(GetWindowBordersSize) X(GetWindowFlags) X(GetWindowPosition) X(GetWindowSize) X(InitSubSystem) \
  X(IsGameController) X(JoystickInstanceID) X(MaximizeWindow) X(PollEvent) X(Quit) X(RenderClear) \
  X(RenderCopy) X(RenderPresent) X(SetHint) X(SetWindowFullscreen) X(ShowWindow) X(UpdateTexture)
// clang-format on

struct HostSdl {
#define HOST_SDL_FIELD(name) decltype(&SDL_##name) name = nullptr;
  HOST_SDL_CALLS(HOST_SDL_FIELD)
#undef HOST_SDL_FIELD
};

// Loads SDL2 on the first call from any thread; null, with the reason in
// *error, when the library or one of its calls is missing (and every later
// call answers the same).
const HostSdl* HostSdl_Load(std::string* error);
// The calls once loaded, else null: a window's events and game pads only
// exist after a load, so what they reach asks here and never loads.
const HostSdl* HostSdl_Loaded();

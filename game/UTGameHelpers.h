// What the mode machine's states ask of the overlay and of the descriptors,
// shared by the files the machine is written in.
#pragma once
#include "core/Crc32.h"
#include "entity/DescMgr.h"
#include "game/UTGame.h"
#include "overlay/Overlay.h"

// How far the screen has faded to black: 0 without an overlay.
inline f32 UTGame_FadeAlpha() { return Overlay::mpOverlay ? Overlay::mpOverlay->mfFadeAlpha : 0.0f; }

// A global script function, by the identifier of its name, run as the user's
// menu; 0 when none runs (one already does, or there is no overlay).
inline int UTGame_RunUser(int nameCrc, int pauseGame, int pauseSound, int player, int passPlayer) {
  return Overlay::mpOverlay ? Overlay::mpOverlay->RunUser(nameCrc, pauseGame, pauseSound, player, passPlayer) : 0;
}

// A render callback that draws the overlay's loading icon at the game's clock.
inline void UTGame_LoadingIconCB(void* game) {
  if (Overlay::mpOverlay) Overlay::mpOverlay->RenderLoadingIcon(static_cast<const UTGame*>(game)->mvClock);
}

// The credits world's record, the first of its type; null when the disc has none.
inline ScreenWorldDesc* UTGame_CreditsWorld() {
  void* record = nullptr;
  const int n = DescMgr::FindAllByType(int(Ostvale::Crc32("creditsscreenworld").GetValue()), &record, 1);
  return n > 0 ? static_cast<ScreenWorldDesc*>(record) : nullptr;
}

// What the game modes ask of the boot layer above them: the boot layer's own
// disc-error screen and the home-button menu. The composition root hands the
// services down as one record before the game's root comes up. Each entry's
// initialiser is its unset answer (core/Services.h).
#pragma once
#include "core/Services.h"

struct BootServices {
  // 0 turns the boot layer's disc-error screen off.
  void (*setStartUpDVDErrorHandling)(int on) = Services_Unset;
  // 1 allows HOME to open the menu, 0 refuses it.
  void (*setHomeMenuEnable)(int enable) = Services_Unset;
  void (*setHomeMenuReady)(int ready, int banIconId) = Services_Unset;
  // 1 while the home-button menu is on screen.
  int (*isHomeMenuStart)() = Services_Unset;
  // What the game needs from the disc cannot be read: the boot layer's
  // "cannot read the disc" screen comes up and stays until reset.
  void (*discUnreadable)() = Services_Unset;
  // The drive reports a fault (no disc, wrong disc, retry, fatal error): the
  // boot layer's disc-error screen shows the console's message for it alone on
  // the screen, in place of the game's frame, until the drive reads again.
  void (*showDiscError)(int status) = Services_Unset;
};

// Copies the record; null unsets every entry.
void BootServices_Set(const BootServices* services);
// The record in force.
const BootServices& BootServices_Get();

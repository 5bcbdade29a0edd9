// What the game modes ask of the boot layer above them: the boot layer's own
// disc-error screen and the home-button menu. The composition root hands the
// services down as one record before the game's root comes up; an entry it
// left unset does nothing and answers 0.
#pragma once

struct BootServices {
  void (*setStartUpDVDErrorHandling)(int on);
  void (*setHomeMenuEnable)(int enable);
  void (*setHomeMenuReady)(int ready, int banIconId);
  int (*isHomeMenuStart)();
  void (*discUnreadable)();
};

// Copies the record; null unsets every entry.
void BootServices_Set(const BootServices* services);

// 0 turns the boot layer's disc-error screen off.
void BootServices_SetStartUpDVDErrorHandling(int on);
// 1 allows HOME to open the menu, 0 refuses it.
void BootServices_SetHomeMenuEnable(int enable);
void BootServices_SetHomeMenuReady(int ready, int banIconId);
// 1 while the home-button menu is on screen.
int BootServices_IsHomeMenuStart();
// What the game needs from the disc cannot be read: the boot layer's
// "cannot read the disc" screen comes up and stays until reset.
void BootServices_DiscUnreadable();

/*
 * Keeps the boot layer's record of callbacks and forwards the game's requests to it, passing over
 * an entry that is null.
 */
#include "game/BootServices.h"

namespace {
BootServices gServices = {};
}  // namespace

// The record is copied, so the caller's may go away afterwards; null restores the entries'
// initialisers.
void BootServices_Set(const BootServices* services) { gServices = services ? *services : BootServices{}; }

void BootServices_SetStartUpDVDErrorHandling(int on) {
  if (gServices.setStartUpDVDErrorHandling) gServices.setStartUpDVDErrorHandling(on);
}

void BootServices_SetHomeMenuEnable(int enable) {
  if (gServices.setHomeMenuEnable) gServices.setHomeMenuEnable(enable);
}

void BootServices_SetHomeMenuReady(int ready, int banIconId) {
  if (gServices.setHomeMenuReady) gServices.setHomeMenuReady(ready, banIconId);
}

int BootServices_IsHomeMenuStart() { return gServices.isHomeMenuStart ? gServices.isHomeMenuStart() : 0; }

void BootServices_DiscUnreadable() {
  if (gServices.discUnreadable) gServices.discUnreadable();
}

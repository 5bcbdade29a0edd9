// The save-game manager itself is not built yet; only the hook the boot sets.
// LEAST_FORM("McMgr_Wii")
#include "entity/McMgrWii.h"

void (*McMgr_Wii::mpfReturnToMenu)() = nullptr;

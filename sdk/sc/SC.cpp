/*
 * Keeps the console settings in four process-wide atomics, which start as English, 4:3 and two
 * zeros; SC_SetSettings stores them one by one and the getters read them without a lock.
 */
#include "sdk/sc/SC.h"

#include <atomic>

namespace {

std::atomic<u8> gLanguage{SC_LANG_ENGLISH};
std::atomic<u8> gAspectRatio{SC_ASPECT_RATIO_4x3};
std::atomic<u8> gProgressive{0};
std::atomic<u8> gSensorBar{0};

}  // namespace

u8 SCGetAspectRatio() { return gAspectRatio.load(); }
u8 SCGetLanguage() { return gLanguage.load(); }
u8 SCGetProgressiveMode() { return gProgressive.load(); }
u8 SC_GetSensorBar() { return gSensorBar.load(); }

void SC_SetSettings(const SCSettings& settings) {
  gLanguage = settings.language;
  gAspectRatio = settings.aspectRatio;
  gProgressive = settings.progressive;
  gSensorBar = settings.sensorBar;
}

// The console's settings. The answers come from the program's options, which
// the host hands over with SC_SetSettings before the game starts.
#pragma once
#include "sdk/Types.h"

enum : u8 { SC_ASPECT_RATIO_4x3 = 0, SC_ASPECT_RATIO_16x9 = 1 };
enum : u8 {
  SC_LANG_JAPANESE = 0,
  SC_LANG_ENGLISH = 1,
  SC_LANG_GERMAN = 2,
  SC_LANG_FRENCH = 3,
  SC_LANG_SPANISH = 4,
  SC_LANG_ITALIAN = 5,
  SC_LANG_DUTCH = 6,
};

u8 SCGetAspectRatio();
u8 SCGetLanguage();
u8 SCGetProgressiveMode();  // 1: progressive scan

struct SCSettings {
  u8 language = SC_LANG_ENGLISH;
  u8 aspectRatio = SC_ASPECT_RATIO_4x3;
  u8 progressive = 0;
  u8 sensorBar = 0;  // 1: above the screen, else below it
};
void SC_SetSettings(const SCSettings& settings);
// The sensor bar's place, for the remote library that answers it.
u8 SC_GetSensorBar();

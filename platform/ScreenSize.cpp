/*
 * Starts from a 640x480 screen and widens it to 854x480 when the console's aspect setting is not
 * 4:3.
 */
#include "platform/SystemLayer.h"
#include "sdk/sc/SC.h"

s32 Brashwing_isWideScreen = 0;
s32 Brashwing_isFullScreen = 0;
f32 Brashwing_vScreenW = 640, Brashwing_vScreenH = 480;
f32 ORTHO_W = 640, ORTHO_H = 480;
f32 ORTHO_SD_W = 640, ORTHO_SD_H = 480;

// The SD pair ignores w: it goes back to 640x480 even when w is 854.
void Elmvar_SetScreenWidth(float w) {
  ORTHO_W = w;
  Brashwing_vScreenW = w;
  ORTHO_SD_W = 640;
  ORTHO_SD_H = 480;
}

void Elmvar_SetScreenHeight(float h) {
  ORTHO_H = h;
  Brashwing_vScreenH = h;
}

void Brashwing_SetUpScreen() {
  Elmvar_SetScreenWidth(640);
  Elmvar_SetScreenHeight(480);
  Brashwing_isWideScreen = 0;
  Brashwing_isFullScreen = 1;
  if (SCGetAspectRatio() != SC_ASPECT_RATIO_4x3) {
    Brashwing_isWideScreen = 1;
    Elmvar_SetScreenWidth(854);
    Elmvar_SetScreenHeight(480);
  }
}

/*
 * Picks the picture's shape from the console's aspect setting, fits it centred into an area, and
 * turns a pixel of that area into picture coordinates through the fitted rectangle.
 */
#include "host/HostPicture.h"

#include "sdk/sc/SC.h"

HostPictureShape HostPicture_Shape() {
  if (SCGetAspectRatio() == SC_ASPECT_RATIO_16x9) return {16, 9};
  return {4, 3};
}

HostPicturePlace HostPicture_Place(int areaW, int areaH, HostPictureShape shape) {
  const u64 pictureW = shape.w, pictureH = shape.h;
  if (areaW <= 0 || areaH <= 0 || pictureW == 0 || pictureH == 0) return {};
  // Cross-multiplied in 64 bits, rounded to the nearest pixel: no float
  // drift between the drawing's and the mouse's call for the same window.
  const u64 aw = u64(areaW), ah = u64(areaH);
  HostPicturePlace p;
  // 1920x1080 at 4:3: 5760 > 4320, so the height fills and w = 4321 / 3 = 1440, x = 240.
  if (aw * pictureH > ah * pictureW) {
    p.h = areaH;
    p.w = int((ah * pictureW + pictureH / 2) / pictureH);
  } else {
    p.w = areaW;
    p.h = int((aw * pictureH + pictureW / 2) / pictureW);
  }
  p.x = (areaW - p.w) / 2;
  p.y = (areaH - p.h) / 2;
  // Rounding can leave a side 0: a 3:1 shape in an area 1 wide.
  if (p.w <= 0 || p.h <= 0) return {};
  return p;
}

bool HostPicture_Point(const HostPicturePlace& place, int x, int y, f32* px, f32* py) {
  if (place.w <= 0 || place.h <= 0) return false;
  // Right and bottom edges are exclusive; px and py stay unwritten on false.
  if (x < place.x || y < place.y || x >= place.x + place.w || y >= place.y + place.h) return false;
  *px = 2.0f * (f32(x - place.x) + 0.5f) / f32(place.w) - 1.0f;
  *py = 2.0f * (f32(y - place.y) + 0.5f) / f32(place.h) - 1.0f;
  return true;
}

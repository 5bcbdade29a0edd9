// Where the game's picture stands in the window: the drawing puts it there and
// the mouse is read against it, so that both use this one computation and the
// pointer stands where the mouse does at any window size.
#pragma once
#include "sdk/Types.h"

// A rectangle of the window, in its pixels.
struct HostPicturePlace {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest rectangle of the picture's shape that the area holds, in its
// middle: bars fill the rest, beside the picture in an area wider than the
// picture, above and below it in a taller one. Empty when either is.
HostPicturePlace HostPicture_Place(int areaW, int areaH, u32 pictureW, u32 pictureH);
// The area's pixel (x, y) as a point of the picture, -1..1 across and down
// (each pixel's middle, as the picture's own are sampled); false where the
// pixel is on a bar, outside the area, or the place is empty.
bool HostPicture_Point(const HostPicturePlace& place, int x, int y, f32* px, f32* py);

// Where the game's picture stands in the window: the drawing puts it there and
// the mouse is read against it, so that both use this one computation and the
// pointer stands where the mouse does at any window size.
#pragma once
#include "sdk/Types.h"

// The picture's shape, as the console's screen is set: 16:9 (--widescreen),
// else 4:3. The frame's pixels are stretched to it, as a television shows a
// 640-wide frame across its whole screen, whatever the frame's height.
struct HostPictureShape {
  u32 w = 4, h = 3;
};
HostPictureShape HostPicture_Shape();

// A rectangle of the window, in its pixels.
struct HostPicturePlace {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest rectangle of the shape that the area holds, in its middle: bars
// fill the rest, beside the picture in an area wider than the shape, above
// and below it in a taller one. Empty when either is.
HostPicturePlace HostPicture_Place(int areaW, int areaH, HostPictureShape shape);
// The area's pixel (x, y) as a point of the picture, -1..1 across and down
// (each pixel's middle, as the picture's own are sampled); false where the
// pixel is on a bar, outside the area, or the place is empty.
bool HostPicture_Point(const HostPicturePlace& place, int x, int y, f32* px, f32* py);

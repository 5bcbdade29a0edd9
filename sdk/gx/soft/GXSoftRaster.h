// Triangle set-up and scan conversion of the software rasteriser.
#pragma once
#include "sdk/gx/soft/GXSoftShade.h"

// A window-space vertex: x and y on the 1/16-pixel grid, z the depth in [0, 1].
struct SoftVert {
  s32 x, y;
  f32 z;
  f32 invW;
  f32 vary[kSoftVary];
};

// Where and how pixels land: the scissor rectangle (end exclusive), the Z
// stage, and the EFB's planes (640 wide).
struct SoftTarget {
  int x0, y0, x1, y1;
  bool zCompare, zUpdate;
  u32 zFunc;
  f64 zScale, zOffset;  // window depth to 24-bit Z
  u8* colour;
  u32* depth;
  // The pixel stage; when it passes colour 0 through, the spans write the
  // interpolated colour themselves.
  const SoftPixel* pixel;
  bool zLate;  // Z after the alpha compare
};

// Pixels whose centres lie inside, or on a top or left edge.
void SoftRaster_Triangle(const SoftTarget& t, const SoftVert& a, const SoftVert& b, const SoftVert& c);

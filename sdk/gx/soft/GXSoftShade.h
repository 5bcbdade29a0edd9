// The software rasteriser's shading: the colour channels and texture
// coordinates of each vertex, and the texture environment and pixel stage of
// each pixel.
#pragma once
#include <algorithm>

#include "sdk/gx/GXState.h"
#include "sdk/gx/GXTexFormat.h"

// What the rasteriser interpolates: colour 0 and colour 1 (r, g, b, a, 0-255),
// then s, t, q of each texture coordinate.
constexpr int kVaryClr0 = 0;
constexpr int kVaryClr1 = 4;
constexpr int kVaryTex = 8;
constexpr int kSoftVary = kVaryTex + 3 * GX_MAX_TEXCOORD;

// Colour channels (lit in eye space) and generated texture coordinates of a
// vertex whose eye-space position is `eye`.
void SoftShade_Vertex(const GXState& s, const GXVertex& in, u32 mtxSlot, const f32 eye[3], f32* vary);

// A texture map as the sampler reads it during one draw.
struct SoftMap {
  const u8* image;
  s32 width, height;
  u32 format, wrapS, wrapT;
  bool linear;
  u32 tileShiftW, tileShiftH, tilesPerRow, tileShiftBytes;
  GXTexPalette pal;
};

// The pixel stage of one draw.
struct SoftPixel {
  const GXState* s;
  SoftMap maps[8];
  s32 kc[GX_MAX_TEVSTAGE][3], ka[GX_MAX_TEVSTAGE];
  // The interpolated colour 0 goes straight to the EFB: one stage passing
  // the raster colour on, no blending, every pixel kept.
  bool passThrough;
  bool alphaTest;
  // Whether the alpha compare keeps each alpha, built again only when the
  // compare (its key) changes.
  bool alphaKeep[256];
  u64 alphaKey;
  int nVary;  // varyings the pixel stage reads
};

void SoftPixel_Prepare(const GXState& s, SoftPixel* p);
// Whether the alpha compare keeps alpha `a` (0-255).
bool SoftPixel_AlphaKeep(const GXState& s, s32 a);
// The pixel stage's blend of the TEV's colour `src` (0-255) and alpha `sa`
// over the EFB colour `dst` into `out`.
void SoftPixel_Blend(const GXState& s, const s32 src[3], s32 sa, const u8* dst, u8 out[3]);

// Whether `a` passes the compare `func` (a GXCompare) against `b`.
template <typename T>
inline bool SoftCompare(u32 func, T a, T b) {
  switch (func) {
    case GX_NEVER:
      return false;
    case GX_LESS:
      return a < b;
    case GX_EQUAL:
      return a == b;
    case GX_LEQUAL:
      return a <= b;
    case GX_GREATER:
      return a > b;
    case GX_NEQUAL:
      return a != b;
    case GX_GEQUAL:
      return a >= b;
    default:
      return true;
  }
}

// A texel coordinate into [0, n) by the wrap mode.
inline s32 SoftWrap(s32 i, s32 n, u32 mode) {
  if (i >= 0 && i < n) return i;
  if (mode == GX_REPEAT) return ((i % n) + n) % n;
  if (mode == GX_MIRROR) {
    s32 p = ((i % (2 * n)) + 2 * n) % (2 * n);
    return p < n ? p : 2 * n - 1 - p;
  }
  return std::clamp(i, 0, n - 1);
}

// Texel coordinates far outside any texture wrap the same as nearer ones; the
// bound keeps the integer conversion defined.
inline f32 SoftBound(f32 v) { return v > -1e8f && v < 1e8f ? v : 0.0f; }
// The pixel's colour from its varyings and the EFB colour under it (`dst`,
// R, G, B) into `out`; false when the alpha compare discards it.
bool SoftPixel_Shade(const SoftPixel& p, const f32* vary, const u8* dst, u8 out[3]);

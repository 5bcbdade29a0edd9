// The software rasteriser's shading: the colour channels and texture
// coordinates of each vertex, and the texture environment and pixel stage of
// each pixel.
#pragma once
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
  int nVary;  // varyings the pixel stage reads
};

void SoftPixel_Prepare(const GXState& s, SoftPixel* p);
// The pixel's colour from its varyings and the EFB colour under it (`dst`,
// R, G, B) into `out`; false when the alpha compare discards it.
bool SoftPixel_Shade(const SoftPixel& p, const f32* vary, const u8* dst, u8 out[3]);

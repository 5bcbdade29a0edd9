// The software rasteriser's shading: the colour channels and texture
// coordinates of each vertex, and the texture environment and pixel stage of
// each pixel.
#pragma once
#include "sdk/gx/GXState.h"

// What the rasteriser interpolates: colour 0 and colour 1 (r, g, b, a, 0-255),
// then s, t, q of each texture coordinate.
constexpr int kVaryClr0 = 0;
constexpr int kVaryClr1 = 4;
constexpr int kVaryTex = 8;
constexpr int kSoftVary = kVaryTex + 3 * GX_MAX_TEXCOORD;

// Colour channels (lit in eye space) and generated texture coordinates of a
// vertex whose eye-space position is `eye`.
void SoftShade_Vertex(const GXState& s, const GXVertex& in, u32 mtxSlot, const f32 eye[3], f32* vary);

// The pixel stage of one draw.
struct SoftPixel {
  const GXState* s;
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

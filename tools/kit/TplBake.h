// Writes texture palette files as the game loads them: the header, the image
// table, then each image's texture header, palette header, palette entries and
// texels, every block 32-byte aligned. Texels arrive already encoded in the
// processor's layout (GXTex_Encode); the sample disc's icons, the tests and the
// fuzz seeds are built with it.
#pragma once
#include <vector>

#include "sdk/Types.h"

struct TplBakeImage {
  u16 width = 0;
  u16 height = 0;
  u32 format = 0;          // GXTexFmt, or GX_TF_C8 with a palette
  std::vector<u8> texels;  // every level, as the texture header describes them
  u8 maxLOD = 0;
  u32 clutFormat = 0;     // GXTlutFmt
  std::vector<u16> clut;  // empty: no palette
};

std::vector<u8> TplBake_Write(const std::vector<TplBakeImage>& images);
// One image of `format` encoded from RGBA rows (4 bytes a texel), no levels.
TplBakeImage TplBake_FromRgba(u32 format, const u8* rgba, u16 width, u16 height);

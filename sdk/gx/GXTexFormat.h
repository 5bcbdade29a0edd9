// Texel codecs for the processor's tiled texture formats. Textures are tiles of
// 32 bytes (64 for RGBA8, whose tile holds its A, R bytes then its G, B bytes),
// tiles left to right then top to bottom, each tile's texels in rows; 16-bit
// values are big-endian. Shared by the sampler, the EFB copies, tests and tools.
#pragma once
#include "sdk/Types.h"

struct GXTexPalette {
  const u8* base;  // big-endian 16-bit entries
  u32 format;      // GXTlutFmt
  u32 entries;
};

// Tile size in texels; false for a format with no codec.
bool GXTex_TileSize(u32 format, u32* tileW, u32* tileH);
// Bytes of one level: whole tiles.
u32 GXTex_LevelBytes(u32 format, u32 width, u32 height);
// One texel as R, G, B, A. Intensity formats give (I, I, I, I), IA8 (I, I, I,
// A); a colour index past the palette reads entry 0. (x, y) must lie inside.
void GXTex_Texel(u32 format, const u8* image, u32 width, u32 x, u32 y, const GXTexPalette* pal, u8 rgba[4]);
// Texel `index` (row-major inside its tile) of the tile at `tile`; not CMPR.
void GXTex_TileTexel(u32 format, const u8* tile, u32 index, const GXTexPalette* pal, u8 rgba[4]);
// The whole level into `rgba` (4 bytes a texel, rows top to bottom).
void GXTex_Decode(u32 format, const u8* image, u32 width, u32 height, const GXTexPalette* pal, u8* rgba);
// `rgba` into `out` (GXTex_LevelBytes bytes; texels past the edge of a tile are
// 0). Intensity is the luminance (77 R + 150 G + 29 B + 128) >> 8; a C8 index
// is the R byte; RGB5A3 keeps a texel as GXTex_PaletteEntry does. CMPR picks two end colours per 4 by 4 block and keeps
// transparency (alpha < 128) in its three-colour mode. False for a format with
// no encoder.
bool GXTex_Encode(u32 format, const u8* rgba, u32 width, u32 height, u8* out);
// One entry of a palette from R, G, B, A (IA8 from the luminance and alpha).
u16 GXTex_PaletteEntry(u32 tlutFormat, const u8 rgba[4]);
u8 GXTex_Luminance(u8 r, u8 g, u8 b);

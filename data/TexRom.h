// The baked texture: a 128-byte header, the image levels from byte 128 in the
// graphics processor's layouts, then the palette. Read in place.
#pragma once
#include "core/BigEndian.h"

enum : u32 {
  TEXROM_HEADER_SIZE = 128,
  TEXROM_PALETTE_HALF = 256,  // entries in each of the two palette halves
  TEXROM_PALETTE_BYTES = 2 * TEXROM_PALETTE_HALF * 2,
  TEXROM_LAYOUT_PALETTIZED = 3,  // the layout class of colour-indexed textures
};

struct TexRom {
  be_u32 format;  // bits 28-31 layout class, 20-27 bits per pixel, 16-19 internal format
  be_u16 flags;
  be_u16 width;
  be_u16 height;
  u8 unused10[2];
  be_u32 paletteOffset;  // the palette starts at 128 + level 0's size + this
  u8 unused16[28];
  be_u32 glName;  // set when first registered with the GL layer
  u8 unused48[8];
  be_u32 flipbook;
  u8 unused60[68];
};
static_assert(sizeof(TexRom) == TEXROM_HEADER_SIZE);

u32 TexRom_BitsPerPixel(const TexRom* tex);
u32 TexRom_MipMapWidth(const TexRom* tex, int level);
u32 TexRom_MipMapHeight(const TexRom* tex, int level);
// Bytes of a level, each dimension raised to the format's tile size.
u32 TexRom_MipMapSizeofLevel(const TexRom* tex, int level);
// The level's texels: byte 128 plus the sizes of all lower levels.
u8* TexRom_MipMapImage(TexRom* tex, int level);
// Byte offset of the palette from the record's start.
u32 TexRom_PaletteOffset(const TexRom* tex);
// Whether level 0 and, for a palettized format, both palette halves lie
// inside a record of `size` bytes: what registration checks before any reader
// trusts the header.
bool TexRom_FitsRecord(const TexRom* tex, u32 size);
// Copies count entries from first in both palette halves of src into dst and
// writes both ranges back from the data cache. The range is kept inside a half.
void TexRom_Palettized_CopyPalette(TexRom* dst, const TexRom* src, int first, int count);

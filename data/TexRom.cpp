/*
 * Finds the levels and palette of a baked texture by arithmetic on its header, returning addresses
 * inside the record itself. The level sizes feed both the image addresses and the palette offset.
 * These helpers take the header at its word, so TexRom_FitsRecord has to pass before a record from
 * outside is read through them.
 */
#include "data/TexRom.h"

#include <cstring>

#include "sdk/os/OS.h"

namespace {

// Smallest dimension of a level for the formats stored in tiles.
u32 TileSize(u32 format) {
  switch (format) {
    case 0x41838880u:
    case 0x52048888u:
      return 4;
    case 0x70848000u:
    case 0x60434000u:
      return 8;
    default:
      return 1;
  }
}

// Shifting a u32 by 32 or more, or by a negative count, is undefined, so such a level has size 0.
u32 Shifted(u32 size, int level) { return level >= 0 && level < 32 ? size >> level : 0; }

u8* Palette(const TexRom* tex) { return const_cast<u8*>(reinterpret_cast<const u8*>(tex)) + TexRom_PaletteOffset(tex); }

}  // namespace

u32 TexRom_BitsPerPixel(const TexRom* tex) { return (tex->format >> 20) & 0xFF; }
u32 TexRom_MipMapWidth(const TexRom* tex, int level) { return Shifted(tex->width, level); }
u32 TexRom_MipMapHeight(const TexRom* tex, int level) { return Shifted(tex->height, level); }

u32 TexRom_MipMapSizeofLevel(const TexRom* tex, int level) {
  u32 tile = TileSize(tex->format);
  u32 w = TexRom_MipMapWidth(tex, level), h = TexRom_MipMapHeight(tex, level);
  if (w < tile) w = tile;
  if (h < tile) h = tile;
  // In format 0x60434000 (4 bits per pixel, tile 8) a 2x2 level is raised to 8x8 and takes 8 * (4
  // * 8 / 8) = 32 bytes.
  return h * (TexRom_BitsPerPixel(tex) * w / 8);
}

u8* TexRom_MipMapImage(TexRom* tex, int level) {
  u32 offset = TEXROM_HEADER_SIZE;
  for (int i = 0; i < level; ++i) offset += TexRom_MipMapSizeofLevel(tex, i);
  return reinterpret_cast<u8*>(tex) + offset;
}

u32 TexRom_PaletteOffset(const TexRom* tex) {
  return TEXROM_HEADER_SIZE + TexRom_MipMapSizeofLevel(tex, 0) + tex->paletteOffset;
}

bool TexRom_FitsRecord(const TexRom* tex, u32 size) {
  if (size < TEXROM_HEADER_SIZE) return false;
  // Widths, heights and bits per pixel from outside can overflow 32 bits.
  const u64 tile = TileSize(tex->format);
  const u64 width = tex->width, height = tex->height;
  const u64 w = width < tile ? tile : width, h = height < tile ? tile : height;
  const u64 level0End = TEXROM_HEADER_SIZE + h * (u64(TexRom_BitsPerPixel(tex)) * w / 8);
  if (level0End > size) return false;
  if ((tex->format >> 28) != TEXROM_LAYOUT_PALETTIZED) return true;
  return level0End + u64(tex->paletteOffset) + TEXROM_PALETTE_BYTES <= size;
}

void TexRom_Palettized_CopyPalette(TexRom* dst, const TexRom* src, int first, int count) {
  if (first < 0 || count <= 0 || first >= int(TEXROM_PALETTE_HALF)) return;
  // With first 250 and count 20, only 6 entries are copied; in the second half they start at byte
  // (256 + 250) * 2 = 1012.
  if (count > int(TEXROM_PALETTE_HALF) - first) count = int(TEXROM_PALETTE_HALF) - first;
  for (u32 half = 0; half < 2; ++half) {
    u32 at = (half * TEXROM_PALETTE_HALF + u32(first)) * 2;
    u8* to = Palette(dst) + at;
    std::memcpy(to, Palette(src) + at, u32(count) * 2);
    DCStoreRange(to, u32(count) * 2);
  }
}

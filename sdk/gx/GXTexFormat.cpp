/*
 * Converts between the processor's tiled texture formats and plain R, G, B, A bytes, one texel or
 * one whole level at a time. Decoding finds the tile that holds a texel and reads it by its index
 * there, while CMPR goes its own way through a palette rebuilt for each block. Encoding uses the
 * same offset helpers in the other direction, so a change to TileAt or CmprBlock moves both sides
 * together. Nothing is kept between calls, and the caller owns the buffers.
 */
#include "sdk/gx/GXTexFormat.h"

#include <algorithm>
#include <cstring>

#include "sdk/gx/GX.h"

namespace {

u16 Be16(const u8* p) { return static_cast<u16>((p[0] << 8) | p[1]); }
void PutBe16(u8* p, u16 v) { p[0] = static_cast<u8>(v >> 8), p[1] = static_cast<u8>(v); }

// Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255,
// where a plain shift would stop at 248.
u8 Expand5(u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); }
u8 Expand6(u32 v) { return static_cast<u8>((v << 2) | (v >> 4)); }
u8 Expand4(u32 v) { return static_cast<u8>(v * 17); }
u8 Expand3(u32 v) { return static_cast<u8>((v << 5) | (v << 2) | (v >> 1)); }

void From565(u16 c, u8 rgba[4]) {
  rgba[0] = Expand5(c >> 11), rgba[1] = Expand6((c >> 5) & 63), rgba[2] = Expand5(c & 31), rgba[3] = 255;
}
// Drops the low bits without rounding, so a colour that came from From565 packs back to the same
// value.
u16 To565(const u8* rgba) { return static_cast<u16>(((rgba[0] >> 3) << 11) | ((rgba[1] >> 2) << 5) | (rgba[2] >> 3)); }

// The top bit picks the layout: set means opaque with 5 bits a colour, clear means 3 bits of alpha
// and 4 a colour. 0x3F00 has alpha 3, giving 109, and red 15, giving 255.
void From5A3(u16 c, u8 rgba[4]) {
  if (c & 0x8000) {
    rgba[0] = Expand5((c >> 10) & 31), rgba[1] = Expand5((c >> 5) & 31), rgba[2] = Expand5(c & 31), rgba[3] = 255;
  } else {
    rgba[0] = Expand4((c >> 8) & 15), rgba[1] = Expand4((c >> 4) & 15), rgba[2] = Expand4(c & 15);
    rgba[3] = Expand3((c >> 12) & 7);
  }
}

void Grey(u8 i, u8 a, u8 rgba[4]) { rgba[0] = rgba[1] = rgba[2] = i, rgba[3] = a; }

void PaletteColour(const GXTexPalette* pal, u32 index, u8 rgba[4]) {
  // An empty palette has no entry 0 to fall back on, so it must be caught before the index is
  // replaced; it reads as transparent black.
  if (!pal || !pal->base || pal->entries == 0) return Grey(0, 0, rgba);
  if (index >= pal->entries) index = 0;
  u16 c = Be16(pal->base + index * 2);
  switch (pal->format) {
    case GX_TL_IA8:
      return Grey(static_cast<u8>(c), static_cast<u8>(c >> 8), rgba);
    case GX_TL_RGB565:
      return From565(c, rgba);
    default:
      return From5A3(c, rgba);
  }
}

// Byte offset of the tile holding (x, y) and the texel's index inside it.
u32 TileAt(u32 format, u32 width, u32 x, u32 y, u32* index) {
  u32 tw, th;
  GXTex_TileSize(format, &tw, &th);
  // Rounds up so a partly filled last tile counts. For RGB565 at width 10 a row has 3 tiles, and
  // texel (5, 6) lies in tile 1 * 3 + 1 = 4, at byte 128, with index 2 * 4 + 1 = 9.
  u32 tilesPerRow = (width + tw - 1) / tw;
  u32 tileBytes = format == GX_TF_RGBA8 ? 64 : 32;
  *index = (y % th) * tw + x % tw;
  return ((y / th) * tilesPerRow + x / tw) * tileBytes;
}

// CMPR: 8 by 8 tiles of four 4 by 4 blocks (top left, top right, bottom
// left, bottom right), each two 565 colours and 2-bit indices, first texel in
// the top bits.
void CmprPalette(const u8* block, u8 pal[4][4]) {
  u16 c0 = Be16(block), c1 = Be16(block + 2);
  From565(c0, pal[0]);
  From565(c1, pal[1]);
  for (int k = 0; k < 3; ++k) {
    // The order of the two packed colours is the mode switch. Channel ends of 255 and 0 give 170
    // and 85 in four-colour mode, but 127 and a transparent black in the other.
    if (c0 > c1) {
      pal[2][k] = static_cast<u8>((2 * pal[0][k] + pal[1][k]) / 3);
      pal[3][k] = static_cast<u8>((pal[0][k] + 2 * pal[1][k]) / 3);
    } else {
      pal[2][k] = static_cast<u8>((pal[0][k] + pal[1][k]) / 2);
      pal[3][k] = 0;
    }
  }
  pal[2][3] = 255;
  pal[3][3] = c0 > c1 ? 255 : 0;
}

const u8* CmprBlock(const u8* image, u32 width, u32 x, u32 y) {
  u32 tilesPerRow = (width + 7) / 8;
  const u8* tile = image + ((y / 8) * tilesPerRow + x / 8) * 32;
  // At width 16, texel (13, 6) is in tile 1 and its bottom right block, so the offset is 32 + 3 *
  // 8 = 56.
  return tile + (((y % 8) / 4) * 2 + (x % 8) / 4) * 8;
}

// Takes the brightest and darkest opaque texels as end colours, then runs CmprPalette on the
// packed result, so texels are matched against the colours a decoder will really see.
void EncodeCmprBlock(const u8* rgba, u32 width, u32 height, u32 bx, u32 by, u8* out) {
  u8 px[16][4];
  bool valid[16];
  bool transparent = false;
  int lo = -1, hi = -1;
  u32 loY = 256, hiY = 0;
  for (u32 i = 0; i < 16; ++i) {
    u32 x = bx + i % 4, y = by + i / 4;
    valid[i] = x < width && y < height;
    // Texels beyond the image have no source bytes; their px entry stays unset and their index
    // stays 0.
    if (!valid[i]) continue;
    std::memcpy(px[i], rgba + (static_cast<size_t>(y) * width + x) * 4, 4);
    if (px[i][3] < 128) {
      transparent = true;
      continue;
    }
    u32 l = GXTex_Luminance(px[i][0], px[i][1], px[i][2]);
    if (lo < 0 || l < loY) lo = static_cast<int>(i), loY = l;
    if (hi < 0 || l >= hiY) hi = static_cast<int>(i), hiY = l;
  }
  // With no opaque texel both ends are 0, which selects three-colour mode, and the texels all take
  // index 3.
  u16 a = lo < 0 ? 0 : To565(px[hi]), b = lo < 0 ? 0 : To565(px[lo]);
  // Four colours need c0 > c1; equal ends and transparency take three.
  u16 c0 = transparent || a == b ? std::min(a, b) : std::max(a, b);
  u16 c1 = transparent || a == b ? std::max(a, b) : std::min(a, b);
  PutBe16(out, c0);
  PutBe16(out + 2, c1);
  u8 pal[4][4];
  CmprPalette(out, pal);
  for (u32 row = 0; row < 4; ++row) {
    u8 bits = 0;
    for (u32 col = 0; col < 4; ++col) {
      u32 i = row * 4 + col, best = 0;
      if (valid[i] && px[i][3] < 128) {
        best = 3;
      } else if (valid[i]) {
        // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first candidate is
        // taken.
        s32 bestD = 1 << 30;
        for (u32 k = 0; k < (transparent ? 3u : 4u); ++k) {
          s32 d = 0;
          for (int c = 0; c < 3; ++c) d += (px[i][c] - pal[k][c]) * (px[i][c] - pal[k][c]);
          if (d < bestD) bestD = d, best = k;
        }
      }
      // Column 0 goes to bits 7-6 and column 3 to bits 1-0, the order GXTex_Texel shifts them out.
      bits = static_cast<u8>(bits | (best << (6 - 2 * col)));
    }
    out[4 + row] = bits;
  }
}

}  // namespace

// The weights add up to 256, so a grey keeps its value and white gives 65408 >> 8 = 255, which
// still fits a byte.
u8 GXTex_Luminance(u8 r, u8 g, u8 b) { return static_cast<u8>((77 * r + 150 * g + 29 * b + 128) >> 8); }

bool GXTex_TileSize(u32 format, u32* tileW, u32* tileH) {
  switch (format) {
    case GX_TF_I4:
    case GX_TF_CMPR:
      *tileW = 8, *tileH = 8;
      return true;
    case GX_TF_I8:
    case GX_TF_C8:
    case GX_TF_Z8:
      *tileW = 8, *tileH = 4;
      return true;
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
    case GX_TF_RGBA8:
      *tileW = 4, *tileH = 4;
      return true;
    // A size of 0 must not reach a division, so callers that take any format test the result
    // first.
    default:
      *tileW = *tileH = 0;
      return false;
  }
}

u32 GXTex_LevelBytes(u32 format, u32 width, u32 height) {
  u32 tw, th;
  if (!GXTex_TileSize(format, &tw, &th)) return 0;
  // Both sides round up to whole tiles: a 10 by 10 CMPR level takes 2 * 2 tiles, 128 bytes.
  u32 tiles = ((width + tw - 1) / tw) * ((height + th - 1) / th);
  return tiles * (format == GX_TF_RGBA8 ? 64 : 32);
}

void GXTex_Texel(u32 format, const u8* image, u32 width, u32 x, u32 y, const GXTexPalette* pal, u8 rgba[4]) {
  // CMPR texels are grouped by block inside the tile, so the row-major index from TileAt would not
  // find them.
  if (format == GX_TF_CMPR) {
    const u8* block = CmprBlock(image, width, x, y);
    u8 cp[4][4];
    CmprPalette(block, cp);
    u32 idx = (block[4 + y % 4] >> (6 - 2 * (x % 4))) & 3;
    std::memcpy(rgba, cp[idx], 4);
    return;
  }
  u32 i;
  const u8* tile = image + TileAt(format, width, x, y, &i);
  GXTex_TileTexel(format, tile, i, pal, rgba);
}

void GXTex_TileTexel(u32 format, const u8* tile, u32 i, const GXTexPalette* pal, u8 rgba[4]) {
  switch (format) {
    case GX_TF_I4: {
      u8 b = tile[i / 2];
      // The even texel is in the high half: a byte 0xA3 gives 170, then 51.
      u8 v = Expand4(i % 2 ? b & 15 : b >> 4);
      return Grey(v, v, rgba);
    }
    case GX_TF_I8:
    case GX_TF_Z8:
      return Grey(tile[i], tile[i], rgba);
    case GX_TF_IA8:
      return Grey(tile[i * 2 + 1], tile[i * 2], rgba);
    case GX_TF_RGB565:
      return From565(Be16(tile + i * 2), rgba);
    case GX_TF_RGB5A3:
      return From5A3(Be16(tile + i * 2), rgba);
    case GX_TF_RGBA8:
      // Texel 5 takes alpha and red from bytes 10 and 11, green and blue from bytes 42 and 43.
      rgba[3] = tile[i * 2], rgba[0] = tile[i * 2 + 1];
      rgba[1] = tile[32 + i * 2], rgba[2] = tile[32 + i * 2 + 1];
      return;
    case GX_TF_C8:
      return PaletteColour(pal, tile[i], rgba);
    default:
      return Grey(0, 0, rgba);
  }
}

void GXTex_Decode(u32 format, const u8* image, u32 width, u32 height, const GXTexPalette* pal, u8* rgba) {
  for (u32 y = 0; y < height; ++y) {
    for (u32 x = 0; x < width; ++x) GXTex_Texel(format, image, width, x, y, pal, rgba + (size_t{y} * width + x) * 4);
  }
}

bool GXTex_Encode(u32 format, const u8* rgba, u32 width, u32 height, u8* out) {
  u32 tw, th;
  if (!GXTex_TileSize(format, &tw, &th)) return false;
  // Clearing gives the padding texels their 0, since the loops below visit only texels inside the
  // image. The I4 case also merges into bytes already there.
  std::memset(out, 0, GXTex_LevelBytes(format, width, height));
  if (format == GX_TF_CMPR) {
    for (u32 by = 0; by < height; by += 4) {
      for (u32 bx = 0; bx < width; bx += 4) {
        u8* block = const_cast<u8*>(CmprBlock(out, width, bx, by));
        EncodeCmprBlock(rgba, width, height, bx, by, block);
      }
    }
    return true;
  }
  for (u32 y = 0; y < height; ++y) {
    for (u32 x = 0; x < width; ++x) {
      const u8* p = rgba + (size_t{y} * width + x) * 4;
      u32 i;
      u8* tile = out + TileAt(format, width, x, y, &i);
      u8 lum = GXTex_Luminance(p[0], p[1], p[2]);
      switch (format) {
        case GX_TF_I4: {
          // Rounds to the nearest of 16 steps: 128 becomes 2047 / 255 = 8, which decodes to 136.
          u8 n = static_cast<u8>((lum * 15 + 127) / 255);
          tile[i / 2] = static_cast<u8>(i % 2 ? (tile[i / 2] & 0xF0) | n : (tile[i / 2] & 0x0F) | (n << 4));
          break;
        }
        case GX_TF_I8:
        case GX_TF_Z8:
          tile[i] = lum;
          break;
        case GX_TF_IA8:
          tile[i * 2] = p[3], tile[i * 2 + 1] = lum;
          break;
        case GX_TF_RGB565:
          PutBe16(tile + i * 2, To565(p));
          break;
        case GX_TF_RGB5A3:
          PutBe16(tile + i * 2, GXTex_PaletteEntry(GX_TL_RGB5A3, p));
          break;
        case GX_TF_RGBA8:
          tile[i * 2] = p[3], tile[i * 2 + 1] = p[0];
          tile[32 + i * 2] = p[1], tile[32 + i * 2 + 1] = p[2];
          break;
        default:  // C8
          tile[i] = p[0];
          break;
      }
    }
  }
  return true;
}

u16 GXTex_PaletteEntry(u32 tlutFormat, const u8 rgba[4]) {
  switch (tlutFormat) {
    case GX_TL_IA8:
      return static_cast<u16>((rgba[3] << 8) | GXTex_Luminance(rgba[0], rgba[1], rgba[2]));
    case GX_TL_RGB565:
      return To565(rgba);
    default:
      // From 224 up the 3-bit alpha would be 7 and decode to 255 anyway, so the opaque layout
      // loses no alpha and gains a bit per colour.
      if (rgba[3] >= 224) {
        return static_cast<u16>(0x8000 | ((rgba[0] >> 3) << 10) | ((rgba[1] >> 3) << 5) | (rgba[2] >> 3));
      }
      // Alpha is at most 6 after the shift, so the top bit stays clear and From5A3 picks this
      // layout again.
      return static_cast<u16>(((rgba[3] >> 5) << 12) | ((rgba[0] >> 4) << 8) | ((rgba[1] >> 4) << 4) | (rgba[2] >> 4));
  }
}

#include <gtest/gtest.h>

#include <vector>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"

namespace {

// A test image whose every texel the format can hold exactly.
std::vector<u8> ExactImage(u32 format, u32 w, u32 h) {
  std::vector<u8> rgba(size_t{w} * h * 4);
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) {
      u8* p = &rgba[(size_t{y} * w + x) * 4];
      u32 v = x * 37 + y * 101;
      switch (format) {
        case GX_TF_I4:
          p[0] = p[1] = p[2] = p[3] = static_cast<u8>((v % 16) * 17);
          break;
        case GX_TF_I8:
          p[0] = p[1] = p[2] = p[3] = static_cast<u8>(v);
          break;
        case GX_TF_IA8:
          p[0] = p[1] = p[2] = static_cast<u8>(v), p[3] = static_cast<u8>(v * 3 + 1);
          break;
        case GX_TF_RGB565:
          p[0] = static_cast<u8>((v % 32) * 33 / 4), p[1] = static_cast<u8>(((v / 2) % 64) * 65 / 16);
          p[2] = static_cast<u8>(((v / 3) % 32) * 33 / 4), p[3] = 255;
          break;
        case GX_TF_C8:  // R is the index; the palette gives the colour back
          p[0] = static_cast<u8>(v), p[1] = static_cast<u8>(v), p[2] = static_cast<u8>(v), p[3] = 255;
          break;
        case GX_TF_CMPR: {
          // Two 565 colours per 4 by 4 block, chosen by a texel pattern.
          u32 block = (y / 4) * 64 + x / 4;
          bool second = ((x + y) % 3) == 0;
          u32 c = second ? block * 7 + 3 : block * 13;
          p[0] = static_cast<u8>((c % 32) * 33 / 4), p[1] = static_cast<u8>(((c / 5) % 64) * 65 / 16);
          p[2] = static_cast<u8>(((c / 7) % 32) * 33 / 4), p[3] = 255;
          break;
        }
        default:  // RGBA8
          p[0] = static_cast<u8>(v), p[1] = static_cast<u8>(v * 5), p[2] = static_cast<u8>(v * 11);
          p[3] = static_cast<u8>(v * 17);
          break;
      }
    }
  }
  return rgba;
}

TEST(GXTexFormat, EachFormatRoundTripsExactlyWhereItIsLossless) {
  // Sizes that are not whole tiles, as the game's textures are not.
  const u32 w = 21, h = 13;
  for (u32 format : {u32{GX_TF_I4}, u32{GX_TF_I8}, u32{GX_TF_IA8}, u32{GX_TF_RGB565}, u32{GX_TF_RGBA8}, u32{GX_TF_C8},
                     u32{GX_TF_CMPR}}) {
    SCOPED_TRACE(format);
    std::vector<u8> in = ExactImage(format, w, h);
    std::vector<u8> tex(GXTex_LevelBytes(format, w, h));
    ASSERT_TRUE(GXTex_Encode(format, in.data(), w, h, tex.data()));
    // A grey IA8 palette whose entry i is (i, 255).
    std::vector<u8> pal(512);
    for (u32 i = 0; i < 256; ++i) pal[i * 2] = 255, pal[i * 2 + 1] = static_cast<u8>(i);
    GXTexPalette palette{pal.data(), GX_TL_IA8, 256};
    std::vector<u8> out(in.size());
    GXTex_Decode(format, tex.data(), w, h, &palette, out.data());
    EXPECT_EQ(out, in);
  }
}

TEST(GXTexFormat, TexelsLieInTheProcessorsTiles) {
  // I8 tiles are 8 by 4: texel (8, 0) starts the second tile, (0, 4) the
  // third row of tiles, past ceil(21 / 8) = 3 tiles.
  std::vector<u8> tex(GXTex_LevelBytes(GX_TF_I8, 21, 8), 0);
  tex[32] = 7, tex[3 * 32] = 9, tex[1 * 8 + 2] = 5;
  u8 t[4];
  GXTex_Texel(GX_TF_I8, tex.data(), 21, 8, 0, nullptr, t);
  EXPECT_EQ(t[0], 7);
  GXTex_Texel(GX_TF_I8, tex.data(), 21, 0, 4, nullptr, t);
  EXPECT_EQ(t[0], 9);
  GXTex_Texel(GX_TF_I8, tex.data(), 21, 2, 1, nullptr, t);
  EXPECT_EQ(t[0], 5);

  // RGBA8: A, R pairs in the tile's first 32 bytes, G, B in the next 32.
  std::vector<u8> rgba(GXTex_LevelBytes(GX_TF_RGBA8, 4, 4), 0);
  rgba[2 * 5] = 11, rgba[2 * 5 + 1] = 22, rgba[32 + 2 * 5] = 33, rgba[32 + 2 * 5 + 1] = 44;
  GXTex_Texel(GX_TF_RGBA8, rgba.data(), 4, 1, 1, nullptr, t);
  EXPECT_EQ((std::vector<u8>{t[0], t[1], t[2], t[3]}), (std::vector<u8>{22, 33, 44, 11}));

  // CMPR: the top-right 4 by 4 block of an 8 by 8 tile is its second 8 bytes;
  // big-endian colours, 2-bit indices from the top bits.
  std::vector<u8> cmpr(32, 0);
  u8* b = &cmpr[8];
  b[0] = 0xF8, b[1] = 0x00;  // c0 red
  b[2] = 0x00, b[3] = 0x1F;  // c1 blue, c0 > c1: four colours
  b[4 + 2] = 0x40;           // row 2: texel 0 index 1
  GXTex_Texel(GX_TF_CMPR, cmpr.data(), 8, 4, 2, nullptr, t);
  EXPECT_EQ((std::vector<u8>{t[0], t[1], t[2], t[3]}), (std::vector<u8>{0, 0, 255, 255}));
  GXTex_Texel(GX_TF_CMPR, cmpr.data(), 8, 5, 2, nullptr, t);
  EXPECT_EQ((std::vector<u8>{t[0], t[1], t[2], t[3]}), (std::vector<u8>{255, 0, 0, 255}));

  // I4: the high nibble is the even texel.
  std::vector<u8> i4(32, 0);
  i4[0] = 0x3C;
  GXTex_Texel(GX_TF_I4, i4.data(), 8, 0, 0, nullptr, t);
  EXPECT_EQ(t[0], 0x33);
  GXTex_Texel(GX_TF_I4, i4.data(), 8, 1, 0, nullptr, t);
  EXPECT_EQ(t[0], 0xCC);
}

TEST(GXTexFormat, CmprKeepsTransparencyAndApproximatesGradients) {
  const u32 w = 16, h = 8;
  std::vector<u8> in(w * h * 4);
  for (u32 i = 0; i < w * h; ++i) {
    in[i * 4] = static_cast<u8>(i * 2), in[i * 4 + 1] = static_cast<u8>(255 - i), in[i * 4 + 2] = 64;
    in[i * 4 + 3] = (i % 7) == 0 ? 0 : 255;
  }
  std::vector<u8> tex(GXTex_LevelBytes(GX_TF_CMPR, w, h)), out(in.size());
  GXTex_Encode(GX_TF_CMPR, in.data(), w, h, tex.data());
  GXTex_Decode(GX_TF_CMPR, tex.data(), w, h, nullptr, out.data());
  for (u32 i = 0; i < w * h; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i * 4 + 3], in[i * 4 + 3]);
    if (in[i * 4 + 3] == 0) continue;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[i * 4 + k], in[i * 4 + k], 24);
  }
}

TEST(GXTexFormat, PalettesAndBufferSizes) {
  // Entry colours in each palette format; an index past the palette reads 0.
  u8 pal[4] = {0x64, 0xC8, 0xF8, 0x00};  // IA8 (A 100, I 200); RGB565 red
  GXTexPalette ia8{pal, GX_TL_IA8, 1};
  u8 tex[32] = {0};
  tex[1] = 5;
  u8 t[4];
  GXTex_Texel(GX_TF_C8, tex, 8, 1, 0, &ia8, t);
  EXPECT_EQ((std::vector<u8>{t[0], t[1], t[2], t[3]}), (std::vector<u8>{200, 200, 200, 100}));
  GXTexPalette rgb{pal + 2, GX_TL_RGB565, 1};
  GXTex_Texel(GX_TF_C8, tex, 8, 0, 0, &rgb, t);
  EXPECT_EQ((std::vector<u8>{t[0], t[1], t[2], t[3]}), (std::vector<u8>{255, 0, 0, 255}));

  struct Case {
    u16 w, h;
    u32 format;
    GXBool mipmap;
    u8 maxLod;
    u32 bytes;
  } cases[] = {
      {640, 480, GX_TF_RGBA8, GX_FALSE, 0, 640 * 480 * 4},  {400, 400, GX_TF_RGBA8, GX_FALSE, 0, 400 * 400 * 4},
      {192, 160, GX_TF_RGB565, GX_FALSE, 0, 192 * 160 * 2}, {16, 16, GX_TF_I8, GX_FALSE, 0, 256},
      {10, 6, GX_TF_I4, GX_FALSE, 0, 2 * 1 * 32},           {13, 9, GX_TF_CMPR, GX_FALSE, 0, 2 * 2 * 32},
      {8, 8, GX_TF_RGB565, GX_TRUE, 4, 128 + 32 + 32 + 32},
  };
  for (const Case& c : cases) EXPECT_EQ(GXGetTexBufferSize(c.w, c.h, c.format, c.mipmap, c.maxLod), c.bytes);
}

}  // namespace

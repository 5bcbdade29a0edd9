// Texture records baked by the texture tool, registered with the GL layer as a
// dataset's textures are, and decoded from what the layer will sample.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Mem.h"
#include "data/TexRom.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/render/GLTestUtil.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/TexBake.h"
#include "tools/kit/ToolFiles.h"

namespace tex_bake_test {

namespace {

// 10 by 6, so that the last tiles are partly outside the image: colours and
// alphas spread over their range, the left half opaque.
constexpr u32 kW = 10, kH = 6;

std::vector<u8> Source() {
  std::vector<u8> rgba(kW * kH * 4);
  for (u32 y = 0; y < kH; ++y)
    for (u32 x = 0; x < kW; ++x) {
      u8* p = &rgba[(y * kW + x) * 4];
      p[0] = u8(x * 27 + 3);
      p[1] = u8(y * 50 + 1);
      p[2] = u8(250 - x * 13 - y * 9);
      p[3] = x < kW / 2 ? 255 : u8(x * 20 + y * 12);
    }
  return rgba;
}

struct Case {
  const char* name;
  u32 format;
  // How far a decoded channel may be from the source's: colour of opaque
  // texels, colour of translucent ones, alpha.
  int opaque, translucent, alpha;
  bool intensity;
};

const Case kCases[] = {
    {"rgba8", GX_TF_RGBA8, 0, 0, 0, false},
    {"rgb5a3", GX_TF_RGB5A3, 8, 17, 36, false},  // one step of 5, 4 and 3 bits
    {"ia8", GX_TF_IA8, 0, 0, 0, true},
    {"i8", GX_TF_I8, 0, 0, -1, true},  // alpha is the intensity
};

using TexBake = GLLayer;

TEST_F(TexBake, EachFormatDecodesThroughTheGLLayerToTheSourcesPixels) {
  TempDisc dir;
  const std::vector<u8> source = Source();
  ASSERT_TRUE(WriteRgbaPng(dir.Path() + "/in.png", source, kW, kH));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.Path() + "/" + c.name + ".tex";
    const ToolResult r = RunTool("texbake", {c.name, dir.Path() + "/in.png", out});
    ASSERT_EQ(r.code, 0) << r.text;
    const std::string record = ReadFileBytes(out);
    auto* tex = static_cast<TexRom*>(_Mem_AllocAlign(u32(record.size()), 5));
    ASSERT_NE(tex, nullptr);
    std::memcpy(static_cast<void*>(tex), record.data(), record.size());
    EXPECT_EQ(u32(tex->format), TexBake_FormatWord(c.format));
    ASSERT_TRUE(GL_TexRomFits(tex, u32(record.size())));
    GL_AddTexRom(tex, 0x7E57);
    TextureObject_t* t = _glTextureManager_Find(0x7E57);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, c.format);
    ASSERT_EQ(t->width, kW);
    ASSERT_EQ(t->height, kH);
    std::vector<u8> decoded(kW * kH * 4);
    GXTex_Decode(t->format, static_cast<const u8*>(t->texels), kW, kH, nullptr, decoded.data());
    for (u32 i = 0; i < kW * kH; ++i) {
      const u8* s = &source[i * 4];
      const u8* d = &decoded[i * 4];
      const int colourSteps = s[3] == 255 ? c.opaque : c.translucent;
      for (int k = 0; k < 3; ++k) {
        const int want = c.intensity ? GXTex_Luminance(s[0], s[1], s[2]) : s[k];
        ASSERT_LE(std::abs(d[k] - want), colourSteps) << "texel " << i << " channel " << k;
      }
      const int alpha = c.alpha < 0 ? GXTex_Luminance(s[0], s[1], s[2]) : s[3];
      ASSERT_LE(std::abs(d[3] - alpha), std::max(c.alpha, 0)) << "texel " << i;
    }
    GL_RemoveTex(tex, 0x7E57);
    Mem_Free(tex);
  }
}

// A PNG written with libpng's own writer, which adds no chunk but those asked
// for: `samples` at the file's depth, a texel's together, rows top to bottom.
struct PngFile {
  int depth, colourType;
  u32 width, height;
  std::vector<u16> samples;
  bool interlaced = false;
  const char* chunk = nullptr;  // "sRGB", or "gAMA" of linear light
  std::vector<png_color> palette = {};
  std::vector<u8> paletteAlpha = {};  // a palette's tRNS
  std::vector<u16> transparent = {};  // grey's or RGB's tRNS: the texel's samples
};

bool WritePng(const std::string& path, const PngFile& f) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  // A byte a sample below 8 bits (packed by the writer), two above.
  std::vector<u8> bytes;
  for (u16 v : f.samples) {
    if (f.depth == 16) bytes.push_back(u8(v >> 8));
    bytes.push_back(u8(v));
  }
  const size_t stride = bytes.size() / f.height;
  std::vector<png_bytep> rows;
  for (u32 y = 0; y < f.height; ++y) rows.push_back(&bytes[y * stride]);
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, f.width, f.height, f.depth, f.colourType,
                 f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
    if (!f.paletteAlpha.empty()) png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
    if (!f.transparent.empty()) {
      png_color_16 t{};
      if (f.transparent.size() == 1)
        t.gray = f.transparent[0];
      else
        t.red = f.transparent[0], t.green = f.transparent[1], t.blue = f.transparent[2];
      png_set_tRNS(png, info, nullptr, 0, &t);
    }
    if (f.chunk && std::strcmp(f.chunk, "sRGB") == 0) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (f.chunk && std::strcmp(f.chunk, "gAMA") == 0) png_set_gAMA_fixed(png, info, PNG_FP_1);
    png_write_info(png, info);
    if (f.depth < 8) png_set_packing(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

// One row of 8-bit values, each times 257 in 16 bits.
bool WritePng(const std::string& path, int depth, int colourType, const std::vector<u8>& samples, u32 width,
              const char* chunk) {
  PngFile f{depth, colourType, width, 1, {}, false, chunk};
  for (u8 v : samples) f.samples.push_back(depth == 16 ? u16(v * 257) : v);
  return WritePng(path, f);
}

// A 16-bit picture that names no colour space (or names sRGB) is baked to
// the same texels as the same picture in 8 bits, by both bakers that read
// PNGs; one that says it holds linear light is brightened to sRGB.
TEST(TexBakePng, ASixteenBitPictureBakesAsItsEightBitSelf) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  struct Case {
    const char* what;
    int colourType, channels;
    const char* chunk;
    bool same;
  } cases[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, 1, nullptr, true},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, nullptr, true},
      {"RGB", PNG_COLOR_TYPE_RGB, 3, nullptr, true},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 4, nullptr, true},
      {"RGB, sRGB", PNG_COLOR_TYPE_RGB, 3, "sRGB", true},
      {"grey, linear light", PNG_COLOR_TYPE_GRAY, 1, "gAMA", false},
  };
  const u8 ramp[] = {0, 64, 128, 192, 255, 200, 100, 30, 17, 250, 90, 45, 160, 5, 77, 128};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<u8> samples(ramp, ramp + 4 * c.channels);
    ASSERT_TRUE(WritePng(d + "8.png", 8, c.colourType, samples, 4, nullptr));
    ASSERT_TRUE(WritePng(d + "16.png", 16, c.colourType, samples, 4, c.chunk));
    for (const char* tool : {"texbake", "tplbake"}) {
      for (const char* depth : {"8", "16"}) {
        const ToolResult r = RunTool(tool, {"rgba8", d + depth + ".png", d + depth + ".out"});
        ASSERT_EQ(r.code, 0) << tool << ": " << r.text;
      }
      EXPECT_EQ(ReadFileBytes(d + "16.out") == ReadFileBytes(d + "8.out"), c.same) << tool;
    }
  }
}

// Every kind of PNG libpng reads -- each colour type at each depth it comes
// in, plain and interlaced, with a tRNS chunk where one may stand -- is read
// as the same picture in 8 bits (16-bit samples are the 8-bit ones times
// 257, and grey below 8 bits spreads its levels over 0 to 255), as both
// bakers that take PNGs read them.
TEST(TexBakePng, EveryKindOfPngReadsAsThePictureItHolds) {
  TempDisc dir;
  const std::string path = dir.Path() + "/in.png";
  constexpr u32 kPw = 9, kPh = 7;  // odd sides: every interlace pass, each cut short
  struct Kind {
    const char* what;
    int colourType, channels;
    std::vector<int> depths;
    bool tRNS;
  } kinds[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, 1, {1, 2, 4, 8, 16}, false},
      {"grey, one level transparent", PNG_COLOR_TYPE_GRAY, 1, {1, 2, 4, 8, 16}, true},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, {8, 16}, false},
      {"RGB", PNG_COLOR_TYPE_RGB, 3, {8, 16}, false},
      {"RGB, one colour transparent", PNG_COLOR_TYPE_RGB, 3, {8, 16}, true},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 4, {8, 16}, false},
      {"palette", PNG_COLOR_TYPE_PALETTE, 1, {1, 2, 4, 8}, false},
      {"palette with alphas", PNG_COLOR_TYPE_PALETTE, 1, {1, 2, 4, 8}, true},
  };
  int cases = 0;
  for (const Kind& k : kinds)
    for (int depth : k.depths)
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(std::string(k.what) + ", " + std::to_string(depth) + " bits" + (interlaced ? ", interlaced" : ""));
        const bool palette = k.colourType == PNG_COLOR_TYPE_PALETTE;
        const u32 levels = depth < 8 || palette ? 1u << std::min(depth, 8) : 256;
        PngFile f{depth, k.colourType, kPw, kPh, {}, interlaced};
        for (u32 i = 0; i < levels; ++i) {
          if (palette) f.palette.push_back({u8(i * 37 + 5), u8(255 - i * 19), u8(i * 11 + 100)});
          if (palette && k.tRNS) f.paletteAlpha.push_back(u8(i * 16 + 15));
        }
        // Rows differ, so that a row read into another's place shows.
        std::vector<u8> want;
        for (u32 y = 0; y < kPh; ++y)
          for (u32 x = 0; x < kPw; ++x) {
            u8 texel[4] = {0, 0, 0, 255};
            for (int c = 0; c < k.channels; ++c) {
              const u32 v8 = (x * 29 + y * 53 + u32(c) * 71 + 7) & 0xff;
              const u32 level = levels < 256 ? (x + 3 * y + u32(c)) % levels : v8;
              f.samples.push_back(u16(depth == 16 ? v8 * 257 : level));
              texel[c] = u8(levels < 256 ? level * 255 / (levels - 1) : v8);
            }
            if (palette) {
              const u32 i = f.samples.back();
              texel[0] = f.palette[i].red, texel[1] = f.palette[i].green, texel[2] = f.palette[i].blue;
              if (k.tRNS) texel[3] = f.paletteAlpha[i];
            } else if (k.channels <= 2) {
              texel[3] = k.channels == 2 ? texel[1] : 255;
              texel[1] = texel[2] = texel[0];
            }
            want.insert(want.end(), texel, texel + 4);
          }
        if (k.tRNS && !palette) {
          // The texel at (1, 1) and every other of its value.
          const size_t at = (kPw + 1) * size_t(k.channels);
          f.transparent.assign(f.samples.begin() + long(at), f.samples.begin() + long(at) + k.channels);
          for (size_t t = 0; t < size_t(kPw) * kPh; ++t)
            if (std::equal(f.transparent.begin(), f.transparent.end(), f.samples.begin() + long(t) * k.channels))
              want[t * 4 + 3] = 0;
        }
        ASSERT_TRUE(WritePng(path, f));
        std::vector<u8> rgba;
        u32 w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(Tool_ReadPng(path, 1024, &rgba, &w, &h, &error)) << error;
        ASSERT_EQ(w, kPw);
        ASSERT_EQ(h, kPh);
        for (u32 y = 0; y < kPh; ++y)
          EXPECT_TRUE(
              std::equal(want.begin() + y * kPw * 4, want.begin() + (y + 1) * kPw * 4, rgba.begin() + y * kPw * 4))
              << "row " << y;
        ++cases;
      }
  EXPECT_EQ(cases, 52);
}

// A 16-bit picture that names its colour space is converted to sRGB alike
// whether it is interlaced or not.
TEST(TexBakePng, AnInterlacedPictureThatNamesItsColourSpaceReadsAsThePlainOne) {
  TempDisc dir;
  for (const char* chunk : {"gAMA", "sRGB"}) {
    SCOPED_TRACE(chunk);
    std::vector<u8> read[2];
    for (bool interlaced : {false, true}) {
      PngFile f{16, PNG_COLOR_TYPE_RGB_ALPHA, 5, 6, {}, interlaced, chunk};
      for (u32 i = 0; i < 5 * 6 * 4; ++i) f.samples.push_back(u16(i * 2731));
      const std::string path = dir.Path() + "/in.png";
      ASSERT_TRUE(WritePng(path, f));
      u32 w = 0, h = 0;
      std::string error;
      ASSERT_TRUE(Tool_ReadPng(path, 1024, &read[interlaced], &w, &h, &error)) << error;
    }
    EXPECT_EQ(read[0], read[1]);
  }
}

}  // namespace

}  // namespace tex_bake_test

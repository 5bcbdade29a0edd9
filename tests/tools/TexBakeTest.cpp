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

// A PNG of one row written with libpng's own writer, which adds no chunk but
// those asked for: `channels` samples a texel of `depth` bits, each sample
// an 8-bit value (times 257 in 16 bits), with an sRGB chunk or a gAMA chunk
// of linear light when asked.
bool WritePng(const std::string& path, int depth, int colourType, const std::vector<u8>& samples, u32 width,
              const char* chunk) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr;
  std::vector<u8> row;
  for (u8 v : samples) {
    if (depth == 16) row.push_back(v);  // v * 257: the byte twice
    row.push_back(v);
  }
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, width, 1, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (chunk && std::strcmp(chunk, "sRGB") == 0) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (chunk && std::strcmp(chunk, "gAMA") == 0) png_set_gAMA_fixed(png, info, PNG_FP_1);
    png_write_info(png, info);
    png_write_row(png, row.data());
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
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

}  // namespace

}  // namespace tex_bake_test

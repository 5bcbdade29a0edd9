// Bitmap fonts: the "font" record read from XML and fixed up once, its pages,
// and text strings placed by their anchor flags.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "core/XML.h"
#include "data/TexRom.h"
#include "render/Fontset.h"
#include "render/MFFontDesc.h"
#include "render/TexStr.h"
#include "tests/fixtures/OutputCapture.h"

namespace fontset_test {

namespace {

// Zeroed storage of a TexRom's size, aligned to 32 bytes, with only the width and height filled
// in. It serves tests that need a texture's measurements but never its texels.
struct Texture {
  alignas(32) u8 bytes[sizeof(TexRom)] = {};
  Texture(u16 w, u16 h) {
    tex()->width = w;
    tex()->height = h;
  }
  TexRom* tex() { return reinterpret_cast<TexRom*>(bytes); }
};

class FontRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    Mem_ResetForTests();
    OutputCapture quiet;
    Mem_Init();
    font = static_cast<MFFontDesc*>(_Mem_Alloc(sizeof(MFFontDesc)));
  }
  void TearDown() override {
    Mem_Free(font);
    for (TexRom* t : textures) Mem_Free(t);
  }
  // A texture in console memory, where the record can point to it.
  TexRom* Tex(u16 w, u16 h) {
    auto* t = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom), 5));
    *t = {};
    t->width = w;
    t->height = h;
    // Remembered so that TearDown can free it; a test must not free it itself.
    textures.push_back(t);
    return t;
  }
  std::vector<TexRom*> textures;
  int Parse(const std::string& text) {
    XML xml;
    XML_Init(&xml, 1.0f, text.data(), int(text.size()));
    // Moves to the first row, so that the parser starts on the "font" row and reads the rows below
    // it itself.
    XML_GetRow(&xml, nullptr);
    return MFFontDesc_ParseXML(&xml, font);
  }
  MFFontDesc* font = nullptr;
};

// The last pixel belongs to the glyph, so the far corner is (last + 1) / size: 15 in a texture 256
// wide gives 16 / 256 = 0.0625, and 63 gives 64 / 256 = 0.25. Near edges are divided as they are:
// 16 / 256 = 0.0625.
TEST_F(FontRecord, CharRowsBecomeCornersThatTakeInTheirLastPixel) {
  const int id = Parse(
      "<font name=\"font_button\" texture=\"Buttons\">\n"
      "<char id=\"1\" st=\"0 15 0 15\"/>\n"
      "<other id=\"9\" st=\"1 2 3 4\"/>\n"
      "<char id=\"16\" st=\"16 47 32 63\"/>\n"
      "</font>\n"
      "<char id=\"99\" st=\"0 1 0 1\"/>\n");
  EXPECT_EQ(u32(id), Ostvale::Crc32("font_button").GetValue());
  // The text says "Buttons", yet the identifier equals that of "buttons": case makes no
  // difference.
  EXPECT_EQ(font->textureId.get(), Ostvale::Crc32("buttons").GetValue());
  EXPECT_EQ(font->glyphs[0].code.get(), 1u);
  // The "other" row takes no place in the list, so code 16 comes directly after code 1.
  EXPECT_EQ(font->glyphs[1].code.get(), 16u);
  EXPECT_EQ(font->glyphs[2].code.get(), 0u);  // the list ended at "/font"
  TexRom* t = Tex(256, 256);
  MFFontDesc_FixupWith(font, t);
  EXPECT_FLOAT_EQ(font->glyphs[0].s0, 0);
  EXPECT_FLOAT_EQ(font->glyphs[0].t0, 0);
  EXPECT_FLOAT_EQ(font->glyphs[0].s1, 0.0625f);
  EXPECT_FLOAT_EQ(font->glyphs[0].t1, 0.0625f);
  EXPECT_FLOAT_EQ(font->glyphs[1].s0, 0.0625f);
  EXPECT_FLOAT_EQ(font->glyphs[1].t1, 0.25f);
  MFFontDesc_FixupWith(font, Tex(512, 512));  // a second fix-up changes nothing
  EXPECT_FLOAT_EQ(font->glyphs[0].s1, 0.0625f);
  EXPECT_FLOAT_EQ(font->glyphs[1].t1, 0.25f);
}

TEST_F(FontRecord, ARecordWithoutItsTextureWaits) {
  Parse("<font name=\"f\" texture=\"t\">\n<char id=\"1\" st=\"0 15 0 15\"/>\n</font>\n");
  OutputCapture quiet;
  MFFontDesc_FixupWith(font, nullptr);
  // Still the pixel edge as it was read, neither widened by one nor divided.
  EXPECT_FLOAT_EQ(font->glyphs[0].s1, 15);
  MFFontDesc_FixupWith(font, Tex(128, 128));
  // The call without a texture did not count as the one fix-up, so this one takes effect: (15 + 1)
  // / 128 = 0.125.
  EXPECT_FLOAT_EQ(font->glyphs[0].s1, 0.125f);
}

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    Mem_ResetForTests();
    OutputCapture quiet;
    Mem_Init();
    // Gives the remaining glyphs codes from 500 up, so that none of them answers to 2 or 7.
    for (u32 i = 0; i < MFFONT_GLYPHS; ++i) glyphs[i].code = 500 + i;
    glyphs[0] = {7, 0, 0, 0.0625f, 0.0625f};  // 16 texels square
    // Code 2 sits at index 3, so it must be found by its code and not by position. In a 256
    // texture it is 0.125 * 256 = 32 texels wide and 64 tall.
    glyphs[3] = {2, 0.5f, 0.25f, 0.625f, 0.5f};
  }
  MyBitmapST glyphs[MFFONT_GLYPHS] = {};
  Texture texture{256, 256};
};

TEST_F(Pages, CodesFindTheirCornersAndMissingOnesGlyphZero) {
  Fontset* fs = Fontset_New2("icons", texture.tex(), 42, glyphs);
  ASSERT_NE(fs, nullptr);
  const FontPage* page = Fontset_GetPage(fs);
  EXPECT_EQ(FontPage_GridH(page), 16u);
  EXPECT_EQ(FontPage_GridW(page), 1u);
  const f32* c = FontPage_CharST(page, 2);
  // Two triangles of s, t pairs: (s0, t0), (s0, t1), (s1, t0), then (s0, t1), (s1, t1), (s1, t0).
  const f32 want[12] = {0.5f, 0.25f, 0.5f, 0.5f, 0.625f, 0.25f, 0.5f, 0.5f, 0.625f, 0.5f, 0.625f, 0.25f};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(c[i], want[i]) << i;
  // The pointers themselves are compared: a code that is not there shares the corners of glyph
  // zero, whose code is 7.
  EXPECT_EQ(FontPage_CharST(page, 12345), FontPage_CharST(page, 7));
  EXPECT_FLOAT_EQ(Fontset_CharW(fs, 2), 32);
  CharInfo info;
  Fontset_GetChar(fs, 2, &info);
  EXPECT_EQ(info.textureName, 42u);
  EXPECT_FLOAT_EQ(info.width, 32);
  EXPECT_FLOAT_EQ(fs->factor, 1.05f);
  Fontset_Delete(fs);
}

TEST_F(Pages, NoTextureMakesNoSet) {
  OutputCapture quiet;
  EXPECT_EQ(Fontset_New2("icons", nullptr, 42, glyphs), nullptr);
}

TEST_F(Pages, IconsMeasureTheirWholeBitmapWidth) {
  Fontset* fs = Fontset_New2("icons", texture.tex(), 42, glyphs);
  // The line break is two characters, a backslash and an n, not a newline character.
  TexStr* ts = TexStr_New(fs, u"\x02\x02\\n\x02", 0, 0, 0);
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->colour, 0xFFFFFFFFu);
  TexStr_CalcSize(ts, 10, nullptr);
  // The widest line counts: two icons of 32 on the first against one on the second. The height is
  // two lines of 10.
  EXPECT_FLOAT_EQ(ts->width, 64);
  EXPECT_FLOAT_EQ(ts->height, 20);
  TexStr_Delete(ts);
  Fontset_Delete(fs);
}

// A scale past what an int holds (a script's 1e11) measures each icon at the
// int's far edge, never wrapped below nothing.
TEST_F(Pages, AScalePastAnIntMeasuresEachIconAtItsEdge) {
  Fontset* fs = Fontset_New2("icons", texture.tex(), 42, glyphs);
  TexStr* ts = TexStr_New(fs, u"\x02\x02\\n\x02", 0, 0, 0);
  ASSERT_NE(ts, nullptr);
  // Set before the measuring, which reads it. Each icon would be 32 * 1e11 wide, far beyond
  // INT_MAX, so each is held at INT_MAX and the two on the first line are then added as floats.
  ts->scaleX = 1e11f;
  TexStr_CalcSize(ts, 10, nullptr);
  EXPECT_FLOAT_EQ(ts->width, 2 * f32(INT_MAX));
  TexStr_Delete(ts);
  Fontset_Delete(fs);
}

}  // namespace

}  // namespace fontset_test

// The fonts of the sample disc and the baker that makes them: the button
// icons' source rows, the texture drawn from them, and the baked files kept on
// the disc, which must be what the baker makes of the sources today.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/Mem.h"
#include "data/Dataset.h"
#include "data/TexRom.h"
#include "render/GLUtil.h"
#include "render/glTextMgr.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/SourceTree.h"
#include "tools/kit/FontBake.h"

namespace {

// The file's bytes as they stand on disk. A file that cannot be opened gives an empty vector and
// no failure here, so it is left to the caller's own checks to notice one.
std::vector<u8> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourcePath(const char* relative) { return (SourceTree() / relative).string(); }

const char kLabelFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Each text has one defect, and the parser is asked for font "b" each time. The first holds only a
// font called "other"; in the third the left edge, 5, lies past the right edge, 1; the fourth
// gives three edges where four are needed.
TEST(FontBakeSource, BadSourcesAreRefusedWithWhatIsWrong) {
  struct Case {
    const char* text;
    // A fragment that must appear somewhere in the message, so the wording around it may change.
    const char* error;
  } cases[] = {
      {"<font name=\"other\" texture=\"t\"><char id=\"1\" st=\"0 1 0 1\"/></font>", "no font descriptor named"},
      {"<font name=\"b\" texture=\"t\"><char id=\"x\" st=\"0 1 0 1\"/></font>", "numeric id"},
      {"<font name=\"b\" texture=\"t\"><char id=\"1\" st=\"5 1 0 1\"/></font>", "four pixel edges"},
      {"<font name=\"b\" texture=\"t\"><char id=\"1\" st=\"0 1 0\"/></font>", "four pixel edges"},
      {"<font name=\"b\"><char id=\"1\" st=\"0 1 0 1\"/></font>", "names no texture"},
  };
  for (const Case& c : cases) {
    FontBakeIcons icons;
    std::string error;
    EXPECT_FALSE(FontBake_ParseIcons(c.text, "b", &icons, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

// The wanted font stands between two others with a row each. A parser that started too early or
// ran past the closing tag would return more than one icon.
TEST(FontBakeSource, RowsAfterTheFontsEndAreNotItsOwn) {
  const char text[] =
      "<font name=\"a\" texture=\"ta\"><char id=\"7\" st=\"0 9 0 9\"/></font>\n"
      "<font name=\"b\" texture=\"tb\">\n"
      "  <char id=\"0x10\" st=\"10 33 2 25\" label=\"\xE2\x96\xB2Z\" colour=\"0x102030\"/>\n"
      "</font>\n"
      "<font name=\"c\" texture=\"tc\"><char id=\"8\" st=\"0 9 0 9\"/></font>\n";
  FontBakeIcons icons;
  std::string error;
  ASSERT_TRUE(FontBake_ParseIcons(text, "b", &icons, &error)) << error;
  EXPECT_EQ(icons.texture, "tb");
  ASSERT_EQ(icons.icons.size(), 1u);
  const FontBakeIcon& i = icons.icons[0];
  // Identifiers may be written in hexadecimal: "0x10" is 16.
  EXPECT_EQ(i.code, 16u);
  // The edges in st come as left, right, top, bottom, not as two corner points: "10 33 2 25" spans
  // x 10 to 33 and y 2 to 25.
  EXPECT_EQ(i.left, 10);
  EXPECT_EQ(i.right, 33);
  EXPECT_EQ(i.top, 2);
  EXPECT_EQ(i.bottom, 25);
  // The label is UTF-8 in the source and whole code points once parsed: the bytes E2 96 B2 become
  // the single U+25B2, with Z after it.
  EXPECT_EQ(i.label, U"\u25B2Z");
  EXPECT_EQ(i.colour, 0x102030u);
}

TEST(FontBakeText, AFontOverTheBufferOrWithoutALetterIsRefused) {
  const std::vector<u8> serif = ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf");
  ASSERT_FALSE(serif.empty());
  std::string error;
  EXPECT_TRUE(FontBake_CheckTextFont(serif, TEXTMGR_FONT_FILE, U"A\u0416", &error)) << error;
  // The limit is one byte less than the file, so the size alone causes the refusal; the letter A
  // was found in the same font just above.
  EXPECT_FALSE(FontBake_CheckTextFont(serif, u32(serif.size() - 1), U"A", &error));
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
  // One absent letter is enough to refuse the font, and the message names its code point so that
  // it can be looked up.
  EXPECT_FALSE(FontBake_CheckTextFont(serif, TEXTMGR_FONT_FILE, U"A\U0001F600", &error));
  EXPECT_NE(error.find("U+1F600"), std::string::npos) << error;
  // Bytes that are no font at all must come back as a refusal too, not as a crash.
  EXPECT_FALSE(FontBake_CheckTextFont(std::vector<u8>(64, 7), TEXTMGR_FONT_FILE, U"A", &error));
}

// The disc's baked files against what the baker makes of the disc's sources.
class SampleDiscFonts : public testing::Test {
 protected:
  void SetUp() override {
    Mem_ResetForTests();
    OutputCapture quiet;
    Mem_Init();
  }
};

TEST_F(SampleDiscFonts, TheTextFontIsTheCheckedCopyOfItsSource) {
  const std::vector<u8> disc = ReadBytes(SourcePath("disc/global/textfont.ttf"));
  // Byte for byte, so the disc's copy must be the installed font itself, not a subset or a
  // converted form of it.
  EXPECT_EQ(disc, ReadBytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
  std::string error;
  EXPECT_TRUE(FontBake_CheckTextFont(disc, TEXTMGR_FONT_FILE, U"Az\u0410\u044F", &error)) << error;
}

TEST_F(SampleDiscFonts, TheButtonIconsAreTheirSourcesBaked) {
  const std::vector<u8> ddf = ReadBytes(SourcePath("disc/global/scripts/wii.ddf"));
  FontBakeIcons icons;
  FontBakeImage image;
  std::string error;
  ASSERT_TRUE(FontBake_ParseIcons(std::string(ddf.begin(), ddf.end()), "font_button", &icons, &error)) << error;
  ASSERT_TRUE(FontBake_DrawIcons(icons, ReadBytes(kLabelFont), &image, &error)) << error;
  // The record's key is the checksum of the texture name given in the source. The same key goes
  // into the baked file and later finds the texture in it.
  const u32 textureId = Ostvale::Crc32(icons.texture.c_str()).GetValue();
  const std::vector<u8> baked = ReadBytes(SourcePath("disc/global/global.wii"));
  // Beside the icons, what the game binds by its identifier alone: the
  // launcher's reticle, the load icon and the pointers.
  const u32 reticleId = 0x0CF53B29;
  std::vector<VapsRecord> others = {{reticleId, ReadBytes(SourcePath("disc/global/overlay/reticle.tex"))}};
  for (const char* picture : {"load_icon", "cursor_1", "cursor_2", "cursor_3", "cursor_4"})
    others.push_back({Ostvale::Crc32(picture).GetValue(),
                      ReadBytes(SourcePath(("disc/global/overlay/" + std::string(picture) + ".tex").c_str()))});
  // The whole file is compared, so a change to the sources, the pictures or the baker stops the
  // test here, before anything is loaded.
  ASSERT_EQ(baked, FontBake_Dataset(image, textureId, others)) << "bake disc/global/global.wii again (disc/README.md)";

  // Loaded as the game loads it: the icons' texture under the name's identifier.
  void* block = _Mem_AllocAlign(u32(baked.size()), 5);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, baked.data(), baked.size());
  // Set before the block is handed over, so that the check is in place when the records are read.
  Dataset_SetRecordCheck(Dataset_RecordFits);
  Dataset* ds = Dataset_New();
  ASSERT_EQ(Dataset_NewROM(ds, block, u32(baked.size())), 1);
  auto* tex = static_cast<TexRom*>(Dataset_Find(ds, DSKIND_TEXTURE, textureId));
  ASSERT_NE(tex, nullptr);
  // The other pictures must be found under their own keys as well, beside the icons.
  for (const VapsRecord& other : others) EXPECT_NE(Dataset_Find(ds, DSKIND_TEXTURE, other.key), nullptr);
  EXPECT_EQ(u32(tex->width), image.width);
  EXPECT_EQ(u32(tex->height), image.height);
  // The size given is the header plus one full-size RGBA8 image, which is all that the texture may
  // need.
  EXPECT_TRUE(GL_TexRomFits(tex, TEXROM_HEADER_SIZE + GXTex_LevelBytes(GX_TF_RGBA8, tex->width, tex->height)));

  // Each icon: its colour inside, white label strokes, clear corners.
  std::vector<u8> rgba(size_t(image.width) * image.height * 4);
  GXTex_Decode(GX_TF_RGBA8, TexRom_MipMapImage(tex, 0), tex->width, tex->height, nullptr, rgba.data());
  // Points to the red byte of a pixel, with green, blue and alpha after it. In an image 64 wide, x
  // 10 and y 2 would give (2 * 64 + 10) * 4 = 552.
  auto at = [&](s32 x, s32 y) { return &rgba[(size_t(y) * image.width + size_t(x)) * 4]; };
  for (const FontBakeIcon& i : icons.icons) {
    // The right and bottom edges belong to the icon, so both corners tested are its own pixels.
    EXPECT_EQ(at(i.left, i.top)[3], 0) << i.code;
    EXPECT_EQ(at(i.right, i.bottom)[3], 0) << i.code;
    // Two pixels in from the left edge at half height, where the plain colour must show without
    // label or soft edge. Edges of 10 33 2 25 would give x 12, y 13.
    const u8* edge = at(i.left + 2, (i.top + i.bottom) / 2);
    EXPECT_EQ(edge[3], 255) << i.code;
    // Packed as 0xRRGGBB to match the source: red 16, green 32 and blue 48 make 0x102030.
    EXPECT_EQ(u32(edge[0]) << 16 | u32(edge[1]) << 8 | edge[2], i.colour) << i.code;
    u32 white = 0;
    // A pixel counts as white only when its weakest channel reaches 200, so a strong single colour
    // does not pass for a label stroke.
    for (s32 y = i.top; y <= i.bottom; ++y)
      for (s32 x = i.left; x <= i.right; ++x) white += std::min({at(x, y)[0], at(x, y)[1], at(x, y)[2]}) >= 200;
    EXPECT_GT(white, 4u) << i.code;
  }
  Dataset_Delete(ds);
}

}  // namespace

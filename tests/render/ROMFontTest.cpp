// Text in the built-in font: line steps, the byte limit, the wrap between
// words (inside a word longer than a line) and UTF-8 characters.
#include <gtest/gtest.h>

#include "render/ROMFont.h"
#include "sdk/os/OSFont.h"
#include "tests/render/GLTestUtil.h"

namespace {

class ROMFont : public GLLayer {
 protected:
  void SetUp() override {
    GLLayer::SetUp();
    OutputCapture quiet;
    InitROMFont();
  }
  void TearDown() override {
    FreeROMFont();
    GLLayer::TearDown();
  }

  // Draws the text and returns its width and the frame.
  int Draw(const char* text, int maxWidth, int maxLength, GXFrame* frame) {
    OutputCapture quiet;
    int w = ROMFontPutsEx(100, 300, 0, text, maxWidth, maxLength);
    *frame = Grab();
    return w;
  }
  int Width(const char* text) {
    GXFrame f;
    return Draw(text, 600, int(std::strlen(text)), &f);
  }
  // The first and last EFB rows that hold any lit pixel (-1 when none).
  static std::pair<int, int> Rows(const GXFrame& f) {
    int first = -1, last = -1;
    for (u32 row = 0; row < f.height; ++row) {
      for (u32 x = 0; x < f.width; ++x) {
        if (!f.IsBlack(x, row)) {
          if (first < 0) first = int(row);
          last = int(row);
          break;
        }
      }
    }
    return {first, last};
  }
};

TEST_F(ROMFont, ANewlineFirstMovesTheTextDownOneLine) {
  GXFrame plain, lowered;
  const int w = Draw("Ag", 600, 2, &plain);
  EXPECT_GT(w, 0);
  EXPECT_EQ(Draw("\nAg", 600, 3, &lowered), w);
  const auto a = Rows(plain), b = Rows(lowered);
  ASSERT_GE(a.first, 0);
  EXPECT_GT(b.first, a.first);
  EXPECT_EQ(b.first - a.first, b.second - a.second);
}

TEST_F(ROMFont, TheByteLimitStopsATextWithoutTerminatorAndAnEmptyTextIsZero) {
  EXPECT_EQ(Width(""), 0);
  const char unterminated[3] = {'A', 'B', 'C'};
  GXFrame f;
  EXPECT_EQ(Draw(unterminated, 600, 2, &f), Width("AB"));
  EXPECT_LT(Width("AB"), Width("ABC"));
  // A UTF-8 sequence is one glyph; cut by the limit it is not read past it.
  EXPECT_EQ(Width("\xC3\xA9"), Width("e"));
  Draw("Ins\xC3\xA9rez le disque \xE2\x80\x9C\xC3\x9C\xE2\x80\x9D", 600, 64, &f);
  f.Dump("rom_font");
  const char cut[1] = {'\xC3'};
  EXPECT_EQ(Draw(cut, 600, 1, &f), Width("?"));
}

// The console's current font is the last one loaded; once its buffer goes
// back to the heap no sheet handed out points into it.
TEST_F(ROMFont, FreedItIsNoLongerTheConsolesCurrentFont) {
  void* sheet = nullptr;
  s32 s = 0, t = 0, width = 0;
  OSGetFontTexture("A", &sheet, &s, &t, &width);
  ASSERT_NE(sheet, nullptr);
  FreeROMFont();
  OSGetFontTexture("A", &sheet, &s, &t, &width);
  EXPECT_EQ(sheet, nullptr) << "the freed buffer";
  EXPECT_GT(width, 0) << "the glyph's place and advance need no buffer";
  OutputCapture quiet;
  InitROMFont();
  OSGetFontTexture("A", &sheet, &s, &t, &width);
  EXPECT_NE(sheet, nullptr);
}

TEST_F(ROMFont, AGlyphPastTheWidthWrapsOnItsOwn) {
  const int two = Width("WW");
  GXFrame one, wrapped;
  Draw("WW", 600, 2, &one);
  // Room for two glyphs: the third and fourth of one word go to the next line.
  EXPECT_EQ(Draw("WWWW", two + 1, 4, &wrapped), two);
  EXPECT_GT(Rows(wrapped).second, Rows(one).second);
}

// A word that would cross the width goes down whole, as if a newline stood
// before it, and the space where the line breaks starts no line. The measure
// at the edge: a last word, its period included, that ends exactly at the
// width stays on the line; a pixel more sends it down.
TEST_F(ROMFont, AWordThatReachesTheWidthGoesWholeToTheNextLine) {
  struct Case {
    const char* text;
    int width;
    const char* drawnAs;
  };
  const char* const insert = "Bitte schiebe die Kestravo Disc ein.";
  const Case cases[] = {
      {"AB WWWW", Width("AB WWWW") - 1, "AB\nWWWW"},
      {"Opera tions Manual", Width("Opera tions Man"), "Opera tions\nManual"},
      {"ABC DEF", Width("ABC") + 1, "ABC\nDEF"},
      {"ABC  DEF GH", Width("ABC  DEF") + 1, "ABC  DEF\nGH"},
      {"AB CD.", Width("AB CD."), "AB CD."},
      {"AB CD.", Width("AB CD.") - 1, "AB\nCD."},
      {insert, 512, insert},  // the disc-error screen's width
      {insert, Width(insert), insert},
      {insert, Width(insert) - 1, "Bitte schiebe die Kestravo Disc\nein."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GXFrame wrapped, broken;
    const int last = Draw(c.text, c.width, int(std::strlen(c.text)), &wrapped);
    EXPECT_EQ(last, Draw(c.drawnAs, 600, int(std::strlen(c.drawnAs)), &broken)) << "the last line's width";
    EXPECT_TRUE(wrapped.rgb == broken.rgb);
  }
}

}  // namespace

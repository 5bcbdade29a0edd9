// The text manager over a TrueType font read from a test disc: queueing,
// measuring, wrapping, paging, the glyph cache's eviction, and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/Crc32.h"
#include "core/XML.h"
#include "data/Dataset.h"
#include "data/StringMgr.h"
#include "data/TexRom.h"
#include "render/Fontset.h"
#include "render/GLTextMgrDesc.h"
#include "render/GLTexture.h"
#include "render/GLUtil.h"
#include "render/MFFontDesc.h"
#include "render/TexStr.h"
#include "render/WideFormat.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/IconFont.h"
#include "tests/fixtures/ScriptCalls.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/render/GLTestUtil.h"

namespace {

// Text sizes are chosen by the CRC-32 of their name, so tests hash the same words as scripts use.
const u32 kNormal = Ostvale::Crc32("normal").GetValue();

// A path that cannot be opened gives an empty string, not an error.
std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextMgr : public GLLayer {
 protected:
  // Leaves a manager that is created but not ready, with a monospaced font on the disc. Tests that
  // measure or draw call Ready first; those about the state before that leave it out.
  void SetUp() override {
    GLLayer::SetUp();
    OutputCapture quiet;
    disc.Add("mono.ttf", ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
    DiscLayer_Create(disc);
    // The name goes without its extension: "mono" is the disc's mono.ttf.
    Settings("mono", 20, 16, 16);
  }
  void TearDown() override {
    // The manager goes before the font set that was added to it, and the disc layer after both.
    glTextMgr::Destroy();
    if (set) Fontset_Delete(set);
    DiscLayer_Destroy();
    GLLayer::TearDown();
  }

  // The manager made over these settings.
  void Settings(const char* file, s32 big, s32 normal, s32 small) {
    // Cleared first so that no part of a longer earlier name is left in the file field.
    settings = {};
    std::strncpy(settings.file, file, sizeof settings.file);
    settings.bigSize = big;
    settings.normalSize = normal;
    settings.smallSize = small;
    // Takes the address of the member, so the settings last as long as the test that uses the
    // manager.
    glTextMgr::Create(&settings);
  }

  // The manager created, its font set up and the icon font added.
  void Ready() {
    OutputCapture quiet;
    // The first update sets the font up; a step of 0 is enough, as no time needs to pass.
    glTextMgr::Update(0);
    ASSERT_TRUE(glTextMgr::IsReady());
    set = Fontset_New2("icons", icons.tex(), 77, icons.glyphs);
    ASSERT_NE(set, nullptr);
    glTextMgr::AddFont(set);
    glTextMgr::SetSize(kNormal);
  }

  f32 Advance(char16_t c) {
    const char16_t text[2] = {c, 0};
    // Caching rasterises the glyph at the current size if it is not there yet, so the search after
    // it can succeed. -1 means that there is still no glyph, which no real advance equals.
    glTextMgr::CacheStringTextureBuffers(text);
    const FontBufferCacheElement* e = glTextMgr::FindGlyph(c);
    return e ? f32(e->advance) : -1;
  }

  TempDisc disc;
  GLTextMgrDesc settings = {};
  IconFont icons;
  // Set by Ready, or by a test directly, and owned by the fixture; null when no set was made.
  Fontset* set = nullptr;
};

TEST_F(TextMgr, NothingIsReadyBeforeTheFirstUpdate) {
  OutputCapture quiet;
  glTextMgr::Create();
  EXPECT_FALSE(glTextMgr::IsReady());
  glTextMgr::Update(0);
  EXPECT_TRUE(glTextMgr::IsReady());
}

TEST_F(TextMgr, QueuedTextsKeep63UnitsAndAFrameHolds100) {
  Ready();
  glTextMgr::print(10, 10, 1, 1, 1, 1, 2, "%s", std::string(70, 'x').c_str());
  glTextMgr* m = glTextMgr::mpMgr;
  ASSERT_EQ(m->queuedCount, 1u);
  // 63 units and a terminator fill 64, so the last 7 of the 70 are cut off.
  EXPECT_EQ(Wide_Length(m->queue[0]->text), 63u);
  // Together with the long text this makes 101 prints, one more than a frame holds; the last finds
  // no free entry and is dropped.
  for (int i = 1; i < 101; ++i) glTextMgr::print(10, 10, 1, 1, 1, 1, 2, u"%d", i);
  EXPECT_EQ(m->queuedCount, 100u);
  EXPECT_EQ(m->freeCount, 0u);
  // A drawn text moves from the queue to the shown list and is only freed by the next Render. A
  // frame that prints 100 texts therefore leaves none free until then.
  glTextMgr::Render(nullptr);
  EXPECT_EQ(m->queuedCount, 0u);
  EXPECT_EQ(m->shownCount, 100u);
  glTextMgr::Render(nullptr);  // the shown texts come back
  EXPECT_EQ(m->freeCount, 100u);
}

TEST_F(TextMgr, ADrawnTextLightsPixelsInItsColour) {
  Ready();
  PixelOrtho();
  glTextMgr::print(100, 240, 1, 0, 0, 1, 2 | 8, "Hello");
  glTextMgr::Render(nullptr);
  const GXFrame f = Grab();
  u32 lit = 0;
  for (u32 y = 0; y < f.height; ++y)
    for (u32 x = 0; x < f.width; ++x) lit += !f.IsBlack(x, y);
  // Counts lit pixels instead of comparing the image, so small changes in rasterising do not
  // matter here.
  EXPECT_GT(lit, 20u);
}

// A channel past 0..1 (a script's 1.5, a disc's -0.5) is drawn at its
// nearest end, never wrapped into another shade of its byte.
TEST_F(TextMgr, AColourPastZeroToOneIsDrawnAtItsNearestEnd) {
  Ready();
  PixelOrtho();
  const auto drawn = [this](const std::array<float, 4>& c) {
    glTextMgr::print(100, 240, c[0], c[1], c[2], c[3], 2 | 8, "Hello");
    glTextMgr::Render(nullptr);
    return Grab();
  };
  // The case of 1.004 lies just past the edge: times 255 it is 256.02, which wrapped to a byte
  // would be 0 and turn the green text black.
  const struct {
    std::array<float, 4> given, edge;
  } cases[] = {{{1.5f, 0, 0, 1}, {1, 0, 0, 1}},
               {{1, -0.5f, 0, 1}, {1, 0, 0, 1}},
               {{0, 0, 1, 1.5f}, {0, 0, 1, 1}},
               {{0, 1.004f, 0, 1}, {0, 1, 0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.given[0] << " " << c.given[1] << " " << c.given[2] << " " << c.given[3]);
    const GXFrame edge = drawn(c.edge);
    // Makes sure that something was drawn, since two black frames would also compare equal.
    EXPECT_GT(std::count_if(edge.rgb.begin(), edge.rgb.end(), [](u8 v) { return v != 0; }), 20);
    EXPECT_TRUE(drawn(c.given) == edge);
  }
}

// The lit columns' extent, [first, last]; {-1, -1} when nothing is lit.
std::pair<int, int> LitColumns(const GXFrame& f) {
  // Walks column by column, so the first hit gives the left end and each later one moves the right
  // end along.
  int first = -1, last = -1;
  for (u32 x = 0; x < f.width; ++x)
    for (u32 y = 0; y < f.height; ++y)
      if (!f.IsBlack(x, y)) {
        if (first < 0) first = int(x);
        last = int(x);
        // One lit pixel settles a column; this leaves only the inner loop.
        break;
      }
  return {first, last};
}

TEST_F(TextMgr, AnchorsPlaceTheTextAroundX) {
  Ready();
  PixelOrtho();
  struct Case {
    int flags;
    int lo, hi;  // where the lit columns must lie
  } cases[] = {{TEXT_ALIGN_LEFT, 300, 640}, {TEXT_ALIGN_RIGHT, 0, 301}, {TEXT_ALIGN_CENTRE, 240, 360}};
  for (const Case& c : cases) {
    // printNow draws during the call, so no Render is needed. The Cyrillic argument shows that %s
    // takes 16-bit text in a wide format.
    glTextMgr::printNow(300, 240, 1, 1, 1, 1, c.flags, kNormal, u"Wide %s", u"\u0416\u0416");
    const auto cols = LitColumns(Grab());
    // The first column is -1 for an empty frame, so this catches a text that was not drawn, which
    // the upper bound alone would let pass.
    ASSERT_GE(cols.first, 0) << c.flags;
    EXPECT_GE(cols.first, c.lo) << c.flags;
    EXPECT_LE(cols.second, c.hi) << c.flags;
  }
}

// The sample disc's own font, sizes as its "freetype" record gives them.
class DiscFontText : public TextMgr {
 protected:
  void SetUp() override {
    TextMgr::SetUp();
    // The base fixture has already made a manager and a disc layer. Both are taken down and made
    // again, so that the layer is built over the disc with the new file and the manager over that
    // layer.
    glTextMgr::Destroy();
    const std::string ttf = DiscFile("global/textfont.ttf");
    ASSERT_GT(ttf.size(), 0u) << "the sample disc's font";
    disc.Add("global/textfont.ttf", ttf);
    DiscLayer_Destroy();
    DiscLayer_Create(disc);
    Settings("global/textfont", 20, 16, 14);
  }
  void TearDown() override {
    // Takes things down in the reverse order of their making: the manager, the font set, the
    // texture's registration, then the dataset that holds the texture's record. The base TearDown
    // destroys the manager once more, so Destroy has to accept that none is left.
    glTextMgr::Destroy();
    if (buttons) {
      Fontset_Delete(buttons);
      GL_RemoveTex(buttonTexture, buttonTextureId);
      Dataset_Delete(buttonData);
    }
    TextMgr::TearDown();
  }
  static std::string DiscFile(const char* relative) { return ReadSourceFile(std::string("disc/") + relative); }
  // The disc's "font_button" over its texture from global/global.wii, as the
  // game's start-up makes it, added in place of the test's icons.
  void AddDiscButtons() {
    const std::string image = DiscFile("global/global.wii"), ddf = DiscFile("global/scripts/wii.ddf");
    void* block = _Mem_AllocAlign(u32(image.size()), 5);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    // Set before the image is loaded, so that its records go through the check.
    Dataset_SetRecordCheck(Dataset_RecordFits);
    buttonData = Dataset_New();
    ASSERT_EQ(Dataset_NewROM(buttonData, block, u32(image.size())), 1);
    // When the opening tag is missing, from is npos and the second search also gives npos, so the
    // one check on to covers both.
    const size_t from = ddf.find("<font name=\"font_button\""), to = ddf.find("</font>", from);
    ASSERT_NE(to, std::string::npos);
    XML xml;
    // Hands the parser just this one element; 7 is the length of the closing tag.
    XML_Init(&xml, 1.0f, ddf.data() + from, int(to + 7 - from));
    XML_GetRow(&xml, nullptr);
    MFFontDesc_ParseXML(&xml, &buttonDesc);
    buttonTextureId = buttonDesc.textureId;
    // The description names its texture by identifier, so it is parsed first. The glyphs are then
    // fixed up against the texture found, and only after that can the font set be made from them.
    buttonTexture = static_cast<TexRom*>(Dataset_Find(buttonData, DSKIND_TEXTURE, buttonTextureId));
    ASSERT_NE(buttonTexture, nullptr);
    GL_AddTexRom(buttonTexture, buttonTextureId);
    MFFontDesc_FixupWith(&buttonDesc, buttonTexture);
    buttons = Fontset_New2(buttonDesc.name, buttonTexture, buttonTextureId, buttonDesc.glyphs);
    ASSERT_NE(buttons, nullptr);
    glTextMgr::AddFont(buttons);
  }
  MFFontDesc buttonDesc = {};
  Dataset* buttonData = nullptr;
  TexRom* buttonTexture = nullptr;
  u32 buttonTextureId = 0;
  Fontset* buttons = nullptr;
};

TEST_F(DiscFontText, GoldenLatinAndCyrillicLines) {
  Ready();
  PixelOrtho();
  glTextMgr::print(320, 300, 1, 1, 1, 1, TEXT_ALIGN_CENTRE | TEXT_ALIGN_TOP, u"The quick brown fox jumps");
  glTextMgr::print(320, 260, 1, 0.8f, 0.3f, 1, TEXT_ALIGN_CENTRE | TEXT_ALIGN_TOP,
                   u"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445");
  glTextMgr::Render(nullptr);
  const GXFrame f = Grab();
  // Each line lit in its own colour and its own band: rows from the top,
  // the first line's top at 480 - 300.
  u32 white[2] = {}, amber[2] = {};
  for (u32 y = 0; y < f.height; ++y)
    for (u32 x = 0; x < f.width; ++x) {
      const u8* p = f.At(x, y);
      // Row 200 lies between the lines' tops, which are at rows 480 - 300 = 180 and 480 - 260 =
      // 220; a line of size 16 stays on its side.
      const u32 band = y < 200 ? 0 : 1;
      if (p[0] > 100 && p[0] == p[1] && p[1] == p[2]) ++white[band];
      // The second line's red is 1 and its blue 0.3, so blue is below half of red; white text
      // never meets this.
      if (p[0] > 100 && p[2] < p[0] / 2) ++amber[band];
    }
  EXPECT_GT(white[0], 100u);
  EXPECT_GT(amber[1], 100u);
  // Catches a colour leaking from one queued text to the other, or a line drawn at the wrong
  // height.
  EXPECT_EQ(white[1] + amber[0], 0u);
  ExpectGolden(f, 0x7439301fc28deccull, "text_latin_cyrillic");
}

// Icons of the disc's button font between words: each drawn in its own
// colours, white at the text's alpha, whatever the text's colour.
TEST_F(DiscFontText, GoldenButtonIconsInALine) {
  Ready();
  AddDiscButtons();
  PixelOrtho();
  // The codes 1, 2 and 0x13 stand for icons and are drawn from the button font, in the same line
  // as the words.
  glTextMgr::print(320, 240, 1, 0.8f, 0.3f, 1, TEXT_ALIGN_CENTRE | TEXT_ALIGN_TOP, u"Press \x01 or \x02, then \x13");
  glTextMgr::Render(nullptr);
  const GXFrame f = Grab();
  u32 blue = 0, red = 0;
  for (u32 y = 0; y < f.height; ++y)
    for (u32 x = 0; x < f.width; ++x) {
      const u8* p = f.At(x, y);
      // Compared exactly, since any tint would change the bytes: the text's 0.3 of blue would turn
      // 0xD0 into 0x3E.
      blue += p[0] == 0x2F && p[1] == 0x6F && p[2] == 0xD0;
      red += p[0] == 0xC8 && p[1] == 0x32 && p[2] == 0x32;
    }
  EXPECT_GT(blue, 50u);
  EXPECT_GT(red, 50u);
  ExpectGolden(f, 0x275b5aa61368766dull, "text_button_icons");
}

// The title's lines, its menu's and the pause menu's, in every language the
// disc has strings for: each stands on one line inside the box it is drawn
// in (4:3 screen, 640 wide). The boxes: the hint's and the prompt's are the
// widths the overlay wraps them to; the menus' lines run from their x
// (global/scripts/frontend.ds, globals.ds) to their panel's right edge, and
// a centred line keeps within the panel either side of its centre.
TEST_F(DiscFontText, EveryLanguagesTitleAndMenuLinesFitTheirBoxes) {
  Ready();
  AddDiscButtons();
  struct Line {
    const char* key;
    const char* size;
    f32 box;  // of the screen's width
  };
  // Boxes are fractions of the 640 columns. A left-aligned line has 0.62 - 0.36 = 0.26, or about
  // 166 pixels; a centred one has twice the distance from the centre to the panel's edge, 0.38 or
  // about 243.
  const Line lines[] = {
      {"txt_continue_hint_kekccaciemaaaaaa", "normal", 0.5f},
      {"txt_title_prompt", "normal", 0.8f},
      {"txt_title_new", "normal", 0.62f - 0.36f},
      {"txt_title_continue", "normal", 0.62f - 0.36f},
      {"txt_title_credits", "normal", 0.62f - 0.36f},
      {"txt_title_back", "small", 0.62f - 0.36f},
      {"txt_paused", "big", 2 * (0.69f - 0.5f)},
      {"txt_pause_resume", "normal", 0.69f - 0.4f},
      {"txt_pause_quit", "normal", 0.69f - 0.4f},
      {"txt_pause_hint", "small", 2 * (0.69f - 0.5f)},
  };
  int languages = 0;
  for (const auto& file : std::filesystem::directory_iterator(SourceTree() / "disc/global/scripts")) {
    const std::string name = file.path().filename().string();
    // rfind from position 0 matches only at the start of the name, so this keeps the files that
    // begin with "wiistr".
    if (name.rfind("wiistr", 0) != 0) continue;
    ++languages;
    const std::string bytes = ReadSourceFile("disc/global/scripts/" + name);
    // A new manager for each file, so a key missing from one language cannot be answered with
    // another's string.
    StringMgr strings(64, 256);
    ASSERT_EQ(strings.ParseStrings2Mem(bytes.data(), u32(bytes.size())), 1) << name;
    for (const Line& line : lines) {
      const char16_t* text = strings.GetString(Ostvale::Crc32(line.key).GetValue());
      ASSERT_NE(text[0], 0) << name << ": no " << line.key;
      // The size is set before the glyphs are cached, so they are rasterised at the size that is
      // then measured.
      glTextMgr::SetSize(Ostvale::Crc32(line.size).GetValue());
      glTextMgr::CacheStringTextureBuffers(text);
      const f32 box = line.box * 640;
      EXPECT_LE(glTextMgr::CalcWidth(text), box) << name << ": " << line.key;
      // The width alone does not prove a single line, as a string can hold its own line breaks.
      EXPECT_EQ(glTextMgr::WordWrap(text, box), 1u) << name << ": " << line.key;
    }
  }
  // Without this the test would pass when no file matched and the loop checked nothing.
  EXPECT_GE(languages, 2);
}

TEST_F(TextMgr, CyrillicGlyphsAreRasterised) {
  Ready();
  EXPECT_GT(Advance(u'\u0416'), 0);
  EXPECT_GT(glTextMgr::CalcWidth(u"\u0416\u0418"), 0);
}

TEST_F(TextMgr, NothingIsDrawnOrCachedBeforeFreeTypeIsReady) {
  OutputCapture quiet;
  glTextMgr::Create();
  set = Fontset_New2("icons", icons.tex(), 77, icons.glyphs);
  glTextMgr::AddFont(set);
  glTextMgr::print(100, 240, 1, 1, 1, 1, 2, "Hello");
  glTextMgr::Render(nullptr);
  glTextMgr::CacheStringTextureBuffers(u"Hello");
  // Neither drawing nor caching makes the glyph cache. The queue works all the same: the text
  // moves to the shown list as if it had been drawn.
  EXPECT_EQ(glTextMgr::mp_FontBufferCache, nullptr);
  EXPECT_EQ(glTextMgr::mpMgr->shownCount, 1u);
}

TEST_F(TextMgr, WidthsSumAdvancesPerLine) {
  Ready();
  const f32 a = Advance('a'), b = Advance('b'), bs = Advance('\\');
  ASSERT_GT(a, 0);
  struct Case {
    const char16_t* text;
    f32 width;
  } cases[] = {
      {u"aa", 2 * a},     {u"a\\nb", std::max(a + bs, b)},  // two lines: a and the backslash's own advance, then b
      {u"aa\nb", 2 * a},  {u"a\\", a},                      // a trailing backslash is dropped
      {u"a\x80\x41", a},                                    // a two-unit code measures nothing
      {u"a\x01", a + 32},                                   // an icon adds its bitmap width
  };
  // The width is that of the widest line, which is why the two-line cases do not add b to the
  // rest.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(glTextMgr::CalcWidth(c.text), c.width);
  glTextMgr::SetScale(2, 2);
  // a was taken at scale 1, so two letters at scale 2 make 2 * 2 * a.
  EXPECT_FLOAT_EQ(glTextMgr::CalcWidth(u"aa"), 4 * a);
  // A line's height at a scale past what an int holds (that of the text last
  // drawn) is the int's edge. The text is drawn with every step its pen takes
  // at that scale (a glyph's bearing and advance, a space, a tab, a line's
  // step), each of which the sanitizer build checks stays within an int.
  glTextMgr::SetScale(1e11f, 1e11f);
  glTextMgr::print(100, 240, 1, 1, 1, 1, 2 | 8, "a \\ta\\nb");
  glTextMgr::Render(nullptr);
  EXPECT_FLOAT_EQ(glTextMgr::CalcHeight(2), 2 * f32(INT_MAX));
}

// A text's scale past what an int holds (a script's 1e11) measures each
// glyph's advance, a backslash's own among them, at the int's far edge, never
// wrapped below nothing.
TEST_F(TextMgr, AScalePastAnIntMeasuresEachGlyphAtItsEdge) {
  Ready();
  glTextMgr::CacheStringTextureBuffers(u"ab\\");
  // Each measured character counts INT_MAX and the widest line wins. In the second case a and the
  // backslash make 2 and the b below them only 1. In the third a, b and the backslash make 3, and
  // the x adds nothing.
  struct Case {
    const char16_t* text;
    f32 width;
  } cases[] = {{u"a", f32(INT_MAX)}, {u"a\\nb", 2 * f32(INT_MAX)}, {u"ab\\x", 3 * f32(INT_MAX)}};
  for (const Case& c : cases) {
    TexStr* ts = TexStr_New(nullptr, c.text, 0, 0, 0);
    ASSERT_NE(ts, nullptr);
    // Set on the text itself, so the manager's own scale plays no part here.
    ts->scaleX = 1e11f;
    TexStr_CalcSize(ts, 10, glTextMgr::mp_FontBufferCache);
    EXPECT_FLOAT_EQ(ts->width, c.width) << std::u16string(c.text).size();
    TexStr_Delete(ts);
  }
}

TEST_F(TextMgr, WordWrapBreaksAfterTheLastSpaceThatFits) {
  Ready();
  const f32 a = Advance('a');
  glTextMgr::CacheStringTextureBuffers(u"aaa bbb\\");
  // The font is monospaced, so "aaa " takes 4 advances and fits in 4.5, while the first b would
  // need 5. The break falls after the space, which stays at the end of the first line.
  ASSERT_EQ(glTextMgr::WordWrap(u"aaa bbb", 4.5f * a), 2u);
  EXPECT_EQ(std::u16string(glTextMgr::GetLine(0)), u"aaa ");
  EXPECT_EQ(std::u16string(glTextMgr::GetLine(1)), u"bbb");
  // The width is ample, so only the backslash and n can cause the break; neither of them is kept
  // in the lines.
  ASSERT_EQ(glTextMgr::WordWrap(u"a\\nb", 100 * a), 2u);
  EXPECT_EQ(std::u16string(glTextMgr::GetLine(0)), u"a");
  EXPECT_EQ(std::u16string(glTextMgr::GetLine(1)), u"b");
  EXPECT_EQ(glTextMgr::WordWrap(u"ab\\", 100 * a), 1u);
  EXPECT_EQ(std::u16string(glTextMgr::GetLine(0)), u"ab");
}

TEST_F(TextMgr, WordWrapEndsALineAt127UnitsAndKeeps16Lines) {
  Ready();
  glTextMgr::CacheStringTextureBuffers(u"a");
  const std::u16string longWord(300, u'a');
  // The width never limits here, so only the line buffer does: 300 letters split into 127, 127 and
  // 46.
  EXPECT_EQ(glTextMgr::WordWrap(longWord.c_str(), 1e9f), 3u);
  EXPECT_EQ(Wide_Length(glTextMgr::GetLine(0)), 127u);
  EXPECT_EQ(Wide_Length(glTextMgr::GetLine(2)), 300u - 254u);
  std::u16string many;
  for (int i = 0; i < 20; ++i) many += u"a\n";
  // The text has 20 lines; those past the sixteenth are left out.
  EXPECT_EQ(glTextMgr::WordWrap(many.c_str(), 1e9f), 16u);
}

TEST_F(TextMgr, PagesShowTheirShareOfTheDuration) {
  struct Case {
    f32 time;
    u32 first, count;
  } cases[] = {{0, 0, 2}, {1.99f, 0, 2}, {2, 2, 2}, {3.99f, 2, 2}, {4, 0, 0}, {-1, 0, 0}};
  for (const Case& c : cases) {
    // Started at 9 so that outputs left unwritten would fail the checks, also where 0 is expected.
    u32 first = 9, count = 9;
    // Four lines shown two at a time for 4 seconds make two pages of 2 seconds each. A page begins
    // exactly at its time, so 2 is already the second page. A time before 0 or from 4 on shows no
    // lines.
    glTextMgr::PageAtTime(4, 2, 4, c.time, &first, &count);
    EXPECT_EQ(first, c.first) << c.time;
    EXPECT_EQ(count, c.count) << c.time;
  }
}

TEST_F(TextMgr, AnUnknownSizeIdKeepsTheSize) {
  Ready();
  u32 w = 0, h = 0;
  // Big is 20 and Ready's normal is 16, so reading 20 back shows that the unknown identifier
  // neither changed the size nor reset it.
  glTextMgr::SetSize(Ostvale::Crc32("big").GetValue());
  glTextMgr::SetSize(0x12345678);
  glTextMgr::GetSize(&w, &h);
  EXPECT_EQ(w, 20u);
  EXPECT_EQ(h, 20u);
}

TEST_F(TextMgr, AnUnusedGlyphStays91FramesAndGoesWithin101More) {
  Ready();
  glTextMgr::CacheStringTextureBuffers(u"Q");
  ASSERT_NE(glTextMgr::FindGlyph('Q'), nullptr);
  // The key doubles as the name of the glyph's texture; it is kept here because the entry is gone
  // by the time the texture is checked.
  const u32 key = glTextMgr::FindGlyph('Q')->key;
  // The steps are 0, so the age counts calls of Update and not time passed.
  for (int i = 0; i < 91; ++i) glTextMgr::Update(0);
  EXPECT_NE(glTextMgr::FindGlyph('Q'), nullptr);
  int more = 0;
  // The limit of 200 ends the loop when the glyph is never dropped; the check below then fails
  // instead of the test hanging.
  while (glTextMgr::FindGlyph('Q') && more < 200) {
    glTextMgr::Update(0);
    ++more;
  }
  EXPECT_LE(more, 101);
  EXPECT_FALSE(glIsTexture(key));
}

// Named once, however many glyphs do not fit and however often they are drawn.
TEST_F(TextMgr, AFullFontHeapSkipsTheGlyph) {
  Ready();
  OutputCapture out;
  std::u16string many;
  for (char16_t c = 0x21; c < 0x21 + 200; ++c) many += c;
  // Tries the same 200 characters three times, so a message for each glyph or each frame would
  // show as more than one line.
  for (int frame = 0; frame < 3; ++frame) glTextMgr::CacheStringTextureBuffers(many.c_str());
  const std::string text = out.Take();
  size_t lines = 0;
  for (size_t at = text.find("font heap full"); at != std::string::npos; at = text.find("font heap full", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << text;
  // Glyphs cached before the heap filled up stay usable.
  EXPECT_NE(glTextMgr::FindGlyph(0x21), nullptr);
}

TEST_F(TextMgr, AFontFileLargerThanItsBufferIsRefused) {
  glTextMgr::Destroy();
  DiscLayer_Destroy();
  TempDisc big;
  // One byte past the limit, the smallest file that must be turned away.
  big.Add("big.ttf", std::string(TEXTMGR_FONT_FILE + 1, 'x'));
  DiscLayer_Create(big);
  OutputCapture out;
  // strncpy fills the rest of the field with zeros, so nothing of "mono" is left behind.
  std::strncpy(settings.file, "big", sizeof settings.file);
  glTextMgr::Create(&settings);
  glTextMgr::Update(0);
  EXPECT_FALSE(glTextMgr::IsReady());
  EXPECT_NE(out.Take().find("refused"), std::string::npos);
}

TEST(PostProcess, SoftensWithEdgesCutAndTheDivisorKept) {
  u8 px[9] = {0, 0, 0, 0, 160, 0, 0, 0, 0};
  OutputCapture quiet;
  // No fixture is used here, so the test starts the memory system itself before it makes the
  // manager.
  Mem_ResetForTests();
  Mem_Init();
  glTextMgr::Create();
  // The filter needs a work buffer, and no font has been set up that would bring one. The test
  // lends its own and takes it back below before Destroy.
  glTextMgr::mpMgr->filterBuffer = new u8[64];
  glTextMgr::mpMgr->bufferSide = 8;
  glTextMgr::PostProcess(px, 3, 3, 3, 3);
  // A pixel counts 8 times and each neighbour once, and the sum is shifted down by 4. The lit
  // centre becomes 1280 >> 4 = 80 and spreads 160 >> 4 = 10 to a corner.
  EXPECT_EQ(px[4], (160 * 8) >> 4);
  EXPECT_EQ(px[0], 160 >> 4);
  u8 flat[4] = {16, 16, 16, 16};  // a corner sums 4 pixels + 7 x itself
  glTextMgr::PostProcess(flat, 2, 2, 2, 2);
  // The divisor stays 16 even where neighbours are missing, so a flat 16 falls to 11 at a corner.
  EXPECT_EQ(flat[0], (16 * 11) >> 4);
  delete[] glTextMgr::mpMgr->filterBuffer;
  glTextMgr::mpMgr->filterBuffer = nullptr;
  glTextMgr::Destroy();
}

TEST(WideFormat, FormatsNumbersTextsAndCutsAtTheBuffer) {
  char16_t out[32];
  // %s takes 16-bit text and %hs narrow text. The character is passed as an int, the type %c reads
  // from variable arguments.
  WideFormat(out, 32, u"%d|%5s|%-3x|%hs|%c%%", -12, u"ab", 255u, "nar", int(u'\u0416'));
  EXPECT_EQ(std::u16string(out), u"-12|   ab|ff |nar|\u0416%");
  // The size counts the terminator and the result does not: 4 units hold three digits.
  EXPECT_EQ(WideFormat(out, 4, u"%d", 123456), 3u);
  EXPECT_EQ(std::u16string(out), u"123");
}

TEST(WideFormat, TheCheckedFormGivesItsOneValueToTheFirstFloatingConversionOnly) {
  // The format may come from outside the program, so a conversion that would read an argument
  // other than the one double must be copied out as text. That covers %s and %d, the * that takes
  // a width, %Lf with its long double, and every floating conversion after the first. %9999f is
  // copied too, and %% still gives one percent sign.
  struct Case {
    const char16_t* format;
    const char16_t* shown;
  } cases[] = {
      {u"%.0f", u"12"},
      {u"x%5.1fy", u"x 12.4y"},
      {u"%.1f %.1f", u"12.4 %.1f"},
      {u"%s %d %.0f", u"%s %d 12"},
      {u"%*.1f|%.1e", u"%*.1f|1.2e+01"},
      {u"%Lf %lf", u"%Lf 12.375000"},
      {u"100%% %g", u"100% 12.375"},
      {u"%9999f", u"%9999f"},
      {u"end%", u"end%"},
  };
  for (const Case& c : cases) {
    char16_t out[64];
    WideFormat_OneFloat(out, 64, c.format, 12.375);
    // The format is narrowed to char only for the failure message.
    EXPECT_EQ(std::u16string(out), c.shown) << std::string(c.format, c.format + std::u16string(c.format).size());
  }
  char16_t small[4];
  EXPECT_EQ(WideFormat_OneFloat(small, 4, u"%.3f", 12.375), 3u);
  EXPECT_EQ(std::u16string(small), u"12.");
}

}  // namespace

namespace {

class TextTexture : public TextMgr {
 protected:
  // The rows of the slot's last rendering that hold a lit texel.
  std::pair<int, int> LitRows(u32 texW, u32 texH) {
    // The buffer holds one byte per texel, row after row, and only the latest rendering. The width
    // passed must therefore be the real texture width, or the rows would be read askew.
    const u8* b = glTextMgr::mpMgr->textTextureBuffer;
    int first = -1, last = -1;
    for (u32 y = 0; y < texH; ++y)
      for (u32 x = 0; x < texW; ++x)
        if (b[y * texW + x]) {
          if (first < 0) first = int(y);
          last = int(y);
          break;
        }
    return {first, last};
  }
  const TextureObject_t* Texture(u32 slot) { return _glTextureManager_Find(glTextMgr::mpMgr->slots[slot].name); }
};

TEST_F(TextTexture, SizeIsTheLargerOfArgumentAndText) {
  Ready();
  const f32 a = Advance('a');
  ASSERT_EQ(glTextMgr::CreateTextTexture(0, 8, 3, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"aaaa"), 1);
  const TextureObject_t* t = Texture(0);
  ASSERT_NE(t, nullptr);
  // The width rounds up to a multiple of 8 and the height to one of 4, the tile size of an 8-bit
  // GX texture. The height argument 3 gives way to the line's 12, and below 30 becomes 32.
  EXPECT_EQ(t->width, (u32(4 * a) + 7) / 8 * 8);
  EXPECT_EQ(t->height, 12u);
  // The name follows the order in which slots are filled, not the slot number: the script tests
  // find this same name in slot 3.
  EXPECT_EQ(glTextMgr::mpMgr->slots[0].name, 0xBD938535u);
  ASSERT_EQ(glTextMgr::CreateTextTexture(1, 200, 30, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"a"), 1);
  EXPECT_EQ(Texture(1)->width, 200u);
  EXPECT_EQ(Texture(1)->height, 32u);
  EXPECT_EQ(glTextMgr::mpMgr->slots[1].name, 0x249AD48Fu);
}

TEST_F(TextTexture, VerticalAlignmentPutsTheLineAtTopOrBottom) {
  Ready();
  ASSERT_EQ(glTextMgr::CreateTextTexture(0, 64, 64, 16, TEXT_ALIGN_LEFT, TEXT_ALIGN_BOTTOM, u"HH"), 1);
  auto rows = LitRows(64, 64);
  // A line of 16 at the bottom of 64 rows covers rows 48 to 63.
  EXPECT_GE(rows.first, 48);
  EXPECT_LE(rows.second, 63);
  ASSERT_EQ(glTextMgr::CreateTextTexture(0, 64, 64, 16, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"HH"), 1);
  rows = LitRows(64, 64);
  // first is -1 when no texel is lit, so this is the check that something was rendered.
  EXPECT_GE(rows.first, 0);
  EXPECT_LT(rows.second, 16);
}

TEST_F(TextTexture, ReplacedAndClearedTexelsGoTwoUpdatesLater) {
  Ready();
  TextTextureSlot& slot = glTextMgr::mpMgr->slots[2];
  glTextMgr::ClearTextTexture(2);  // an empty slot: nothing happens
  EXPECT_EQ(slot.name, 0u);
  EXPECT_EQ(slot.retired, nullptr);
  ASSERT_EQ(glTextMgr::CreateTextTexture(2, 16, 16, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"x"), 1);
  const u32 name = slot.name;
  // Filling a slot again keeps its name, so whatever draws that name shows the new text; the old
  // texels move to retired.
  ASSERT_EQ(glTextMgr::CreateTextTexture(2, 16, 16, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"y"), 1);
  EXPECT_EQ(slot.name, name);
  EXPECT_NE(slot.retired, nullptr);
  glTextMgr::ClearTextTexture(2);
  // The texture's name is gone at once, while the texels stay for two more updates.
  EXPECT_FALSE(glIsTexture(name));
  glTextMgr::Update(0);
  EXPECT_NE(slot.retired, nullptr);
  glTextMgr::Update(0);
  EXPECT_EQ(slot.retired, nullptr);
}

TEST_F(TextTexture, BadSlotsAndOversizedTexturesAreRefused) {
  Ready();
  OutputCapture quiet;
  EXPECT_EQ(glTextMgr::CreateTextTexture(5, 16, 16, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"x"), 0);
  // 1032 is the next multiple of 8 past 1024, the widest texture GX takes.
  EXPECT_EQ(glTextMgr::CreateTextTexture(0, 1032, 16, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"x"), 0);
  EXPECT_EQ(glTextMgr::CreateTextTexture(0, 1024, 512, 12, TEXT_ALIGN_LEFT, TEXT_ALIGN_TOP, u"x"), 0);
  // A refused call leaves no trace: the slot has no name and the mode is back at 0.
  EXPECT_EQ(glTextMgr::mpMgr->slots[0].name, 0u);
  EXPECT_EQ(glTextMgr::mpMgr->textTextureMode, 0u);
}

}  // namespace

namespace {

// Thin wrappers that let the tests call the manager's script methods by name. Their parameter
// order differs from the method's, so Set below must pass its values in the wrapper's order.
const char kTextScript[] =
    "function set(slot, text, h, v, size, n) return textmgr:settexttexture(slot, 8, 8, 12, text, h, v, size, n) end\n"
    "function clear(slot) textmgr:cleartexttexture(slot) return 1 end\n";

class TextMgrScript : public TextTexture {
 protected:
  void SetUp() override {
    TextTexture::SetUp();
    glTextMgr::Destroy();  // made again once the script machine is up
    OutputCapture quiet;
    DScriptMgr::Create(256, 32, 256);
    Settings("mono", 20, 16, 16);
    // The length leaves out the terminator that sizeof counts.
    ASSERT_EQ(DScriptMgr::LoadScript(kTextScript, int(sizeof kTextScript - 1), "text.ds"), 1);
  }
  void TearDown() override {
    // The manager goes before the script machine, the reverse of SetUp; the base TearDown then
    // finds none left.
    glTextMgr::Destroy();
    DScriptMgr::Destroy();
    TextTexture::TearDown();
  }
  // Returns the message the call raised, empty when there was none. h, v and size are identifiers,
  // with defaults that the method knows.
  std::string Set(f32 slot, const char* text, u32 h, f32 n, u32 v = 0xAF7DD9F0u, u32 size = kNormal) {
    std::string error;
    // Makes room for the terminator as well, since strcpy writes it into the string object's own
    // storage.
    VM::VMObject* s = VM::NewString(int(std::strlen(text)) + 1);
    std::strcpy(const_cast<char*>(VM::StringText(s)), text);
    scriptcalls::Call(Ostvale::Crc32("set").GetValue(),
                      {scriptcalls::Num(slot), scriptcalls::Object(VM::TYPE_STRING, s), scriptcalls::Ud(h),
                       scriptcalls::Ud(v), scriptcalls::Ud(size), scriptcalls::Num(n)},
                      &error);
    return error;
  }
};

TEST_F(TextMgrScript, ScriptsSetAndClearSlots) {
  Ready();
  EXPECT_EQ(Set(3, "n=%d", 0x35D3B237u, 42), "");
  EXPECT_EQ(glTextMgr::mpMgr->slots[3].name, 0xBD938535u);
  EXPECT_NE(Set(7, "x", 0, 1), "");  // no such slot
  // A format that asks for more than integers gets them written out instead.
  EXPECT_EQ(Set(3, "%s%s%d%d%d%d%d%f", 0, 5), "");
  std::string error;
  scriptcalls::Call(Ostvale::Crc32("clear").GetValue(), {scriptcalls::Num(3)}, &error);
  EXPECT_EQ(glTextMgr::mpMgr->slots[3].name, 0u);
}

// A word of the alignments or sizes the text takes that is none of them is
// said (by its identifier here, where no script's code gave the name), with
// what the text does instead; the texture is made.
TEST_F(TextMgrScript, AnAlignmentOrSizeWordNoneOfItsListIsSaid) {
  Ready();
  // A misspelt alignment; its identifier matches none of those known, and it stands in for a bad
  // size as well.
  const u32 odd = Ostvale::Crc32("align_cetner").GetValue();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", odd);
  // said is the whole expected message, so the wording is checked along with the identifier; an
  // empty one means that nothing may be reported.
  const struct {
    const char* what;
    u32 h, v, size;
    std::string said;
  } cases[] = {
      {"every word known", 0x35D3B237u, 0xAF7DD9F0u, kNormal, ""},
      {"across", odd, 0xAF7DD9F0u, kNormal,
       std::string("textmgr:settexttexture - alignment ") + hex +
           " is none of 'align_left', 'align_center', 'align_right', 'align_top' and 'align_bottom'; it adds no "
           "alignment.\n"},
      {"down", 0x35D3B237u, odd, kNormal,
       std::string("textmgr:settexttexture - alignment ") + hex +
           " is none of 'align_left', 'align_center', 'align_right', 'align_top' and 'align_bottom'; it adds no "
           "alignment.\n"},
      {"size", 0x35D3B237u, 0xAF7DD9F0u, odd,
       std::string("textmgr:settexttexture - text size ") + hex +
           " is none of 'small', 'normal' and 'big'; the text takes the size set before it.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Set(3, "n", c.h, 1, c.v, c.size), c.said);
    // Each case fills slot 3 anew, and the name stays that of the first filling, so this holds
    // whether or not a word was known.
    EXPECT_EQ(glTextMgr::mpMgr->slots[3].name, 0xBD938535u);
  }
}

}  // namespace

/*
 * Drives the credits roll from raw file bytes to drawn pixels, and checks the descriptor record
 * that styles it. A test adds the record as XML, creates the roll, loads a text and then steps
 * Update by a 60th of a second, looking at the public line slots, the read pointer and the blank
 * count in between. The roll is one shared static object, so Create has to come before Load, and
 * TearDown destroys it. A second rig leaves the roll out and checks how descriptor values are
 * scaled and defaulted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entity/DescMgr.h"
#include "overlay/ScrollCredits.h"
#include "overlay/ScrollCreditsDesc.h"
#include "overlay/VirtualKeyboardElementDesc.h"
#include "tests/anim/DescRig.h"
#include "tests/overlay/ElementRig.h"

namespace scroll_credits_test {

using namespace element_rig;

// The file as the disc holds it: a mark, then UTF-16 little-endian units.
std::vector<u8> CreditsFile(const std::u16string& text) {
  std::vector<u8> b = {0xFF, 0xFE};
  for (char16_t c : text) {
    // The low byte goes first: u'a', 0x0061, becomes 0x61 then 0x00.
    b.push_back(u8(c & 0xFF));
    b.push_back(u8(c >> 8));
  }
  return b;
}

std::u16string Shown(const ScrollCredits::Line& line) { return reinterpret_cast<const char16_t*>(line.text); }

class CreditsRig : public TextRig {
 protected:
  void SetUp() override {
    TextRig::SetUp();
    OutputCapture quiet;
    ASSERT_TRUE(Stage_Up(STAGE_DESCRIPTORS, {.descriptorBytes = 0x20000}));
    ScrollCreditsDesc_Register();
  }
  void TearDown() override {
    // The roll is static and would outlive the test, so it goes before the base rig is taken down.
    ScrollCredits::Destroy();
    TextRig::TearDown();
  }

  // The settings are pasted in as XML attributes, so they must carry their own quotes, as in
  // scrollrate="0.2". Whatever is left out takes the descriptor's default.
  void Record(const char* settings = "") {
    const std::string xml = std::string("<descriptors><scrollcredits name=\"scrollcredits\"><settings ") + settings +
                            " textcolor=\"255 255 128\" bgcolor=\"0 0 102\" filename=\"credits.cre\"/>"
                            "</scrollcredits></descriptors>";
    OutputCapture quiet;
    DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
    DescMgr::Fixup();
  }
  static void Load(const std::u16string& text) {
    const std::vector<u8> file = CreditsFile(text);
    // The byte buffer dies when this function returns, while the tests go on stepping the roll, so
    // the roll must not point back into it.
    ScrollCredits::LoadCredits(reinterpret_cast<const unsigned short*>(file.data()), u32(file.size()));
  }
  // Frames of a 60th of a second until the slot holds a line of the text
  // read after `reads` recycles; the lines read in order.
  static std::vector<ScrollCredits::Line> Read(int count) {
    std::vector<ScrollCredits::Line> lines;
    const ScrollCredits* sc = ScrollCredits::mpSC;
    // The frame limit ends the loop when the roll stalls; the caller then gets fewer lines than it
    // asked for and has to check the size.
    for (int frame = 0; frame < 10000 && int(lines.size()) < count; ++frame) {
      const u16* before = sc->mpRead;
      ScrollCredits::Update(nullptr, 1.0f / 60);
      // The read pointer moves only when a line is taken from the text, so an unchanged pointer
      // means no slot was refilled from it in this frame.
      if (sc->mpRead == before) continue;
      // The slot just recycled is the one now lowest on the screen.
      const ScrollCredits::Line* lowest = &sc->maLines[0];
      // Lines rise as y grows, so the smallest y is the bottom of the screen.
      for (const ScrollCredits::Line& l : sc->maLines)
        if (l.y < lowest->y) lowest = &l;
      // Kept by value, because the slot will be overwritten when it is recycled again.
      lines.push_back(*lowest);
    }
    return lines;
  }
};

TEST_F(CreditsRig, EscapesSetHeaderAndAlignmentAndLinesEndAnyWay) {
  Record();
  ScrollCredits::Create();
  // The text mixes the three line ends, \r\n, \n and \r. The 300 x's are cut to 255 and the other
  // 45 are dropped, not carried over: the next line read is "end".
  Load(u"\\hTitle\r\n\\l\\rLeft\r\n\\rRight\nA \\\\ B\rC\\q.D\\\r\n\r\n" + std::u16string(300, u'x') + u"\r\nend");
  const std::vector<ScrollCredits::Line> lines = Read(8);
  ASSERT_EQ(lines.size(), 8u);
  struct Expect {
    u32 flags;
    std::u16string text;
  } expect[] = {
      {SCROLLCREDITS_HEADER, u"Title"},
      {SCROLLCREDITS_LEFT | SCROLLCREDITS_RIGHT, u"Left"},
      {SCROLLCREDITS_RIGHT, u"Right"},
      {0, u"A \\ B"},
      {0, u"C.D"},  // an unknown escape and a backslash ending the line vanish
      {0, u""},
      {0, std::u16string(255, u'x')},
      {0, u"end"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].flags, expect[i].flags) << i;
    EXPECT_EQ(Shown(lines[i]), expect[i].text) << i;
  }
  // Left wins over right, and the header is drawn big: what reaches the
  // printer is the line as text, never a format.
  EXPECT_EQ(ScrollCredits::mpSC->miBlankCount, 0);
}

TEST_F(CreditsRig, TheRollMovesAtTheRateAndIsDoneOnThe28thBlank) {
  Record("scrollrate=\"0.2\"");
  ScrollCredits::Create();
  ScrollCredits* sc = ScrollCredits::mpSC;
  const float y0 = sc->maLines[20].y;
  ScrollCredits::Update(nullptr, 1.0f);
  EXPECT_EQ(sc->maLines[20].y, y0) << "nothing moves before the text";
  Load(u"only line\r\n");
  // Sixty steps make one second: 0.2 * 480 = 96 units. The tolerance of 1 takes up the rounding of
  // sixty float additions.
  for (int i = 0; i < 60; ++i) ScrollCredits::Update(nullptr, 1.0f / 60);
  EXPECT_NEAR(sc->maLines[20].y - y0, 96.0f, 1.0f) << "0.2 of a 480-unit screen a second";

  int frames = 0;
  while (!ScrollCredits::IsDone() && frames < 100000) {
    // Taken before the step, so that the frame which finishes the roll shows the count going from
    // 27 to 28.
    const int blanks = sc->miBlankCount;
    ScrollCredits::Update(nullptr, 1.0f / 60);
    ++frames;
    if (ScrollCredits::IsDone()) {
      EXPECT_EQ(blanks, 27);
      EXPECT_EQ(sc->miBlankCount, 28);
    }
  }
  // Fails if the loop above ran into its frame limit, in which case the checks inside it were not
  // reached.
  EXPECT_TRUE(ScrollCredits::IsDone());
}

TEST_F(CreditsRig, ShortFilesRollEmptyAndAMissingRecordWaits) {
  Record();
  // None of these sizes holds a whole unit after the mark: nothing, half a mark, the mark alone,
  // and the mark with half a unit. The array is four bytes long each time, so an 'a' read past the
  // given size would show up as a line.
  for (u32 bytes : {0u, 1u, 2u, 3u}) {
    ScrollCredits::Create();
    const u8 file[4] = {0xFF, 0xFE, 'a', 0};
    ScrollCredits::LoadCredits(reinterpret_cast<const unsigned short*>(file), bytes);
    ScrollCredits* sc = ScrollCredits::mpSC;
    ASSERT_NE(sc->mpText, nullptr) << bytes;
    EXPECT_EQ(sc->mpRead, sc->mpEnd) << bytes << " bytes: an empty roll";
    // 2000 frames at the default rate of 0.2 roll about 3200 units, which is ample for 28 blanks.
    for (int i = 0; i < 2000 && !ScrollCredits::IsDone(); ++i) ScrollCredits::Update(nullptr, 1.0f / 60);
    EXPECT_TRUE(ScrollCredits::IsDone()) << bytes;
    ScrollCredits::Destroy();
  }
  // Without the record the roll waits, however long.
  {
    OutputCapture quiet;
    // The 1 is the number Record passes to AddXML, so this drops the credits record.
    DescMgr::Flush(1);
  }
  ScrollCredits::Create();
  Load(u"a\r\n");
  // Longer than the 2000 frames within which an empty roll finished above.
  for (int i = 0; i < 3000; ++i) ScrollCredits::Update(nullptr, 1.0f / 60);
  EXPECT_FALSE(ScrollCredits::IsDone());
  // Both ways of drawing have to get by without a record; nothing is checked beyond their
  // returning.
  ScrollCredits::Render();
  ScrollCredits::RenderCB(ScrollCredits::mpSC);
  // Loading with no credits screen keeps nothing.
  ScrollCredits::Destroy();
  Load(u"a\r\n");
  EXPECT_EQ(ScrollCredits::mpSC, nullptr);
  EXPECT_FALSE(ScrollCredits::IsDone());
}

// Drawn as a player sees it: a tinted screen, a header and lines rising,
// faded in near the bottom.
TEST_F(CreditsRig, DrawsTheLinesOverTheTint) {
  Record("scrollrate=\"1\"");
  ScrollCredits::Create();
  Load(u"\\hThe Team\r\n\r\nDesign\r\n\\lLeft side\r\n\\rRight side\r\nCode \\\\ tools\r\n");
  // Half a second at rate 1 lifts the lines by 240 units, half the screen.
  for (int i = 0; i < 30; ++i) ScrollCredits::Update(nullptr, 1.0f / 60);
  const GXFrame f = PixelFrame(
      {}, [] { ScrollCredits::RenderCB(ScrollCredits::mpSC); }, "credits");
  ASSERT_EQ(f.width, 640u);
  // The tint, 0.7 of (0, 0, 102) over black, everywhere without text.
  EXPECT_TRUE(f.IsColour(2, 2, 0, 0, 71)) << int(f.At(2, 2)[2]);
  u32 lit = 0;
  // The tint has no red and the text colour has full red, so red above 100 picks out text.
  for (u32 row = 0; row < f.height; ++row)
    for (u32 col = 0; col < f.width; ++col) lit += f.At(col, row)[0] > 100;
  EXPECT_GT(lit, 50u) << "lines are shown";
}

// Credits of random bytes draw what glyphs the font heap holds; the glyphs
// left out are named once, however many and however long the roll is drawn.
TEST_F(CreditsRig, RandomBytesNameTheGlyphsLeftOutOnce) {
  Record("scrollrate=\"1\"");
  ScrollCredits::Create();
  std::u16string random;
  u32 x = 0x2545F491;
  // A fixed seed gives the same text on each run. The unsigned product wraps, and the upper 16
  // bits are used because the low bits of such a generator repeat quickly.
  for (int i = 0; i < 20000; ++i) random += char16_t((x = x * 1103515245u + 12345u) >> 16);
  Load(random);
  OutputCapture said;
  for (int frame = 0; frame < 150; ++frame) {
    ScrollCredits::Update(nullptr, 1.0f / 60);
    glTextMgr::Update(1.0f / 60);
    // Drawn twice a frame, so a message given once per draw or once per frame would be counted
    // more than once.
    ScrollCredits::RenderCB(ScrollCredits::mpSC);
    ScrollCredits::RenderCB(ScrollCredits::mpSC);
  }
  const std::string text = said.Take();
  const auto count = [&](const std::string& part) {
    int n = 0;
    // The search resumes one character after each hit, so the count is of every place where the
    // part begins.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("glTextMgr: font heap full; U+"), 1) << text.substr(0, 2000);
  // Unlike the full heap, which must be reported, a missing glyph may not come up at all.
  EXPECT_LE(count("glTextMgr: no glyph for U+"), 1) << text.substr(0, 2000);
  EXPECT_EQ(count("Error NO MEMORY"), 0) << text.substr(0, 2000);
}

class CreditsDescTest : public DescRig {
 protected:
  void SetUp() override {
    DescRig::SetUp();
    ScrollCreditsDesc_Register();
    VirtualKeyboardElementDesc_Register();
  }
};

TEST_F(CreditsDescTest, ColoursAndAlphasAreScaledOnceAndDefaultsFilled) {
  const char xml[] =
      "<descriptors><scrollcredits name=\"scrollcredits\"><settings textcolor=\"255 51 0\" bgcolor=\"0 0 255\""
      " filename=\"end.cre\"/><fonts normal=\"plain\"/></scrollcredits>"
      "<virtualkeyboardelement name=\"kb\"><settings keyalpha=\"51\"/><background width=\"0.5\"/>"
      "</virtualkeyboardelement></descriptors>";
  // The second round adds the same records again and must end with the same values.
  for (int round = 0; round < 2; ++round) {
    {
      OutputCapture quiet;
      DescMgr::AddXML(xml, int(sizeof xml - 1), 1);
      DescMgr::Fixup();
      // A repeated Fixup must not scale again: 51 / 255 = 0.2 would shrink to about 0.0008.
      DescMgr::Fixup();
    }
    // The record carries the name of its own type, so one id serves as both name and type.
    const auto* c = static_cast<const ScrollCreditsDesc*>(
        DescMgr::FindID(int(SCROLLCREDITSDESC_TYPE_ID), int(SCROLLCREDITSDESC_TYPE_ID)));
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->textcolor[0], 1.0f);
    EXPECT_FLOAT_EQ(c->textcolor[1], 0.2f);
    EXPECT_FLOAT_EQ(c->bgcolor[2], 1.0f);
    EXPECT_FLOAT_EQ(c->bgalpha, 0.7f);
    EXPECT_STREQ(c->filename, "end.cre");
    EXPECT_FLOAT_EQ(c->scrollrate, 0.2f);
    EXPECT_FLOAT_EQ(c->fadeoutendy, 0.95f);
    EXPECT_EQ(u32(c->normal), Id("plain"));
    EXPECT_FLOAT_EQ(c->headersizey, 1.0f);

    const auto* k = static_cast<const VirtualKeyboardElementDesc*>(
        DescMgr::FindID(int(Id("kb")), int(VIRTUALKEYBOARDDESC_TYPE_ID)));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(VIRTUALKEYBOARDDESC_TYPE_ID, Id("virtualkeyboardelement"));
    EXPECT_EQ(u32(k->qwertykb), 1u);
    EXPECT_FLOAT_EQ(k->keyalpha, 0.2f);
    EXPECT_FLOAT_EQ(k->keyselectedalpha, 1.0f);
    EXPECT_FLOAT_EQ(k->backgroundwidth, 0.5f);
    EXPECT_FLOAT_EQ(k->prompttextscale, 1.0f);
    EXPECT_FLOAT_EQ(k->specialtextscale, 1.0f);
    EXPECT_EQ(u32(k->textenabled), 1u);
  }
}

}  // namespace scroll_credits_test

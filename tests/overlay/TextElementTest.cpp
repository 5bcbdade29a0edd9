/*
 * Checks how a text element turns its text and its arguments into what the printer gets. Expansion
 * has two stages: at construction, "@" followed by an argument number and a float conversion is
 * replaced inside maText, and FormatText later fills integer conversions from the same arguments.
 * Data supplies the texts, so anything the arguments cannot fill must come out as plain text. The
 * later tests add the element to the overlay and use its script methods for arguments, scale and
 * removal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "overlay/TextElement.h"
#include "tests/overlay/ElementRig.h"

namespace text_element_test {

using namespace element_rig;
using scriptcalls::Num;

// The caller owns the element and deletes it, unless it has been added to the overlay. The
// argument vector dies on return, though the element is formatted later.
TextElement* MakeText(const char16_t* text, std::vector<float> args = {}, u32 align = Id("align_left")) {
  return new TextElement(10, 20, 0, text, 300, 16, int(align), Ostvale::Crc32("normal"), 1, 1, 1, 1, 1, ANCHOR_NONE,
                         int(args.size()), args.data());
}

std::u16string Formatted(const TextElement* e) {
  char16_t out[TEXTMGR_FORMAT];
  e->FormatText(out, TEXTMGR_FORMAT);
  return out;
}

TEST_F(TextRig, AtSignsTakeOnlyOneFloatConversionOfAGivenArgument) {
  // Replacement is already done when the constructor returns, so maText is compared directly. In
  // "@@0%.0f@" the first and last "@" start no valid reference and stay, while the middle part
  // becomes 2.
  struct Case {
    const char16_t* text;
    std::vector<float> args;
    const char16_t* shown;
  } cases[] = {
      {u"@0%.0f", {12.6f}, u"13"}, {u"@0%.0f", {}, u"@0%.0f"}, {u"a@0%.1fb@1%.1f", {3, -2.5f}, u"a3.0b-2.5"},
      {u"@1%.0f", {7}, u"@1%.0f"},  // no argument 1
      {u"x@0%.0", {7}, u"x@0%.0"},  // too near the end
      {u"@0%s%d", {7}, u"@0%s%d"},  // no float conversion
      {u"@0%*.f", {7}, u"@0%*.f"},  // would read a width
      {u"@0%Lfx", {7}, u"@0%Lfx"},  // would read a long double
      {u"@@0%.0f@", {2}, u"@2@"},
  };
  for (const Case& c : cases) {
    TextElement* e = MakeText(c.text, c.args);
    EXPECT_EQ(std::u16string(e->maText), c.shown) << std::string(c.text, c.text + std::u16string(c.text).size());
    delete e;
  }
  // Text and results stop at 255 units.
  std::u16string longText(300, u'x');
  TextElement* e = MakeText(longText.c_str());
  EXPECT_EQ(std::u16string(e->maText), std::u16string(255, u'x'));
  delete e;
  std::u16string many;
  for (int i = 0; i < 60; ++i) many += u"@0%.1f";
  // Each reference would print "-1000000.5", ten units, so sixty would need 600; the result is cut
  // at 255, in the middle of a number.
  e = MakeText(many.c_str(), {-1000000.5f});
  EXPECT_EQ(std::u16string(e->maText).size(), 255u);
  delete e;
}

TEST_F(TextRig, OnlyConversionsTheIntegerArgumentsFillAreExpanded) {
  // Conversions that are not supported stay as text and use up no argument: in "%ld %f %d" with 5
  // and 6, the %d prints 5. Fractions are cut off, 7.9 to 7, values out of range stop at the ends
  // of a 32-bit int, and NaN gives 0.
  struct Case {
    const char16_t* text;
    std::vector<float> args;
    const char16_t* printed;
  } cases[] = {
      {u"100%s %d%n", {}, u"100%s %d%n"},
      {u"%d of %d", {3, 7.9f}, u"3 of 7"},
      {u"%d %d %s", {1}, u"1 %d %s"},
      {u"%05d|%x|%u", {42, 255, 9}, u"00042|ff|9"},
      {u"%ld %f %d", {5, 6}, u"%ld %f 5"},
      {u"50%% %d", {-5}, u"50% -5"},
      {u"%d %d %d", {1e20f, -1e20f, std::nanf("")}, u"2147483647 -2147483648 0"},
      {u"%999d", {1}, u"%999d"},
      {u"%-----------------------d", {1}, u"%-----------------------d"},
  };
  for (const Case& c : cases) {
    TextElement* e = MakeText(c.text, c.args);
    EXPECT_EQ(Formatted(e), c.printed) << std::string(c.text, c.text + std::u16string(c.text).size());
    delete e;
  }
  // What reaches the text printer.
  TextElement* e = MakeText(u"100%s %d%n");
  // A %s or %n that reached a printf here would read or write through an argument that does not
  // exist.
  e->RenderElement();
  EXPECT_EQ(Printed(), u"100%s %d%n");
  delete e;
}

TEST_F(TextRig, FiveArgumentsPrintNothingUntilFourOrFewerAreSet) {
  TextElement* e = MakeText(u"n=%d", {1});
  ASSERT_EQ(overlay->AddElement(e), 1);
  Call(e, "setargs", {Num(1), Num(2), Num(3), Num(4), Num(5)});
  // The count is stored as given, five, and it is drawing that refuses it.
  EXPECT_EQ(e->miArgCount, 5);
  // Puts a known text in the printer, so that drawing nothing can be told from drawing an empty
  // text.
  glTextMgr::WordWrap(u"before", 1000);
  e->RenderElement();
  EXPECT_EQ(Printed(), u"before");
  Call(e, "setargs", {Num(9)});
  e->RenderElement();
  EXPECT_EQ(Printed(), u"n=9");
}

TEST_F(TextRig, TemporaryScalesRestoreToTheLastSetScaleAndTheFontHeightFollowsScaleY) {
  TextElement* e = MakeText(u"score");
  ASSERT_EQ(overlay->AddElement(e), 1);
  VM::VarType one = Call(e, "getfontheight");
  ASSERT_TRUE(VM::IsNumber(&one));
  EXPECT_GT(VM::GetNumber(&one), 0.0f);
  Call(e, "settempscale", {Num(2), Num(2)});
  // Temporary scales multiply, 2 * 2 = 4, yet one restore goes back to the set scale of 1, not to
  // the 2 in between.
  Call(e, "settempscale", {Num(2), Num(2)});
  EXPECT_EQ(e->mfScaleY, 4.0f);
  Call(e, "restore");
  EXPECT_EQ(e->mfScaleX, 1.0f);
  Call(e, "setscale", {Num(1.5f), Num(2)});
  Call(e, "settempscale", {Num(2), Num(2)});
  Call(e, "restore");
  EXPECT_EQ(e->mfScaleX, 1.5f);
  EXPECT_EQ(e->mfScaleY, 2.0f);
  VM::VarType two = Call(e, "getfontheight");
  // The first height was taken at a Y scale of 1 and this one at 2, so it must be exactly double.
  EXPECT_EQ(VM::GetNumber(&two), 2 * VM::GetNumber(&one));
  // Drawing leaves the printer's own scale as it found it.
  glTextMgr::SetScale(0.5f, 0.75f);
  e->RenderElement();
  float sx, sy;
  glTextMgr::GetScale(&sx, &sy);
  EXPECT_EQ(sx, 0.5f);
  EXPECT_EQ(sy, 0.75f);
}

TEST_F(TextRig, AlignmentWordsOutsideTheTableAlignLeftAndAGoneElementAnswersNil) {
  struct Case {
    const char* word;
    u32 flags;
  } cases[] = {{"align_right_center", 36}, {"align_center_top", 9}, {"align_left", 2}, {"left", 2}, {"", 2}};
  for (const Case& c : cases) {
    TextElement* e = MakeText(u"", {}, Id(c.word));
    EXPECT_EQ(e->mnAlignment, c.flags) << c.word;
    delete e;
  }
  TextElement* e = MakeText(u"t");
  ASSERT_EQ(overlay->AddElement(e), 1);
  // The object and its methods are fetched while the element lives, as a script might keep them.
  // After the removal, calls through them must answer nil and not reach the element.
  const VM::VarType self = Self(e);
  const VM::VarType* height = scriptcalls::Method(e->GetTarnikTable(), Id("getfontheight"));
  const VM::VarType* setargs = scriptcalls::Method(e->GetTarnikTable(), Id("setargs"));
  ASSERT_TRUE(height && setargs);
  Call(e, "remove");
  EXPECT_EQ(overlay->maLayerCount[0], 0);
  EXPECT_EQ(CallOn(self, height).type, VM::TYPE_NIL);
  EXPECT_EQ(CallOn(self, setargs, {Num(1)}).type, VM::TYPE_NIL);
}

}  // namespace text_element_test

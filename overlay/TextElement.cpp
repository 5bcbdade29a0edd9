/*
 * Draws wrapped text in which numbers can be filled in at two stages. The constructor has
 * ParseString replace "@" marks with its float arguments and stores the result in maText. Integer
 * "%" conversions stay in the stored text and are filled from whole-number arguments at each draw,
 * so the script's setargs can change them later. RenderElement applies the element's scale to the
 * printer, prints, and puts the printer's scale back.
 */
#include "overlay/TextElement.h"

#include <iterator>

#include "core/Saturate.h"
#include "overlay/OverlayScript.h"
#include "platform/SystemLayer.h"
#include "render/WideFormat.h"
#include "render/glTextMgr.h"
#include "script/ScriptMgr.h"
#include "script/VMNativeArgs.h"

namespace {

VM::VMObject* gTextClass = nullptr;

struct AlignWord {
  u32 word;
  u32 flags;
};

// The flags are sums of bits: 1 centre, 2 left and 4 right, with 8 added for top, 16 for bottom or
// 32 for the vertical centre. "align_left_bottom" is 2 + 16 = 18.
const AlignWord kAlignWords[] = {
    {0x66D24070, 1},   // "align_center"
    {0x35D3B237, 2},   // "align_left"
    {0x4F518D24, 4},   // "align_right"
    {0x5FC8489C, 9},   // "align_center_top"
    {0x0432BEA9, 10},  // "align_left_top"
    {0xD0CC869E, 12},  // "align_right_top"
    {0x7E24CB86, 17},  // "align_center_bottom"
    {0x430AB19F, 18},  // "align_left_bottom"
    {0x2FB421BE, 20},  // "align_right_bottom"
    {0xB78B5206, 33},  // "align_center_center"
    {0x8AA5281F, 34},  // "align_left_center"
    {0xE61BB83E, 36},  // "align_right_center"
};

u32 AlignFlags(int word) {
  for (const AlignWord& a : kAlignWords)
    if (a.word == u32(word)) return a.flags;
  // An unknown word falls back to left alignment, as SayAlignment's message tells the script
  // writer.
  return TEXT_ALIGN_LEFT;
}

// The names stand in the order of kAlignWords; a new word needs an entry in both tables, or the
// assertion below fails.
const char* const kAlignTexts[] = {"align_center",        "align_left",        "align_right",
                                   "align_center_top",    "align_left_top",    "align_right_top",
                                   "align_center_bottom", "align_left_bottom", "align_right_bottom",
                                   "align_center_center", "align_left_center", "align_right_center"};
static_assert(std::size(kAlignTexts) == std::size(kAlignWords));

// The integer of a script number as the text's conversions read it: a
// negative value keeps its sign for %d.
u32 ArgBits(float value) { return u32(Sat_TruncS32(value)); }

bool IsTextDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// f[0..3]: '%', two characters of flags, width or precision, and f, e or g.
// Nothing else may read an argument.
bool IsFloatConversion(const char16_t* f) {
  auto middle = [](char16_t c) {
    return IsTextDigit(c) || c == u'.' || c == u'-' || c == u'+' || c == u' ' || c == u'#';
  };
  // The form is exactly four units, so "%.2f" passes while "%f" and "%5.2f" do not. The terminator
  // fails each test, and the checks stop there without reading past the end.
  return f[0] == u'%' && middle(f[1]) && middle(f[2]) && (f[3] == u'f' || f[3] == u'e' || f[3] == u'g');
}

// The length of an integer conversion at p ('%', flags, a width and a
// precision of at most two digits each, then d, i, u, x, X or o); 0 for
// anything else.
u32 IntegerConversion(const char16_t* p) {
  // Counting starts after the '%', which the caller has already found.
  u32 n = 1;
  // Flags may repeat; more than a handful would overflow the conversion
  // copied for the printer, and no text needs them: printed as written.
  for (u32 flags = 0; p[n] == u'-' || p[n] == u'+' || p[n] == u' ' || p[n] == u'#' || p[n] == u'0'; ++n)
    if (++flags > 5) return 0;
  // Leading zeros were taken as flags above, so in "%05d" the 0 is a flag, the 5 is the width and
  // the result is 4.
  for (u32 digits = 0; IsTextDigit(p[n]); ++n)
    if (++digits > 2) return 0;
  if (p[n] == u'.') {
    ++n;
    for (u32 digits = 0; IsTextDigit(p[n]); ++n)
      if (++digits > 2) return 0;
  }
  switch (p[n]) {
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
      return n + 1;
    default:
      // Letters such as s, n or f end here, because they would read an integer argument as
      // something else.
      return 0;
  }
}

TextElement* TextThis(const char* method) { return OverlayScript_This<TextElement>("TextElement", method); }

const VM::VarType* TextArg(int nargs, int slot) { return OverlayScript_Arg(nargs, slot); }
float TextNum(int nargs, int slot) { return VM::GetNumber(TextArg(nargs, slot)); }

void DSetColor(int nargs, int retSlot) {
  if (TextElement* e = TextThis("DSetColor")) {
    // Slot 0 is the element itself, so the script's own arguments start at slot 1.
    e->mfRed = TextNum(nargs, 1);
    e->mfGreen = TextNum(nargs, 2);
    e->mfBlue = TextNum(nargs, 3);
  }
  VM::ReturnNil(retSlot);
}

void DTextSetScale(int nargs, int retSlot) {
  if (TextElement* e = TextThis("DSetScale")) {
    // The saved pair is set as well, so a later restore returns to this scale and not to an older
    // one.
    e->mfScaleX = e->mfSavedScaleX = TextNum(nargs, 1);
    e->mfScaleY = e->mfSavedScaleY = TextNum(nargs, 2);
  }
  VM::ReturnNil(retSlot);
}

// More than four arguments are counted but not kept: the text is then not
// printed until a call with four or fewer.
void DSetArgs(int nargs, int retSlot) {
  if (TextElement* e = TextThis("DSetArgs")) {
    // The count leaves out the element: a call with two values arrives with nargs 3, stores 2 and
    // clears the last two slots.
    e->miArgCount = nargs > 0 ? nargs - 1 : 0;
    for (int i = 0; i < TextElement::MAX_ARGS; ++i) e->maArgs[i] = i + 1 < nargs ? ArgBits(TextNum(nargs, i + 1)) : 0;
  }
  VM::ReturnNil(retSlot);
}

// Gives the height as a share of the screen height. It uses the current scale, so a temporary
// scale counts too.
void DGetFontHeight(int, int retSlot) {
  if (TextElement* e = TextThis("DGetFontHeight"))
    VM::ReturnNumber(retSlot, e->mfFontHeight * e->mfScaleY / ORTHO_H);
  else
    VM::ReturnNil(retSlot);
}

void DSetTempScale(int nargs, int retSlot) {
  if (TextElement* e = TextThis("DSetTempScale")) {
    // Repeated calls multiply: 0.5 twice gives a quarter of the scale, until restore brings back
    // the saved one.
    e->mfScaleX *= TextNum(nargs, 1);
    e->mfScaleY *= TextNum(nargs, 2);
  }
  VM::ReturnNil(retSlot);
}

void DRestore(int, int retSlot) {
  if (TextElement* e = TextThis("DRestore")) {
    e->mfScaleX = e->mfSavedScaleX;
    e->mfScaleY = e->mfSavedScaleY;
  }
  VM::ReturnNil(retSlot);
}

const DScriptMethod kTextMethods[] = {
    {"setcolor", 4, DSetColor, nullptr, "aaa"},        {"setscale", 3, DTextSetScale, nullptr, "aa"},
    {"setargs", -1, DSetArgs, nullptr, "|aaaa"},       {"getfontheight", 1, DGetFontHeight, nullptr, ""},
    {"settempscale", 3, DSetTempScale, nullptr, "aa"}, {"restore", 1, DRestore, nullptr, ""},
};
DSCRIPT_NATIVES("textelement", kTextMethods);

}  // namespace

void TextElement_SayAlignment(const char* native, u32 word) {
  VMNativeArgs_Word(native, "alignment", word, kAlignTexts, int(std::size(kAlignTexts)), "the text stands at the left");
}

TextElement::TextElement(float x, float y, int layer, const char16_t* text, float width, float height,
                         int alignmentWord, Ostvale::Crc32 size, float red, float green, float blue, float alpha,
                         int visible, int anchorMode, int argumentCount, const float* arguments)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, anchorMode),
      mfRed(red),
      mfGreen(green),
      mfBlue(blue),
      mnSize(size.GetValue()),
      mfScaleX(1.0f),
      mfScaleY(1.0f),
      mfSavedScaleX(1.0f),
      mfSavedScaleY(1.0f),
      mnAlignment(AlignFlags(alignmentWord)),
      maText{},
      miArgCount(0),
      mfFontHeight(glTextMgr::CalcHeight(1)),
      maArgs{} {
  // A null array or a negative count is treated as no arguments, and the text is then copied
  // without looking for "@" marks.
  const int count = argumentCount > 0 && arguments ? argumentCount : 0;
  // Only four are kept as integers; the text still reads all of them.
  miArgCount = count < MAX_ARGS ? count : MAX_ARGS;
  for (int i = 0; i < miArgCount; ++i) maArgs[i] = ArgBits(arguments[i]);
  if (!text) text = u"";
  if (count != 0) {
    // The full count is passed, not the one limited to four, so "@5%.1f" can still use the sixth
    // argument.
    ParseString(maText, text, arguments, count);
  } else {
    int i = 0;
    for (; i < TEXT_UNITS - 1 && text[i]; ++i) maText[i] = text[i];
    maText[i] = 0;
  }
  // Only a box without an anchor is stretched, and only its height; its position and width stay as
  // given.
  if (Brashwing_isWideScreen && anchorMode == ANCHOR_NONE) mfHeight *= ORTHO_H / ORTHO_SD_H;
}

bool TextElement::IsTarnikType(int typeId) { return u32(typeId) == TYPE_ID || OverlayElement::IsTarnikType(typeId); }

VM::VMObject* TextElement::GetTarnikClass() {
  return BuildTarnikClass(&gTextClass, "textelement", kTextMethods, int(std::size(kTextMethods)));
}

void TextElement::DestroyTarnikClass() { ReleaseTarnikClass(&gTextClass); }

// Replaces "@", one digit and a float conversion with the argument of that index: "@0%.1f" with
// 2.5 becomes "2.5". Anything that does not match, or asks for an index beyond the count, is
// copied as written. The output is cut to TEXT_UNITS with its terminator.
void TextElement::ParseString(char16_t* out, const char16_t* text, const float* arguments, int argumentCount) {
  int n = 0;
  auto put = [&](char16_t c) {
    if (n < TEXT_UNITS - 1) out[n++] = c;
  };
  for (const char16_t* p = text; *p && n < TEXT_UNITS - 1;) {
    // The units are tested from left to right and the test stops at the terminator, so a mark cut
    // short by the end of the text is not read beyond it.
    if (p[0] == u'@' && IsTextDigit(p[1]) && p[1] - u'0' < argumentCount && p[2] && p[3] && p[4] && p[5] &&
        IsFloatConversion(p + 2)) {
      const char16_t format[5] = {p[2], p[3], p[4], p[5], 0};
      char16_t number[17];
      WideFormat(number, 17, format, double(arguments[p[1] - u'0']));
      for (const char16_t* q = number; *q; ++q) put(*q);
      // The mark is six units long: "@", the digit and the four of the conversion.
      p += 6;
      continue;
    }
    put(*p++);
  }
  out[n] = 0;
}

// Fills integer conversions from the arguments in order: "%d of %d%%" with 3 and 10 gives "3 of
// 10%". The output is cut to max units with its terminator, and a max of 0 writes nothing.
void TextElement::FormatArgs(char16_t* out, u32 max, const char16_t* text, const u32* args, int argumentCount) {
  if (max == 0) return;
  u32 n = 0;
  int used = 0;
  for (const char16_t* p = text; *p && n + 1 < max;) {
    if (p[0] != u'%') {
      out[n++] = *p++;
      continue;
    }
    if (p[1] == u'%') {
      out[n++] = u'%';
      p += 2;
      continue;
    }
    const u32 length = IntegerConversion(p);
    // Without a usable conversion or a remaining argument, only the '%' is copied here; the units
    // after it follow as plain text, and no argument is used up.
    if (length == 0 || used >= argumentCount || used >= MAX_ARGS) {
      out[n++] = *p++;
      continue;
    }
    char16_t conversion[16] = {};  // at most 12 units: '%', 5 flags, 2.2 digits, the letter
    // Copying the conversion alone, into a zeroed buffer, gives the printer a terminated format
    // that reads exactly one argument.
    for (u32 i = 0; i < length; ++i) conversion[i] = p[i];
    n += WideFormat(out + n, max - n, conversion, args[used++]);
    p += length;
  }
  out[n] = 0;
}

void TextElement::RenderElement() {
  float savedX, savedY;
  // The scale belongs to the printer and not to the element, so the old one is kept and restored
  // even when nothing is printed.
  glTextMgr::GetScale(&savedX, &savedY);
  glTextMgr::SetScale(mfScaleX, mfScaleY);
  if (miArgCount >= 0 && miArgCount <= MAX_ARGS) {
    char16_t text[TEXTMGR_FORMAT];
    FormatText(text, TEXTMGR_FORMAT);
    // The finished text goes through "%s", so percent signs left in it are not read as conversions
    // again.
    glTextMgr::printWrapNow(mfX, mfY, mfHeight, mfWidth, mfRed, mfGreen, mfBlue, mfAlpha, int(mnAlignment), mnSize,
                            u"%s", text);
  }
  glTextMgr::SetScale(savedX, savedY);
}

// The text element: wide-character text printed with the text printer, in
// its own colour, size, scale and alignment, with up to four integer
// arguments for the text's conversions.
#pragma once
#include "core/Crc32.h"
#include "overlay/OverlayElement.h"

class TextElement : public OverlayElement {
 public:
  static constexpr u32 TYPE_ID = 0xADFF2049;  // "textelement"
  enum : int { TEXT_UNITS = 256, MAX_ARGS = 4 };

  // The text is copied, or, with arguments, built by ParseString; a null text
  // is empty. The float arguments are also kept as integers (the first four);
  // a negative count is 0.
  TextElement(float x, float y, int layer, const char16_t* text, float width, float height, int alignmentWord,
              Ostvale::Crc32 size, float red, float green, float blue, float alpha, int visible, int anchorMode,
              int argumentCount, const float* arguments);
  ~TextElement() override = default;

  bool IsTarnikType(int typeId) override;
  VM::VMObject* GetTarnikClass() override;
  // Unlocks and forgets the class table.
  static void DestroyTarnikClass();
  void RenderElement() override;

  // Copies text into out (TEXT_UNITS units) and puts in place of each '@',
  // digit d and four characters holding one float conversion (such as
  // "%.0f") arguments[d] so formatted, at most 16 units of it. Any other '@'
  // stays as written, and so does one whose digit is not below the count.
  static void ParseString(char16_t* out, const char16_t* text, const float* arguments, int argumentCount);
  // A text as it is printed: its integer conversions filled from the
  // arguments in order, as many as there are (at most four); every other '%'
  // as written ("%%" gives one). At most max - 1 units and a terminator.
  static void FormatArgs(char16_t* out, u32 max, const char16_t* text, const u32* args, int argumentCount);
  // This element's text so.
  void FormatText(char16_t* out, u32 max) const { FormatArgs(out, max, maText, maArgs, miArgCount); }

  f32 mfRed, mfGreen, mfBlue;
  u32 mnSize;
  f32 mfScaleX, mfScaleY;
  f32 mfSavedScaleX, mfSavedScaleY;
  u32 mnAlignment;
  char16_t maText[TEXT_UNITS];
  s32 miArgCount;
  f32 mfFontHeight;
  u32 maArgs[MAX_ARGS];
};

// Says, at the script's call, an alignment word that is none of a text's
// ("align_center", "align_left_top", ...): the text stands at the left.
void TextElement_SayAlignment(const char* native, u32 word);

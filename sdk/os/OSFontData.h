// The built-in font's glyphs as the build lays them out (generated source).
#pragma once
#include <cstddef>

#include "sdk/Types.h"

struct OSFontLayout {
  s16 ascent, descent, leading;
  u16 cellWidth, cellHeight;
  u16 sheetWidth, sheetHeight;
  size_t glyphs;
};
struct OSFontGlyph {
  u32 code;  // Unicode, in increasing order
  u8 width;  // the advance in texels
};
extern const OSFontLayout kOSFontLayout;
extern const OSFontGlyph kOSFontGlyphs[];
extern const u8 kOSFontSheet[];

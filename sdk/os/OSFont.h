// The console's built-in font: one sheet of glyphs in I4, for text shown when
// nothing can be loaded from the disc.
#pragma once
#include "sdk/Types.h"

enum : u16 { OS_FONT_ENCODE_ANSI = 0, OS_FONT_ENCODE_SJIS = 1 };

// The buffer OSInitFont fills: this header, then the sheet's texels.
struct OSFontHeader {
  s16 ascent, descent, leading;
  u16 cellWidth, cellHeight;
  u16 sheetFormat;  // GX_TF_I4
  u16 sheetWidth, sheetHeight;
  u32 sheetImage;  // offset of the texels from the header
};

// Which of the console's fonts is built in: the buffer OSInitFont needs
// depends on it.
u16 OSGetFontEncode();
// Loads the font into `fontData` (the size the encoding asks for, 32-byte
// aligned); FALSE when it does not fit.
BOOL OSInitFont(OSFontHeader* fontData);
// The glyph of the character at `string` (a UTF-8 sequence is one character;
// one not in the font draws as '?'): its sheet, its cell's top-left texel and
// its advance. Returns what follows the character.
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width);

// Host side, for the console's own libraries that draw the font from a copy
// of their own (the home menu): loads it into `fontData` as OSInitFont does
// and leaves the current font as it was.
BOOL OS_LoadFont(OSFontHeader* fontData);
// Host side: the game is about to free `fontData`. When it holds the current
// font, none is current until the next OSInitFont (OSGetFontTexture then
// gives no sheet), so no sheet handed out is ever freed memory.
void OS_ForgetFont(const OSFontHeader* fontData);

// Host side, for tests: the characters OSGetFontTexture was asked for since
// the last reset, as UTF-8, each one the font lacks as '?' (at most 4 KB).
const char* OS_GetFontRecord();
void OS_ResetFontRecord();

/*
 * Writes the built-in font into a buffer the caller provides and finds the glyph cell for each
 * character of UTF-8 text. OSInitFont also remembers that buffer as the current font, and lookups
 * hand out its sheet until it is forgotten or replaced. Cell positions come from the built-in
 * tables, so they are valid even with no current font.
 */
#include "sdk/os/OSFont.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sdk/os/OSFontData.h"

namespace {

enum : u32 { kAnsiFontBytes = 131360, kI4 = 0 };

OSFontHeader* gFont = nullptr;
std::string gRecord;
enum : size_t { kRecordBytes = 4096 };

// I4 packs two texels into a byte.
u32 SheetBytes() { return u32(kOSFontLayout.sheetWidth) * kOSFontLayout.sheetHeight / 2; }

enum : u32 { kNotACharacter = 0xFFFD };

// One character of UTF-8; a malformed or cut-off sequence is one byte of no
// character.
u32 Decode(const u8* s, u32* used) {
  *used = 1;
  const u8 lead = s[0];
  if (lead < 0x80) return lead;
  u32 extra = lead >= 0xF8 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0) return kNotACharacter;
  // Keeps the lead byte's payload bits: C3 A9 has one extra byte, so the mask is 0x1F and the code
  // is (3 << 6) | 0x29 = 0xE9.
  u32 code = lead & (0x3F >> extra);
  for (u32 i = 1; i <= extra; ++i) {
    // A terminating NUL fails this test too, so a sequence cut off by the string's end is not read
    // past it.
    if ((s[i] & 0xC0) != 0x80) return kNotACharacter;
    code = (code << 6) | (s[i] & 0x3F);
  }
  *used = extra + 1;
  return code;
}

const OSFontGlyph* Find(u32 code) {
  const OSFontGlyph* end = kOSFontGlyphs + kOSFontLayout.glyphs;
  const OSFontGlyph* g =
      std::lower_bound(kOSFontGlyphs, end, code, [](const OSFontGlyph& a, u32 c) { return a.code < c; });
  return g != end && g->code == code ? g : nullptr;
}

}  // namespace

u16 OSGetFontEncode() { return OS_FONT_ENCODE_ANSI; }

BOOL OS_LoadFont(OSFontHeader* fontData) {
  // The texels start on a 32-byte boundary: the 20-byte header is rounded up to 32.
  const u32 image = (sizeof(OSFontHeader) + 31) & ~31u;
  if (!fontData || image + SheetBytes() > kAnsiFontBytes) return FALSE;
  const OSFontLayout& l = kOSFontLayout;
  *fontData =
      OSFontHeader{l.ascent, l.descent, l.leading, l.cellWidth, l.cellHeight, kI4, l.sheetWidth, l.sheetHeight, image};
  std::memcpy(reinterpret_cast<u8*>(fontData) + image, kOSFontSheet, SheetBytes());
  return TRUE;
}

BOOL OSInitFont(OSFontHeader* fontData) {
  if (!OS_LoadFont(fontData)) return FALSE;
  gFont = fontData;
  return TRUE;
}

void OS_ForgetFont(const OSFontHeader* fontData) {
  if (fontData && gFont == fontData) gFont = nullptr;
}

const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width) {
  u32 used;
  const OSFontGlyph* g = Find(Decode(reinterpret_cast<const u8*>(string), &used));
  if (gRecord.size() < kRecordBytes) gRecord.append(g ? string : "?", g ? used : 1);
  // The glyph table has to contain '?', since g is dereferenced from here on.
  if (!g) g = Find('?');
  // Cells run left to right, then down: with 10 columns, cell 23 would be column 3 of row 2.
  const u32 cell = u32(g - kOSFontGlyphs), columns = kOSFontLayout.sheetWidth / kOSFontLayout.cellWidth;
  if (image) *image = gFont ? reinterpret_cast<u8*>(gFont) + gFont->sheetImage : nullptr;
  if (x) *x = s32(cell % columns * kOSFontLayout.cellWidth);
  if (y) *y = s32(cell / columns * kOSFontLayout.cellHeight);
  if (width) *width = g->width;
  return string + used;
}

const char* OS_GetFontRecord() { return gRecord.c_str(); }
void OS_ResetFontRecord() { gRecord.clear(); }

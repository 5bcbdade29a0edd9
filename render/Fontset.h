// A bitmap font set: one texture of glyph rectangles described by a "font"
// descriptor, used for the button icons that texts embed.
#pragma once
#include "core/HashTab.h"
#include "sdk/Types.h"

struct DatabaseKind;
struct MyBitmapST;
struct TexRom;

enum : u32 {
  FONTPAGE_GLYPHS = 320,
  FONTPAGE_OWNS_ADVANCES = 1,  // the page frees its advance array
};

struct FontPage {
  u32 flags;
  u32 pageNumber;
  u32 textureName;
  TexRom* texture;
  f32* advances;  // texture width x (s1 - s0), one per glyph
  u32 gridW;
  u32 gridH;  // glyph 0's height in texels
  f32* corners;
  HashTab* index;  // character code to glyph number
  const MyBitmapST* glyphs;
  f32 cornerTable[FONTPAGE_GLYPHS * 12];  // two triangles of (s, t) per glyph
};

struct Fontset {
  u32 nameId;  // Ostvale::Crc32 of the name; the database finds sets by it
  f32 factor;
  FontPage* page;
};

struct CharInfo {
  u32 textureName;
  f32 gridW;
  f32 width;  // advance x grid width
  const f32* corners;
};

// Null when the page or its index cannot be made.
FontPage* FontPage_New2(u32 pageNumber, TexRom* texture, u32 textureName, const MyBitmapST* glyphs);
void FontPage_Delete(FontPage* page);
// The twelve corner coordinates of a code's glyph; glyph 0's for a code the
// page does not hold.
const f32* FontPage_CharST(const FontPage* page, u32 code);
f32 FontPage_SpaceX(const FontPage* page, u32 code);
u32 FontPage_GridW(const FontPage* page);
u32 FontPage_GridH(const FontPage* page);

// A font set with its page; null when it cannot be made.
Fontset* Fontset_New2(const char* name, TexRom* texture, u32 textureName, const MyBitmapST* glyphs);
// Deletes the page and the set.
void Fontset_Delete(Fontset* fs);
// The database's record of the font-set kind: deleted with Fontset_Delete,
// found by the name's identifier. Handed to Database_SetKind.
const DatabaseKind* Fontset_DatabaseKind();
FontPage* Fontset_GetPage(const Fontset* fs);
void Fontset_GetChar(const Fontset* fs, u32 code, CharInfo* info);
f32 Fontset_CharW(const Fontset* fs, u32 code);

// A bitmap font set: one texture of glyph rectangles described by a "font"
// descriptor, used for the button icons that texts embed.
#pragma once
#include "sdk/Types.h"

struct FontPage;
struct MyBitmapST;
struct TexRom;

struct Fontset {
  u32 nameId;  // Ostvale::Crc32 of the name; the database finds sets by it
  f32 factor;
  FontPage* page;
};

// A font set with its page; null when it cannot be made.
Fontset* Fontset_New2(const char* name, TexRom* texture, u32 textureName, const MyBitmapST* glyphs);
// Deletes the page and the set.
void Fontset_Delete(Fontset* fs);

// A positioned, coloured, scaled string that draws itself: ordinary units as
// TrueType glyphs from the text manager's cache, icon codes from a bitmap font.
#pragma once
#include "sdk/Types.h"

struct Fontset;
struct HashTab;

enum : u32 {
  TEXSTR_LEFT = 1,     // left edge at x (bits 0-3; otherwise centred)
  TEXSTR_RIGHT = 2,    // right edge at x
  TEXSTR_TOP = 16,     // first line at y (bits 4-7; otherwise centred)
  TEXSTR_BOTTOM = 32,  // block ends at y
};

struct TexStr {
  u32 flags;
  f32 x, y, z;
  f32 scaleX, scaleY;
  u32 colour;  // red in bits 0-7 up to alpha in bits 24-31
  const char16_t* text;
  f32 width, height;  // from TexStr_CalcSize
  Fontset* fontset;
};

TexStr* TexStr_New(Fontset* fontset, const char16_t* text, f32 x, f32 y, f32 z);
void TexStr_Delete(TexStr* ts);
void TexStr_CalcSize(TexStr* ts, f32 lineHeight, HashTab* cache);
void TexStr_Render(TexStr* ts, HashTab* cache, u32 flag);

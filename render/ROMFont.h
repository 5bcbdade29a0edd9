// Text in the console's built-in font, for screens shown before (or instead
// of) the game's own text: the disc-error messages. Draws straight to the
// processor and puts the layer's states back afterwards.
#pragma once
#include "sdk/Types.h"

void InitROMFont();
void FreeROMFont();
// Draws up to maxLength bytes of text at (x, y) (pixels, y up from the bottom
// of the screen), wrapping a glyph that would pass maxWidth pixels onto the
// next line; returns the last line's width in pixels.
int ROMFontPutsEx(int x, int y, int z, const char* text, int maxWidth, int maxLength);
void LoadSheet(void* image, u32 map);
void DrawFontChar(int x, int y, int z, int s, int t);

// Text in the console's built-in font, for screens shown before (or instead
// of) the game's own text: the disc-error messages.
#pragma once

void InitROMFont();
void FreeROMFont();
// Draws `length` bytes of text at (x, y), wrapped at `width` pixels.
void ROMFontPutsEx(int x, int y, int z, const char* text, int width, int length);

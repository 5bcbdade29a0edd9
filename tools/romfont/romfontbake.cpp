// Lays out the console's built-in font at build time: each glyph of a Debian
// TrueType font rasterised into a cell of one I4 sheet (4-bit intensity, tiled
// in 8 x 8 blocks), written as a C++ source the console layer compiles in.
// romfontbake FONT.ttf OUT.cpp
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "tools/kit/ToolFiles.h"

namespace {

constexpr int kCell = 24;     // cell width and height in texels
constexpr int kPixels = 20;   // the font's size in pixels
constexpr int kColumns = 10;  // cells per sheet row

const char kUsage[] =
    "usage: romfontbake FONT.ttf OUT.cpp\n"
    "  lays out the console's built-in font from a TrueType font as a C++ source\n";

// Printable ASCII, Latin-1 and the few others the game's texts use.
std::vector<unsigned> Codes() {
  std::vector<unsigned> codes;
  for (unsigned c = 0x20; c <= 0x7E; ++c) codes.push_back(c);
  for (unsigned c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
  for (unsigned c : {0x152u, 0x153u, 0x178u, 0x2018u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u, 0x20ACu}) codes.push_back(c);
  return codes;
}

}  // namespace

int main(int argc, char** argv) {
  if (Tool_AsksHelp(argc, argv)) return Tool_Help(kUsage);
  if (const char* option = Tool_StrayOption(argc, argv, 1)) return Tool_RefuseOption("romfontbake", option);
  if (argc != 3) return Tool_Usage(kUsage);
  // Read as every baker reads its source, so that no output may be written
  // over the font (romfontbake FONT FONT would leave a C++ text in its place).
  std::string font, error;
  if (!Tool_Read(argv[1], &font, &error)) return Tool_Fail("romfontbake", error);
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) return Tool_Fail("romfontbake", "cannot start FreeType");
  if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(font.data()), FT_Long(font.size()), 0, &face) ||
      FT_Set_Pixel_Sizes(face, 0, kPixels)) {
    FT_Done_FreeType(lib);
    return Tool_Fail("romfontbake", std::string(argv[1]) + " is no font FreeType reads");
  }
  const std::vector<unsigned> codes = Codes();
  const int rows = int((codes.size() + kColumns - 1) / kColumns);
  const int sheetW = kColumns * kCell, sheetH = rows * kCell;
  std::vector<unsigned char> sheet(size_t(sheetW) * sheetH / 2, 0);
  const int ascent = int(face->size->metrics.ascender >> 6);
  const int descent = int(-(face->size->metrics.descender >> 6));
  std::vector<int> widths;
  for (size_t i = 0; i < codes.size(); ++i) {
    int advance = kCell / 2;
    // A glyph the font maps but cannot give is a damaged font, not one that
    // lacks the character.
    const bool mapped = FT_Get_Char_Index(face, codes[i]) != 0;
    const bool loaded = FT_Load_Char(face, codes[i], FT_LOAD_RENDER) == 0;
    if (mapped && !loaded) {
      FT_Done_Face(face);
      FT_Done_FreeType(lib);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", codes[i]);
      return Tool_Fail("romfontbake", std::string(argv[1]) + " is damaged: its glyph of " + code + " cannot be read");
    }
    if (loaded) {
      const FT_GlyphSlot g = face->glyph;
      advance = int(g->advance.x >> 6);
      const int cx = int(i % kColumns) * kCell, cy = int(i / kColumns) * kCell;
      for (unsigned r = 0; r < g->bitmap.rows; ++r) {
        for (unsigned c = 0; c < g->bitmap.width; ++c) {
          const int x = g->bitmap_left + int(c), y = ascent - g->bitmap_top + int(r);
          if (x < 0 || y < 0 || x >= kCell || y >= kCell) continue;
          const int sx = cx + x, sy = cy + y;
          const unsigned v = g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + c] >> 4;
          const size_t block = size_t(sy / 8) * (sheetW / 8) + size_t(sx / 8);
          const size_t at = block * 32 + size_t(sy % 8) * 4 + size_t(sx % 8) / 2;
          sheet[at] |= (sx % 2) ? v : v << 4;
        }
      }
    }
    widths.push_back(advance < kCell ? advance : kCell);
  }
  // Written whole or not at all, as the bakers write: a build stopped midway
  // leaves no half a source that the next build would take as made.
  std::string text = "// Written by romfontbake; do not edit.\n#include \"sdk/os/OSFontData.h\"\n\n";
  char line[160];
  std::snprintf(line, sizeof line, "const OSFontLayout kOSFontLayout = {%d, %d, %d, %d, %d, %d, %d, %zu};\n", ascent,
                descent, ascent + descent + 2, kCell, kCell, sheetW, sheetH, codes.size());
  text += line;
  text += "const OSFontGlyph kOSFontGlyphs[] = {\n";
  for (size_t i = 0; i < codes.size(); ++i) {
    std::snprintf(line, sizeof line, "    {0x%X, %d},\n", codes[i], widths[i]);
    text += line;
  }
  text += "};\nalignas(32) const u8 kOSFontSheet[] = {";
  for (size_t i = 0; i < sheet.size(); ++i) text += (i % 32 ? "" : "\n    ") + std::to_string(sheet[i]) + ",";
  text += "\n};\n";
  // The font is done with before the write, so that a write that fails
  // leaves nothing of it behind either.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!Tool_WriteAll({{argv[2], text}}, &error)) return Tool_Fail("romfontbake", error);
  return 0;
}

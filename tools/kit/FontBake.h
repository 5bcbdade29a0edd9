// Bakes the fonts of the sample disc.
//
// The button icons: the "font" descriptor in a descriptor file is their
// source, read through the game's XML reader as the game reads it (comments
// are no rows, values stand in single or double quotes, an element inside
// another descriptor is none, and of two descriptors of one name the later
// is kept). Its "char" rows give each icon's code and rectangle ("st": left,
// right, top, bottom in pixels, edges included) as the game reads them, and two
// attributes the game does not read say how the icon looks: "label" (UTF-8
// text) and "colour" (0xRRGGBB). Each icon is drawn as a disc of its colour
// with its label in white, rasterised from a TrueType file, into an RGBA8
// texture just large enough for the rectangles (sides rounded up to powers of
// two), and the texture is written as the one record of a dataset, keyed by
// the identifier of the descriptor's "texture" name. A row's id is a whole
// number, its edges 0 to 1023 (the texture is 1024 on a side at the most),
// its colour 0 to 0xffffff.
//
// The text font: a TrueType file is checked to fit the text manager's font
// buffer and to have a glyph for every character the disc's texts need.
#pragma once
#include <string>
#include <vector>

#include "sdk/Types.h"
#include "tools/kit/VapsBake.h"

struct FontBakeIcon {
  u32 code = 0;
  s32 left = 0, right = 0, top = 0, bottom = 0;
  std::u32string label;
  u32 colour = 0;  // 0xRRGGBB
};

struct FontBakeIcons {
  std::string texture;  // the texture's name
  std::vector<FontBakeIcon> icons;
};

struct FontBakeImage {
  u32 width = 0, height = 0;
  std::vector<u8> rgba;  // rows top to bottom, 4 bytes a texel
};

// The icons of the font descriptor `name` in a descriptor file's XML text;
// false, with what is wrong, when it is missing, or with the line, when a row
// is bad.
bool FontBake_ParseIcons(const std::string& descriptors, const std::string& name, FontBakeIcons* out,
                         std::string* error);
// The same from the descriptor file at path; false, with the file (and the
// line), for one that cannot be read, is empty or is refused.
bool FontBake_LoadIcons(const std::string& path, const std::string& name, FontBakeIcons* out, std::string* error);
// Draws the icons with the labels' glyphs from `ttf`. On failure *fontFault
// says whether the fault is the font's (no face, a glyph it lacks or cannot
// give: the error follows the font's name) or the icons' (after the
// descriptor file's).
bool FontBake_DrawIcons(const FontBakeIcons& icons, const std::vector<u8>& ttf, FontBakeImage* out, std::string* error,
                        bool* fontFault = nullptr);
// The dataset holding the image as an RGBA8 texture record under textureId,
// then the other texture records (baked by texbake) under their identifiers:
// the disc's global textures, which the game registers when it loads them.
std::vector<u8> FontBake_Dataset(const FontBakeImage& image, u32 textureId, const std::vector<VapsRecord>& others = {});
// False, with why, when the file is larger than `limit` bytes, is not a face
// FreeType reads, or has no glyph for one of `chars`.
bool FontBake_CheckTextFont(const std::vector<u8>& ttf, u32 limit, const std::u32string& chars, std::string* error);

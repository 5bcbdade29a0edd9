/*
 * Turns the char rows of one font descriptor into a drawn RGBA image, and packs such an image into
 * a dataset. The XML walk yields a list of icons; the drawing takes that list with a TrueType
 * face, sizes the image from the furthest edges, then blends a disc and its label for each icon in
 * turn. The drawing relies on what the walk has checked: edges in order and from 0 to 1023 keep
 * the pixel loops inside the image. A separate check holds a text font against a size limit and a
 * list of characters, through the same FreeType wrapper.
 */
#include "tools/kit/FontBake.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "core/Crc32.h"
#include "data/Dataset.h"
#include "sdk/gx/GX.h"
#include "tools/kit/TexBake.h"
#include "tools/kit/ToolFiles.h"
#include "tools/kit/ToolNumbers.h"
#include "tools/kit/VapsBake.h"
#include "tools/kit/XmlSourceReader.h"

namespace {

// The height asked of FreeType for each label. It does not follow the icon's size, so a label too
// large for its rectangle is clipped rather than shrunk.
constexpr u32 kLabelPixels = 15;

// The lead byte gives the number of bytes that follow and keeps its low bits; each later byte adds
// six. For C3 A9, extra is 1, the lead gives 3, and 3 << 6 | 0x29 is U+00E9. A sequence cut off by
// the end of the text yields the bits read so far.
std::u32string FromUtf8(const std::string& text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const u8 c = u8(text[i]);
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t v = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + size_t(k) < text.size(); ++k) v = v << 6 | (u8(text[i + size_t(k)]) & 0x3F);
    out.push_back(v);
    i += size_t(extra) + 1;
  }
  return out;
}

enum : u32 { K_DESCRIPTORS = 1, K_FONT, K_CHAR, K_FONT_END };
// One table for each level of the walk: "char" and "/font" are keywords only while the rows of a
// font are read.
const XMLKeyword kFileKeywords[] = {{K_DESCRIPTORS, "descriptors"}, {K_FONT, "font"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kFontKeywords[] = {{K_CHAR, "char"}, {K_FONT_END, "/font"}, {XML_KEYWORD_END, nullptr}};

// The descriptor file walked as the descriptor manager walks it: comments
// are no rows, an element other than a descriptor is passed over whole (a
// "font" inside another descriptor is not one), and of the font descriptors
// with the name, the last is the one the game keeps. A row of the descriptor
// the game's reader would cut, or whose attributes it cannot read, is
// refused.
class Descriptors : public XmlSourceReader {
 public:
  explicit Descriptors(const std::string& text) : XmlSourceReader(text.data(), int(text.size()), kFileKeywords) {}

  // Names are compared by identifier, and an identifier of 0 matches nothing. The walk goes on
  // after a match, so a later font of the same name overwrites *out.
  bool Find(const std::string& name, FontBakeIcons* out, std::string* error) {
    const u32 id = Ostvale::Crc32(name.c_str()).GetValue();
    bool found = false;
    while (!xml_->atEnd && error_.empty()) {
      XML_GetRow(xml_.get(), kFileKeywords);
      // The enclosing "descriptors" row leaves its element open too, but must not reach the skip
      // below, which would pass over every descriptor inside it.
      if (xml_->declaration || xml_->keyword == K_DESCRIPTORS) continue;
      if (xml_->keyword == K_FONT) {
        char named[XML_VALUE_SIZE];
        XML_Tag1z(xml_.get(), "name", named, false);
        if (id != 0 && Ostvale::Crc32(named).GetValue() == id) {
          *out = Font(name);
          found = true;
          continue;
        }
      }
      // Only a row that leaves its element open has a section to skip. A matched font never comes
      // here, as Font has already read up to its closing row.
      if (xml_->opens > xml_->closes) XML_SkipSection(xml_.get());
    }
    Finish();
    if (error_.empty() && !found) error_ = "no font descriptor named \"" + name + "\"";
    if (error_.empty()) return true;
    *error = error_;
    return false;
  }

 private:
  // Expects the reader to stand on the font's opening row, and leaves it on the closing row, at
  // the end of the text or at the first error.
  FontBakeIcons Font(const std::string& name) {
    FontBakeIcons font;
    std::map<u32, u32> lines;  // each char id's line
    // Kept now because rowLine moves on with each row read, and the last check below speaks of the
    // descriptor itself.
    const u32 line = xml_->rowLine;
    std::string named;
    CheckRow();
    Value("name", &named);
    Value("texture", &font.texture);
    // A font closed in its own row has no rows of its own; reading on would take those of the next
    // descriptor.
    if (xml_->opens > xml_->closes) {
      while (!xml_->atEnd && error_.empty()) {
        XML_GetRow(xml_.get(), kFontKeywords);
        if (xml_->keyword == K_FONT_END) break;
        if (xml_->keyword == K_CHAR) {
          CheckRow();
          font.icons.push_back(Icon());
          // The texture holds one icon a code.
          const auto [first, fresh] = lines.emplace(font.icons.back().code, xml_->rowLine);
          // An icon that failed may still carry code 0, so duplicates are looked at only while
          // there is no error.
          if (error_.empty() && !fresh)
            Fail("char id " + std::to_string(first->first) + " is given on line " + std::to_string(first->second) +
                 " too");
        }
        if (xml_->opens > xml_->closes) XML_SkipSection(xml_.get());
      }
    }
    if (font.texture.empty() || font.icons.empty())
      Fail("font \"" + name + "\" names no texture or has no char rows", line);
    return font;
  }

  // Reads one char row. After a failure the icon returned is incomplete, and error_ is what tells
  // the caller so.
  FontBakeIcon Icon() {
    FontBakeIcon icon;
    std::string id, st, label, colour, why;
    Value("id", &id);
    Value("st", &st);
    Value("label", &label);
    Value("colour", &colour);
    if (!error_.empty()) return icon;
    if (!ToolNumber_U32(id, &icon.code, &why)) {
      Fail("char id " + why + ": a char row needs a numeric id");
      return icon;
    }
    std::istringstream words(st);
    std::vector<std::string> edge;
    for (std::string w; words >> w;) edge.push_back(w);
    // The order of the numbers in "st": both horizontal edges come before the vertical ones. "0 31
    // 0 15" is an icon 32 pixels wide and 16 high, since both edges are included.
    s32* edges[4] = {&icon.left, &icon.right, &icon.top, &icon.bottom};
    bool ok = edge.size() == 4;
    for (size_t k = 0; ok && k < 4; ++k) ok = ToolNumber_S32(edge[k], edges[k], &why, 0, 1023);
    if (!ok || icon.right < icon.left || icon.bottom < icon.top) {
      Fail("char " + std::to_string(icon.code) + ": st is " + ToolNumber_Quote(st) +
           ", not four pixel edges from 0 to 1023, left <= right, top <= bottom");
      return icon;
    }
    icon.label = FromUtf8(label);
    // A row without a colour keeps the icon's default of 0, which is black.
    if (!colour.empty() && !ToolNumber_U32(colour, &icon.colour, &why, 0, 0xFFFFFF))
      Fail("char " + std::to_string(icon.code) + ": colour " + why);
    return icon;
  }
};

std::string CodePoint(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", u32(c));
  return text;
}

// The smallest power of two not below v: 33 gives 64, 32 stays 32, and 0 gives 1. v must not
// exceed 0x80000000, past which p would wrap to 0 and the loop would not end.
u32 RoundUpPow2(u32 v) {
  u32 p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Source-over of a white or coloured coverage onto a straight-alpha texel.
void Blend(u8* px, u32 rgb, u32 coverage) {
  // Besides saving work, this keeps out from being 0 on a transparent texel, where the division
  // below would fail.
  if (coverage == 0) return;
  const f32 a = f32(coverage) / 255.0f, under = f32(px[3]) / 255.0f;
  // The colour is divided by the resulting alpha because texels are not premultiplied. White at
  // coverage 128 over opaque red gives (255, 128, 128, 255); over a transparent texel the colour
  // is kept whole and the alpha becomes 128.
  const f32 out = a + under * (1 - a);
  for (int k = 0; k < 3; ++k) {
    const f32 src = f32((rgb >> (16 - 8 * k)) & 0xFF);
    px[k] = u8(std::lround((src * a + f32(px[k]) * under * (1 - a)) / out));
  }
  px[3] = u8(std::lround(out * 255.0f));
}

// A disc filling the rectangle, its edge smoothed over one pixel.
void DrawDisc(FontBakeImage* img, const FontBakeIcon& icon) {
  // The + 1 is there because the edges are included: 0 to 31 is 32 pixels, with its centre at 16.
  const f32 cx = f32(icon.left + icon.right + 1) / 2, cy = f32(icon.top + icon.bottom + 1) / 2;
  // The shorter side decides. A 32-pixel side gives 15.5, so coverage is full up to 15 from the
  // centre, half at 15.5 and none from 16, where the rectangle ends.
  const f32 radius = f32(std::min(icon.right - icon.left, icon.bottom - icon.top) + 1) / 2 - 0.5f;
  for (s32 y = icon.top; y <= icon.bottom; ++y)
    for (s32 x = icon.left; x <= icon.right; ++x) {
      // Measured from the middle of the pixel, hence the 0.5.
      const f32 d = std::hypot(f32(x) + 0.5f - cx, f32(y) + 0.5f - cy);
      const f32 cover = std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
      Blend(&img->rgba[(u32(y) * img->width + u32(x)) * 4], icon.colour, u32(std::lround(cover * 255)));
    }
}

// The label centred on the rectangle, clipped to it.
bool DrawLabel(FT_Face face, FontBakeImage* img, const FontBakeIcon& icon, std::string* error) {
  // FreeType reuses its one glyph slot at each load, so the coverage is copied into bytes. Of
  // bitmap only the dimensions may be used later; its buffer pointer is stale by then.
  struct Placed {
    FT_Bitmap bitmap;
    s32 x, top;
    std::vector<u8> bytes;
  };
  std::vector<Placed> glyphs;
  // high and low are the ink's extent above the baseline, low being negative for a descender. They
  // start beyond any glyph of this size so that the first one sets both.
  s32 pen = 0, high = -1000, low = 1000;
  for (char32_t c : icon.label) {
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(c));
    // Index 0 is FreeType's answer for a character the face does not map.
    if (index == 0) {
      *error = "has no glyph " + CodePoint(c) + " for the label of char " + std::to_string(icon.code);
      return false;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      *error = "is damaged: its glyph " + CodePoint(c) + " for the label of char " + std::to_string(icon.code) +
               " cannot be read";
      return false;
    }
    const FT_GlyphSlot g = face->glyph;
    Placed p{g->bitmap, pen + g->bitmap_left, g->bitmap_top, {}};
    // A row takes |pitch| bytes, which may be more than its width, so the copy and the later
    // indexing both go by the pitch.
    p.bytes.assign(g->bitmap.buffer, g->bitmap.buffer + size_t(g->bitmap.rows) * size_t(std::abs(g->bitmap.pitch)));
    high = std::max(high, g->bitmap_top);
    low = std::min(low, g->bitmap_top - s32(g->bitmap.rows));
    // The advance is in 64ths of a pixel: 640 moves the pen by 10.
    pen += s32(g->advance.x >> 6);
    glyphs.push_back(std::move(p));
  }
  s32 inkLeft = 1000, inkRight = -1000;
  for (const Placed& p : glyphs) {
    inkLeft = std::min(inkLeft, p.x);
    inkRight = std::max(inkRight, p.x + s32(p.bitmap.width));
  }
  // Centres the ink, not the advance widths. In a rectangle from 0 to 31, ink from 1 to 11 gives
  // (32 - 10) / 2 - 1 = 10, so it lands on pixels 11 to 20.
  const s32 x0 = (icon.left + icon.right + 1 - (inkRight - inkLeft)) / 2 - inkLeft;
  // With top 0, bottom 31, high 11 and low -3 the baseline is (32 + 14) / 2 - 3 = 20: the ink
  // fills rows 9 to 22, with nine free on either side.
  const s32 baseline = (icon.top + icon.bottom + 1 + (high - low)) / 2 + low;
  for (const Placed& p : glyphs) {
    const s32 pitch = std::abs(p.bitmap.pitch);
    for (u32 row = 0; row < p.bitmap.rows; ++row)
      for (u32 col = 0; col < p.bitmap.width; ++col) {
        const s32 x = x0 + p.x + s32(col), y = baseline - p.top + s32(row);
        if (x < icon.left || x > icon.right || y < icon.top || y > icon.bottom) continue;
        Blend(&img->rgba[(u32(y) * img->width + u32(x)) * 4], 0xFFFFFF, p.bytes[size_t(row) * size_t(pitch) + col]);
      }
  }
  return true;
}

// Owns the FreeType library and the face opened in it. The face reads from the caller's bytes
// without copying them, so the ttf vector must outlive this object.
struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    // Closing the library releases its faces as well, and this also covers an Open that failed
    // after the library was started.
    if (lib) FT_Done_FreeType(lib);
  }
  bool Open(const std::vector<u8>& ttf) {
    return FT_Init_FreeType(&lib) == 0 && FT_New_Memory_Face(lib, ttf.data(), FT_Long(ttf.size()), 0, &face) == 0;
  }
};

}  // namespace

// *out is cleared first, but after a failure it may hold the rows read before the error.
bool FontBake_ParseIcons(const std::string& text, const std::string& name, FontBakeIcons* out, std::string* error) {
  *out = {};
  return Descriptors(text).Find(name, out, error);
}

bool FontBake_LoadIcons(const std::string& path, const std::string& name, FontBakeIcons* out, std::string* error) {
  return Tool_LoadSource(path, error,
                         [&](const std::string& text) { return FontBake_ParseIcons(text, name, out, error); });
}

bool FontBake_DrawIcons(const FontBakeIcons& icons, const std::vector<u8>& ttf, FontBakeImage* out, std::string* error,
                        bool* fontFault) {
  bool ignored = false;
  bool& fault = fontFault ? *fontFault : ignored;
  // Set ahead of each stage so that an early return already carries the right answer: the font is
  // at fault while the face is opened, the icons while the size is worked out, and the font again
  // if a label cannot be drawn.
  fault = true;
  Face face;
  if (!face.Open(ttf) || FT_Set_Pixel_Sizes(face.face, 0, kLabelPixels) != 0) {
    *error = "is not a face FreeType reads";
    return false;
  }
  fault = false;
  u32 w = 1, h = 1;
  for (const FontBakeIcon& i : icons.icons) {
    // The drawing functions do not check the image's bounds; taking its size from the same edges
    // they loop over is what keeps them inside.
    w = std::max(w, u32(i.right) + 1);
    h = std::max(h, u32(i.bottom) + 1);
  }
  out->width = RoundUpPow2(w);
  out->height = RoundUpPow2(h);
  if (out->width > 1024 || out->height > 1024) {
    *error = "the icons need a texture over 1024 texels on a side";
    return false;
  }
  // Starts fully transparent. Icons are then blended in list order, so where rectangles overlap
  // the later one lies on top.
  out->rgba.assign(size_t(out->width) * out->height * 4, 0);
  for (const FontBakeIcon& i : icons.icons) {
    DrawDisc(out, i);
    if (!DrawLabel(face.face, out, i, error)) return fault = true, false;
  }
  return true;
}

// Builds two levels: the texture records form an array, and that array is the single record of the
// outer one. image.rgba must hold width * height * 4 bytes.
std::vector<u8> FontBake_Dataset(const FontBakeImage& image, u32 textureId, const std::vector<VapsRecord>& others) {
  std::vector<VapsRecord> records = {
      {textureId, TexBake_Record(GX_TF_RGBA8, image.rgba.data(), image.width, image.height)}};
  records.insert(records.end(), others.begin(), others.end());
  const std::vector<u8> textures = Vaps_ArrayImage(DSKIND_TEXTURE, 5, records);
  return Vaps_ArrayImage(0, 5, {{DSKIND_TEXTURE, textures}});
}

// The size is checked before the face is opened, and the first character without a glyph ends the
// check.
bool FontBake_CheckTextFont(const std::vector<u8>& ttf, u32 limit, const std::u32string& chars, std::string* error) {
  if (ttf.size() > limit) {
    *error = "the font is " + std::to_string(ttf.size()) + " bytes, more than the " + std::to_string(limit) +
             "-byte font buffer";
    return false;
  }
  Face face;
  if (!face.Open(ttf)) {
    *error = "the font is not a face FreeType reads";
    return false;
  }
  for (char32_t c : chars) {
    if (FT_Get_Char_Index(face.face, FT_ULong(c)) == 0) {
      *error = "the font has no glyph for " + CodePoint(c);
      return false;
    }
  }
  return true;
}

#include "render/MFFontDesc.h"

#include <cstring>

#include "core/Crc32.h"
#include "data/DB.h"
#include "data/TexRom.h"
#include "entity/DescMgr.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSEscaped.h"

namespace {

enum : u32 { kCharKeyword = 1, kEndKeyword = 2 };

// Whole pixels; a coordinate outside any texture is held at the edge of the
// range so that the conversion stays defined.
s64 WholePixels(f32 pixel) {
  if (!(pixel > -65536.0f)) return -65536;
  if (pixel > 65536.0f) return 65536;
  return s64(pixel);
}

// Pixel edges in whole 1/1024 steps of the texture's side.
f32 ToST(s64 pixel, u32 extent) { return f32(pixel * 1024 / s64(extent)) / 1024.0f; }

}  // namespace

// The record's id is the Crc32 of its name; "char" rows fill the glyph table
// in order with (code, left, top, right, bottom) in pixels until "/font".
// The attributes each row of a font reads; a glyph's label and colour are
// for the tools that draw its texture.
const char* const kFontAttributes[] = {"name", "texture"};
const char* const kGlyphAttributes[] = {"id", "st", "label", "colour"};

int MFFontDesc_ParseXML(XML* xml, void* record) {
  MFFontDesc* font = static_cast<MFFontDesc*>(record);
  std::memset(static_cast<void*>(font), 0, sizeof *font);
  XML_Tag1z(xml, "name", font->name, sizeof font->name, false);
  DescMgr::SayUnknownAttributes(xml, kFontAttributes, 2, font->name);
  char texture[XML_VALUE_SIZE];
  texture[0] = 0;
  XML_Tag1z(xml, "texture", texture, sizeof texture, true);
  font->textureId = Ostvale::Crc32(texture).GetValue();
  const XMLKeyword keywords[] = {{kCharKeyword, "char"}, {kEndKeyword, "/font"}, {XML_KEYWORD_END, nullptr}};
  u32 count = 0;
  bool open = xml->opens > xml->closes;
  while (open && !xml->atEnd) {
    XML_GetRow(xml, keywords);
    if (xml->keyword == kEndKeyword) break;
    if (xml->keyword != kCharKeyword) DescMgr::SayUnknownElement(xml, "font", font->name);
    if (xml->keyword == kCharKeyword) {
      DescMgr::SayUnknownAttributes(xml, kGlyphAttributes, 4, font->name);
      if (count == MFFONT_GLYPHS) {
        OSReport("MFFontDesc_ParseXML: %s: more than %u glyphs; row skipped (line %u)\n", font->name, MFFONT_GLYPHS,
                 xml->line + 1);
      } else {
        f32 code = 0, left = 0, right = 0, top = 0, bottom = 0;
        XML_Tag1f(xml, "id", &code);
        XML_Tag4f(xml, "st", &left, &right, &top, &bottom);
        MyBitmapST& g = font->glyphs[count++];
        g.code = code > 0 && code < 4294967040.0f ? u32(code) : 0u;
        g.s0 = left;
        g.t0 = top;
        g.s1 = right;
        g.t1 = bottom;
      }
    }
    if (xml->opens > xml->closes) XML_SkipSection(xml);
  }
  return int(Ostvale::Crc32(font->name).GetValue());
}

// The texture word marks a record as fixed up: from a file it is no address.
void MFFontDesc_FlipEndian(void* record) { static_cast<MFFontDesc*>(record)->texture = nullptr; }

// Turns pixel rectangles into texture coordinates that take in the right and
// bottom pixels. The texture pointer marks a record as fixed: a second call
// leaves it alone, and a record whose texture is not loaded yet is tried
// again at the next call.
void MFFontDesc_Fixup(void* record, const char* textures) {
  MFFontDesc* font = static_cast<MFFontDesc*>(record);
  if (font->texture) return;
  MFFontDesc_FixupWith(font, DB_GetTex(font->textureId), textures);
}

void MFFontDesc_FixupWith(MFFontDesc* font, TexRom* texture, const char* textures) {
  if (font->texture) return;
  if (!texture) {
    char name[4 * sizeof font->name];
    OSReport("MFFontDesc_Fixup: %s: texture 0x%08X%s%s%s not loaded\n", OS_EscapedInto(font->name, name, sizeof name),
             font->textureId.get(), textures ? " of \"" : "", textures ? textures : "", textures ? "\"" : "");
    return;
  }
  const u32 w = texture->width, h = texture->height;
  if (w == 0 || h == 0) {
    OSReport("MFFontDesc_Fixup: %s: texture 0x%08X has no size\n", font->name, font->textureId.get());
    return;
  }
  for (MyBitmapST& g : font->glyphs) {
    const f32 left = g.s0, top = g.t0, right = g.s1, bottom = g.t1;
    g.s0 = ToST(WholePixels(left), w);
    g.t0 = ToST(WholePixels(top), h);
    g.s1 = ToST(WholePixels(right) + 1, w);
    g.t1 = ToST(WholePixels(bottom) + 1, h);
  }
  font->texture = texture;
}

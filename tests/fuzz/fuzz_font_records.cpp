// "font" records from disc in XML form: each is read, fixed up over a
// texture whose size the input's first two bytes choose, and built into a
// bitmap font page whose every glyph is looked up.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Mem.h"
#include "core/XML.h"
#include "data/TexRom.h"
#include "render/Fontset.h"
#include "render/MFFontDesc.h"

namespace {

volatile f32 gSink;

bool Ready() {
  static bool up = (Mem_Init(), true);
  return up;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16) || !Ready()) return 0;
  auto* font = static_cast<MFFontDesc*>(_Mem_Alloc(sizeof(MFFontDesc)));
  auto* tex = static_cast<TexRom*>(_Mem_AllocAlign(sizeof(TexRom), 5));
  if (!font || !tex) std::abort();
  std::memset(static_cast<void*>(tex), 0, sizeof *tex);
  tex->width = u16(data[0] * 8);
  tex->height = u16(data[1] * 8);
  std::vector<char> text(data + 2, data + size);
  XML xml;
  if (XML_Init(&xml, 1.0f, text.data(), int(text.size())) == 1) {
    XML_GetRow(&xml, nullptr);
    MFFontDesc_ParseXML(&xml, font);
    MFFontDesc_FixupWith(font, tex);
    if (Fontset* fs = Fontset_New2(font->name, tex, 1, font->glyphs)) {
      for (const MyBitmapST& g : font->glyphs) {
        gSink = gSink + FontPage_CharST(fs->page, g.code)[11] + Fontset_CharW(fs, g.code);
      }
      Fontset_Delete(fs);
    }
  }
  Mem_Free(tex);
  Mem_Free(font);
  return 0;
}

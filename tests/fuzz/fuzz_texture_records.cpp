// Texture records from disc, in a block of their exact size: one that the
// registration check accepts has every byte its header describes, and every
// byte the GL layer reads for it, inside the record; the palette copy that
// trusts registered textures stays inside too.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/TexRom.h"
#include "render/GLUtil.h"
#include "sdk/gx/GX.h"

namespace {

volatile u8 gSink;

void Touch(const u8* p, u64 n) {
  for (u64 i = 0; i < n; ++i) gSink = gSink + p[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> record(data, data + size);
  auto* tex = reinterpret_cast<TexRom*>(record.data());
  if (size < TEXROM_HEADER_SIZE) {
    if (GL_TexRomFits(tex, u32(size))) std::abort();
    return 0;
  }
  if (!GL_TexRomFits(tex, u32(size))) return 0;
  Touch(TexRom_MipMapImage(tex, 0), TexRom_MipMapSizeofLevel(tex, 0));
  if ((u32(tex->format) >> 28) == TEXROM_LAYOUT_PALETTIZED) {
    Touch(record.data() + TexRom_PaletteOffset(tex), TEXROM_PALETTE_BYTES);
    std::vector<u8> copy(record);
    TexRom_Palettized_CopyPalette(reinterpret_cast<TexRom*>(copy.data()), tex, 0, TEXROM_PALETTE_HALF);
  }
  if (tex->flags & TEXROM_FLAG_NOT_GL) return 0;
  const u32 format = GL_TexRomIsCompressed(tex->format) ? u32(GX_TF_CMPR) : GL_TexRomFormat(tex->format);
  const u8* texels = record.data() + TEXROM_HEADER_SIZE;
  if (format == GX_TF_C8) {
    Touch(texels, u64(tex->width) * tex->height + TEXROM_PALETTE_BYTES);
  } else {
    Touch(texels, GXGetTexBufferSize(tex->width, tex->height, format, GX_FALSE, 0));
  }
  return 0;
}

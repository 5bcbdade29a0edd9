#include "tools/kit/TexBake.h"

#include "data/TexRom.h"
#include "render/GLUtil.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "tools/kit/ImageBuilder.h"

namespace {

struct Format {
  const char* name;
  u32 gx;
  u32 word;
};

// Top nibble: the layout class the GL layer reads the texels by; then the bits
// per texel, the channel count and each channel's bits. The 5-5-5-1 packing
// of the RGB5A3 word is what makes the layer keep its texels in that layout.
constexpr Format kFormats[] = {
    {"i8", GX_TF_I8, 0x10818000},
    {"ia8", GX_TF_IA8, 0x21028800},
    {"rgb5a3", GX_TF_RGB5A3, 0x51045551},
    {"rgba8", GX_TF_RGBA8, 0x52048888},
};

}  // namespace

bool TexBake_Format(const std::string& name, u32* gxFormat) {
  for (const Format& f : kFormats)
    if (name == f.name) {
      *gxFormat = f.gx;
      return true;
    }
  return false;
}

u32 TexBake_FormatWord(u32 gxFormat) {
  for (const Format& f : kFormats)
    if (f.gx == gxFormat) return f.word;
  return 0;
}

std::vector<u8> TexBake_Record(u32 gxFormat, const u8* rgba, u32 width, u32 height) {
  ImageBuilder b;
  b.U32(TexBake_FormatWord(gxFormat)).U16(TEXROM_FLAG_FILTER).U16(u16(width)).U16(u16(height));
  b.Zeros(TEXROM_HEADER_SIZE - b.Pos());
  std::vector<u8> record = b.Vector();
  record.resize(TEXROM_HEADER_SIZE + GXTex_LevelBytes(gxFormat, width, height));
  GXTex_Encode(gxFormat, rgba, width, height, record.data() + TEXROM_HEADER_SIZE);
  return record;
}

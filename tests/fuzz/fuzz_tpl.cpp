// Texture palette files from outside: binding reads nothing past the file's
// length, and every image a bound file hands out decodes, with its palette,
// from inside the file.
#include <cstdint>
#include <vector>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "sdk/tpl/TPL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  // Exactly the bytes a load would hand over, so that any overread is seen.
  const std::vector<u8> file(data, data + size);
  TPLPalette pal;
  if (!TPLBind(&pal, file.data(), u32(file.size()))) return 0;
  for (u32 id = 0; id < pal.numDescriptors; ++id) {
    TPLDescriptor d;
    if (!TPLGet(&pal, id, &d)) __builtin_trap();
    const TPLHeader& t = d.textureHeader;
    if (t.data < file.data() || t.data + t.dataSize > file.data() + file.size()) __builtin_trap();
    GXTexPalette palette{d.CLUTHeader.data, d.CLUTHeader.format, d.CLUTHeader.numEntries};
    std::vector<u8> rgba(size_t{t.width} * t.height * 4);
    GXTex_Decode(t.format, t.data, t.width, t.height, d.hasCLUT ? &palette : nullptr, rgba.data());
  }
  return 0;
}

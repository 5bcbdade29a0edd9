// Display lists as mesh files carry them: any bytes under any descriptor are
// drawn or refused without reading outside the list or the arrays.
#include <cstdint>
#include <vector>

#include "sdk/gx/GX.h"

namespace {

// Arrays big enough for any 16-bit index, filled with every kind of float.
struct Arrays {
  std::vector<uint8_t> pos = std::vector<uint8_t>(65536 * 12);
  std::vector<uint8_t> clr = std::vector<uint8_t>(65536 * 4);
  Arrays() {
    uint32_t x = 12345;
    for (auto* v : {&pos, &clr}) {
      for (uint8_t& b : *v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Arrays arrays;
  static std::vector<uint8_t> fifo(64 * 1024);
  if (size < 1) return 0;
  uint8_t mode = data[0];
  GXInit(fifo.data(), static_cast<u32>(fifo.size()));
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, (mode & 1) ? GX_INDEX8 : GX_INDEX16);
  GXSetVtxDesc(GX_VA_CLR0, (mode & 2) ? GX_INDEX8 : GX_INDEX16);
  if (mode & 4) GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
  if (mode & 8) GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);  // refused in a list
  GXSetCullMode(static_cast<GXCullMode>((mode >> 4) & 3));
  GXSetClipMode((mode & 64) ? GX_CLIP_DISABLE : GX_CLIP_ENABLE);
  for (u32 f = 0; f < GX_MAX_VTXFMT; ++f) {
    GXVtxFmt fmt = static_cast<GXVtxFmt>(f);
    GXSetVtxAttrFmt(fmt, GX_VA_POS, GX_POS_XYZ, f % 2 ? GX_S16 : GX_F32, static_cast<u8>(f));
    GXSetVtxAttrFmt(fmt, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(fmt, GX_VA_NRM, GX_NRM_XYZ, GX_S16, 0);
  }
  GXSetArray(GX_VA_POS, arrays.pos.data(), 12);
  GXSetArray(GX_VA_NRM, arrays.pos.data(), 12);
  GXSetArray(GX_VA_CLR0, arrays.clr.data(), 4);
  std::vector<uint8_t> list(data + 1, data + size);  // exactly the bytes given
  GXCallDisplayList(list.data(), static_cast<u32>(list.size()));
  return 0;
}

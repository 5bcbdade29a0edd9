// Texel data as texture files carry it: any bytes of any sampled format and
// size decode without reading past the level, and lossless formats encode
// back to the same texels.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const u32 kFormats[] = {GX_TF_I4,     GX_TF_I8,    GX_TF_IA8, GX_TF_RGB565,
                                 GX_TF_RGB5A3, GX_TF_RGBA8, GX_TF_C8,  GX_TF_CMPR};
  if (size < 4) return 0;
  const u32 format = kFormats[data[0] % 8];
  const u32 w = 1 + data[1] % 64, h = 1 + data[2] % 64;
  const u32 entries = data[3];  // palette entries, 0 to 255
  data += 4, size -= 4;
  const u32 bytes = GXTex_LevelBytes(format, w, h);
  const size_t palBytes = size_t{entries} * 2;
  if (size < bytes + palBytes) return 0;
  // Exactly the bytes a loader would hand over, so that any overread is seen.
  std::vector<u8> image(data, data + bytes);
  std::vector<u8> pal(data + bytes, data + bytes + palBytes);
  GXTexPalette palette{pal.empty() ? nullptr : pal.data(), static_cast<u32>(entries % 3), entries};
  std::vector<u8> rgba(size_t{w} * h * 4);
  GXTex_Decode(format, image.data(), w, h, &palette, rgba.data());

  if (format == GX_TF_RGB5A3 || format == GX_TF_C8) return 0;
  std::vector<u8> again(bytes), back(rgba.size());
  if (!GXTex_Encode(format, rgba.data(), w, h, again.data())) __builtin_trap();
  GXTex_Decode(format, again.data(), w, h, nullptr, back.data());
  // RGBA8, RGB565 and I4 hold every texel they decode to exactly.
  if ((format == GX_TF_RGBA8 || format == GX_TF_RGB565 || format == GX_TF_I4) && back != rgba) __builtin_trap();
  return 0;
}

/*
 * Builds the file in one growing byte vector. The image table is reserved first; each image's
 * blocks are then appended, and their offsets from the file's start are written back into the
 * table and headers.
 */
#include "tools/kit/TplBake.h"

#include "sdk/BigEndianScalar.h"
#include "sdk/gx/GXTexFormat.h"

namespace {

// Overwrites bytes that must already exist. Callers pass offsets, not pointers, because a resize
// may move the buffer.
void Put32(std::vector<u8>& out, size_t at, u32 v) { BE_Write<u32>(out.data() + at, v); }

// Pads with zeros: 68 becomes 96, 96 stays.
void Align32(std::vector<u8>& out) { out.resize((out.size() + 31) & ~size_t{31}); }

}  // namespace

std::vector<u8> TplBake_Write(const std::vector<TplBakeImage>& images) {
  std::vector<u8> out(12 + 8 * images.size());
  Put32(out, 0, 0x0020AF30u);
  Put32(out, 4, u32(images.size()));
  Put32(out, 8, 12);
  for (size_t i = 0; i < images.size(); ++i) {
    const TplBakeImage& img = images[i];
    Align32(out);
    const size_t header = out.size();
    out.resize(header + 36);
    Put32(out, 12 + 8 * i, u32(header));
    BE_Write<u16>(out.data() + header, img.height);
    BE_Write<u16>(out.data() + header + 2, img.width);
    Put32(out, header + 4, img.format);
    Put32(out, header + 20, 1);  // linear filters
    Put32(out, header + 24, 1);
    out[header + 34] = img.maxLOD;
    // Without a palette its table offset stays 0 from the resize.
    if (!img.clut.empty()) {
      Align32(out);
      const size_t clut = out.size();
      out.resize(clut + 12);
      Put32(out, 12 + 8 * i + 4, u32(clut));
      BE_Write<u16>(out.data() + clut, u16(img.clut.size()));
      Put32(out, clut + 4, img.clutFormat);
      Align32(out);
      Put32(out, clut + 8, u32(out.size()));
      for (u16 entry : img.clut) {
        out.resize(out.size() + 2);
        BE_Write<u16>(out.data() + out.size() - 2, entry);
      }
    }
    // For a single image without a palette, the table ends at 20, the header spans 32 to 68 and
    // the texels start at 96.
    Align32(out);
    Put32(out, header + 8, u32(out.size()));
    out.insert(out.end(), img.texels.begin(), img.texels.end());
  }
  Align32(out);
  return out;
}

TplBakeImage TplBake_FromRgba(u32 format, const u8* rgba, u16 width, u16 height) {
  TplBakeImage img;
  img.width = width;
  img.height = height;
  img.format = format;
  img.texels.resize(GXTex_LevelBytes(format, width, height));
  GXTex_Encode(format, rgba, width, height, img.texels.data());
  return img;
}

/*
 * Bakes a two-image texture palette file in memory, then checks what the TPL calls read from it
 * and which damaged copies they refuse. One test binds the good file and follows each image from
 * its descriptor to its texels and palette. The other makes one edit per case to a fresh copy and
 * expects binding to fail with a message. The small offset helpers find the records to edit, so
 * they must agree with the layout that TplBake_Write produces.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sdk/BigEndianScalar.h"
#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "sdk/tpl/TPL.h"
#include "tests/fixtures/OutputCapture.h"
#include "tools/kit/TplBake.h"

namespace {

// The factor 37 is odd, so 256 bytes in a row never repeat a value. An 8 by 8 image is exactly 256
// bytes, and a moved or swapped texel therefore shows up in the comparison.
std::vector<u8> Rgba(u32 w, u32 h) {
  std::vector<u8> rgba(size_t{w} * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = u8(i * 37 + 11);
  return rgba;
}

// Two images: a direct-colour one with two levels and a colour-index one with
// its palette.
std::vector<u8> TwoImageFile() {
  std::vector<u8> rgba = Rgba(8, 8);
  TplBakeImage direct = TplBake_FromRgba(GX_TF_RGBA8, rgba.data(), 8, 8);
  direct.maxLOD = 1;
  // A maxLOD of 1 means levels 0 and 1, hence the count of 2 here. Growing the vector keeps the
  // baked level 0 and fills only the added bytes with 0x5A.
  direct.texels.resize(GXGetTexBufferSize(8, 8, GX_TF_RGBA8, GX_TRUE, 2), 0x5A);
  TplBakeImage indexed = TplBake_FromRgba(GX_TF_C8, rgba.data(), 8, 4);
  indexed.clutFormat = GX_TL_RGB5A3;
  // Three different entries let the test check the count and, by the 0xFFFF in the middle, that
  // the palette data starts at the right byte.
  indexed.clut = {0x8000, 0xFFFF, 0x1234};
  return TplBake_Write({direct, indexed});
}

// Offsets of the built file's records.
u32 Word(const std::vector<u8>& f, u32 at) { return BE_Read<u32>(f.data() + at); }
// The image table is taken to start at byte 12 with 8 bytes an image: the texture header's offset,
// then the palette header's. Image 1 has them at 20 and 24.
u32 TexHeader(const std::vector<u8>& f, u32 id) { return Word(f, 12 + 8 * id); }
u32 ClutHeader(const std::vector<u8>& f, u32 id) { return Word(f, 12 + 8 * id + 4); }
void SetWord(std::vector<u8>& f, u32 at, u32 v) { BE_Write<u32>(f.data() + at, v); }

TEST(TPL, BindsInPlaceAndHandsOutEachImageWithItsPalette) {
  const std::vector<u8> file = TwoImageFile();
  const std::vector<u8> before = file;
  TPLPalette pal;
  for (int bind = 0; bind < 2; ++bind) {  // binding never writes the file, so it binds again
    ASSERT_TRUE(TPLBind(&pal, file.data(), u32(file.size())));
    EXPECT_EQ(file, before);
  }
  ASSERT_EQ(pal.numDescriptors, 2u);

  TPLDescriptor d;
  ASSERT_TRUE(TPLGet(&pal, 0, &d));
  EXPECT_EQ(d.textureHeader.width, 8);
  EXPECT_EQ(d.textureHeader.height, 8);
  EXPECT_EQ(d.textureHeader.format, u32{GX_TF_RGBA8});
  EXPECT_EQ(d.textureHeader.maxLOD, 1);
  EXPECT_EQ(d.textureHeader.dataSize, GXGetTexBufferSize(8, 8, GX_TF_RGBA8, GX_TRUE, 2));
  // The descriptor points into the file's own bytes, so the file must outlive the palette and its
  // descriptors.
  EXPECT_EQ(d.textureHeader.data, file.data() + Word(file, TexHeader(file, 0) + 8));
  EXPECT_FALSE(d.hasCLUT);
  std::vector<u8> decoded(8 * 8 * 4);
  // Decodes level 0 only, so the 0x5A filler of the second level plays no part. A direct-colour
  // format needs no palette, hence the null.
  GXTex_Decode(GX_TF_RGBA8, d.textureHeader.data, 8, 8, nullptr, decoded.data());
  EXPECT_EQ(decoded, Rgba(8, 8));

  ASSERT_TRUE(TPLGet(&pal, 1, &d));
  EXPECT_EQ(d.textureHeader.format, u32{GX_TF_C8});
  ASSERT_TRUE(d.hasCLUT);
  EXPECT_EQ(d.CLUTHeader.numEntries, 3);
  EXPECT_EQ(d.CLUTHeader.format, u32{GX_TL_RGB5A3});
  // Entry 1 starts 2 bytes in. The entries stay big-endian in the file and are swapped on reading.
  EXPECT_EQ(BE_Read<u16>(d.CLUTHeader.data + 2), 0xFFFF);

  OutputCapture out;
  EXPECT_FALSE(TPLGet(&pal, 2, &d));
  EXPECT_EQ(out.Take(), "TPL: image 2 is not in a file of 2 images\n");
}

TEST(TPL, RefusesAFileWhoseRecordsReachPastItsEnd) {
  using Edit = std::function<void(std::vector<u8>&)>;
  struct Case {
    const char* name;
    Edit edit;
    // The exact start of the message, or null where any message beginning with "TPL: " will do.
    const char* message;
  };
  // Several values are picked to defeat 32-bit sums: 0x20000000 table entries of 8 bytes come to
  // 0x100000000, which wraps to 0, and a texel offset of 0xFFFFFFF0 wraps once 16 bytes are added.
  // A bounds check that multiplies or adds before comparing would let them through.
  const Case cases[] = {
      {"no header", [](auto& f) { f.resize(8); }, "TPL: a file of 8 bytes has no header\n"},
      {"other version", [](auto& f) { SetWord(f, 0, 0x0020AF31); },
       "TPL: version 0x0020AF31 is not a texture palette file\n"},
      {"image table past the end", [](auto& f) { SetWord(f, 4, 0x20000000); }, nullptr},
      {"image header past the end", [](auto& f) { SetWord(f, 12, u32(f.size()) - 8); }, nullptr},
      {"no image header", [](auto& f) { SetWord(f, 12, 0); }, nullptr},
      {"texels past the end", [](auto& f) { SetWord(f, TexHeader(f, 0) + 8, u32(f.size()) - 16); }, nullptr},
      {"texel offset that wraps", [](auto& f) { SetWord(f, TexHeader(f, 0) + 8, 0xFFFFFFF0u); }, nullptr},
      {"file cut inside the last texels", [](auto& f) { f.resize(f.size() - 1); }, nullptr},
      {"more levels than the texels hold", [](auto& f) { f[TexHeader(f, 1) + 34] = 1; }, nullptr},
      {"too many levels", [](auto& f) { f[TexHeader(f, 0) + 34] = 11; }, nullptr},
      {"zero width", [](auto& f) { BE_Write<u16>(f.data() + TexHeader(f, 0) + 2, 0); }, nullptr},
      {"wider than the processor draws", [](auto& f) { BE_Write<u16>(f.data() + TexHeader(f, 0) + 2, 1025); }, nullptr},
      {"format with no codec", [](auto& f) { SetWord(f, TexHeader(f, 0) + 4, 0x7); },
       "TPL: image 0 format 7 is not read\n"},
      {"colour index without a palette", [](auto& f) { SetWord(f, 12 + 8 + 4, 0); },
       "TPL: colour-index image 1 has no palette\n"},
      {"palette header past the end", [](auto& f) { SetWord(f, 12 + 8 + 4, u32(f.size()) - 4); }, nullptr},
      {"palette entries past the end", [](auto& f) { BE_Write<u16>(f.data() + ClutHeader(f, 1), 0xFFFF); }, nullptr},
      {"palette of an unknown format", [](auto& f) { SetWord(f, ClutHeader(f, 1) + 4, 3); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> file = TwoImageFile();
    c.edit(file);
    // Starts with a non-empty palette, so the checks below prove that a failed bind clears it and
    // does not merely leave it alone.
    TPLPalette pal{file.data(), 1, 1};
    OutputCapture out;
    EXPECT_FALSE(TPLBind(&pal, file.data(), u32(file.size())));
    EXPECT_EQ(pal.file, nullptr);
    EXPECT_EQ(pal.numDescriptors, 0u);
    TPLDescriptor d;
    EXPECT_FALSE(TPLGet(&pal, 0, &d));
    const std::string said = out.Take();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Text from the failed TPLGet may follow in the same capture.
    EXPECT_EQ(said.rfind(c.message ? c.message : "TPL: ", 0), 0u) << said;
    // A file bound by name is named in the same message.
    OutputCapture again;
    EXPECT_FALSE(TPL_BindNamed(&pal, file.data(), u32(file.size()), "icons/a.tpl"));
    const std::string named = again.Take();
    EXPECT_EQ(named.rfind("TPL: \"icons/a.tpl\": ", 0), 0u) << named;
    // The named prefix is 20 characters long and "TPL: " is 5. With the newline at position p, p -
    // 4 characters from 5 on take in the newline: for the 8-byte file p is 36, giving 32
    // characters.
    EXPECT_EQ(named.substr(20), said.substr(5, said.find('\n') - 4));
  }
}

}  // namespace

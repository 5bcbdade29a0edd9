// Baked files of the sample disc that the tools make again from their sources
// here: each must be what its tool makes of its source today.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/gx/GX.h"
#include "sdk/gx/GXTexFormat.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/ImageBuilder.h"
#include "tools/kit/ToolFiles.h"

namespace sample_disc_bakes_test {

namespace {

std::string SourcePath(const char* relative) { return (SourceTree() / relative).string(); }

TEST(SampleDiscBakes, TheHomeIconIsItsPictureBaked) {
  TempDisc dir;
  const ToolResult r =
      RunTool("tplbake", {"rgb5a3", SourcePath("disc/global/hbm/homeBtnIcon.png"), dir.Path() + "/icon.tpl"});
  ASSERT_EQ(r.code, 0) << r.text;
  const std::string disc = ReadFileBytes(SourcePath("disc/global/hbm/homeBtnIcon.tpl"));
  ASSERT_EQ(disc, ReadFileBytes(dir.Path() + "/icon.tpl")) << "bake disc/global/hbm/homeBtnIcon.tpl again";

  // Its one image holds the picture, within a step of its format.
  std::vector<u8> png;
  u32 w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(Tool_ReadPng(SourcePath("disc/global/hbm/homeBtnIcon.png"), 1024, &png, &w, &h, &error)) << error;
  const u8* bytes = reinterpret_cast<const u8*>(disc.data());
  const u32 header = ImageBuilder_ReadU32(bytes + ImageBuilder_ReadU32(bytes + 8));
  ASSERT_EQ(ImageBuilder_ReadU32(bytes + header + 4), u32(GX_TF_RGB5A3));
  std::vector<u8> decoded(size_t(w) * h * 4);
  GXTex_Decode(GX_TF_RGB5A3, bytes + ImageBuilder_ReadU32(bytes + header + 8), w, h, nullptr, decoded.data());
  for (size_t i = 0; i < decoded.size(); ++i) ASSERT_LE(std::abs(decoded[i] - png[i]), 36) << "byte " << i;
}

// The strap warning's texture and the texture stream file that holds it.
TEST(SampleDiscBakes, TheStrapTexturesAreTheirPictureBaked) {
  TempDisc dir;
  ToolResult r = RunTool("texbake", {"ia8", SourcePath("disc/global/strap/strap_en.png"), dir.Path() + "/strap.tex"});
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(ReadFileBytes(SourcePath("disc/global/strap/strap_en.tex")), ReadFileBytes(dir.Path() + "/strap.tex"))
      << "bake disc/global/strap/strap_en.tex again";
  r = RunTool("streambake", {"--type", "texture", SourcePath("disc/global/gtex_s.stream"), dir.Path() + "/gtex_s.wii"});
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(ReadFileBytes(SourcePath("disc/global/gtex_s.wii")), ReadFileBytes(dir.Path() + "/gtex_s.wii"))
      << "bake disc/global/gtex_s.wii again";
}

// guard: the range's AI map record.
TEST(SampleDiscBakes, TheRangesAiMapIsItsSourceBaked) {
  TempDisc dir;
  const ToolResult r = RunTool(
      "aimapbake", {"--cell", "0x10000", SourcePath("disc/cities/range/range_ai.xml"), dir.Path() + "/range_ai.cell"});
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(ReadFileBytes(SourcePath("disc/cities/range/range_ai.cell")), ReadFileBytes(dir.Path() + "/range_ai.cell"))
      << "bake disc/cities/range/range_ai.cell again";
}

}  // namespace

}  // namespace sample_disc_bakes_test

// Baked files of the sample disc that the tools make again from their sources
// here: each must be what its tool makes of its source today.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// The range city: its meshes, textures and grid, and the stream files that
// pack them.
TEST(SampleDiscBakes, TheRangeCityIsItsSourcesBaked) {
  TempDisc dir;
  const std::string out = dir.Path() + "/", range = "disc/cities/range/";
  std::vector<std::pair<std::string, std::string>> baked;  // {disc file, what the tool wrote}
  for (const std::string mesh : {"floor", "wall", "launcher", "shot", "target_a", "target_b"}) {
    const ToolResult r =
        RunTool("meshbake", {SourcePath((range + mesh + ".obj").c_str()), SourcePath((range + "range.mtl").c_str()),
                             "range_" + mesh + "_geo", out + mesh + ".geometry", out + mesh + ".mesh"});
    ASSERT_EQ(r.code, 0) << r.text;
    baked.push_back({range + mesh + ".geometry", out + mesh + ".geometry"});
    baked.push_back({range + mesh + ".mesh", out + mesh + ".mesh"});
  }
  for (const std::string texture : {"floor", "wall", "launcher", "shot", "target_a", "target_b", "hero_skin"}) {
    const ToolResult r =
        RunTool("texbake", {"rgb5a3", SourcePath((range + texture + ".png").c_str()), out + texture + ".tex"});
    ASSERT_EQ(r.code, 0) << r.text;
    baked.push_back({range + texture + ".tex", out + texture + ".tex"});
  }
  ToolResult r = RunTool("citybake", {SourcePath((range + "range.city").c_str()), out + "range.wii"});
  ASSERT_EQ(r.code, 0) << r.text;
  baked.push_back({range + "range.wii", out + "range.wii"});
  r = RunTool("streambake", {SourcePath((range + "range.stream").c_str()), out + "range"});
  ASSERT_EQ(r.code, 0) << r.text;
  for (const char* suffix : {"_r", "_m", "_d", "_t", "_c", "_a", "_i", "_s"})
    baked.push_back({range + "range" + suffix + ".wii", out + "range" + suffix + ".wii"});
  for (const auto& [disc, made] : baked) {
    const std::string bytes = ReadFileBytes(SourcePath(disc.c_str()));
    EXPECT_FALSE(bytes.empty()) << disc;
    EXPECT_EQ(bytes, ReadFileBytes(made)) << "bake " << disc << " again (scripts/bake-disc)";
  }
}

}  // namespace

}  // namespace sample_disc_bakes_test

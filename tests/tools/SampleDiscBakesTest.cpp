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
#include "tools/kit/CityBake.h"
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

// The screen layer's pictures, the save's banner and icon, the event bank and
// the boot movies: each file on the disc is what its command makes today.
TEST(SampleDiscBakes, TheOverlayPicturesSaveIconsBankAndMoviesAreTheirSourcesBaked) {
  struct Bake {
    const char* tool;
    std::vector<std::string> args;  // "@" stands for the output
    std::string disc;               // the baked file on the disc
  };
  std::vector<Bake> bakes;
  for (const char* name : {"title_top", "title_bottom", "title_centre", "load_icon", "cursor_1", "cursor_2", "cursor_3",
                           "cursor_4", "reticle", "score_digits", "score_frame"}) {
    const std::string base = std::string("disc/global/overlay/") + name;
    bakes.push_back({"texbake", {"rgb5a3", SourcePath((base + ".png").c_str()), "@"}, base + ".tex"});
  }
  for (const char* name : {"wii_banner", "wii_icons"}) {
    const std::string base = std::string("disc/global/icons/") + name;
    bakes.push_back({"tplbake", {"rgb5a3", SourcePath((base + ".png").c_str()), "@"}, base + ".tpl"});
  }
  bakes.push_back(
      {"soundbank", {"bank", SourcePath("disc/global/snd_wii/kvo_fmod.xml"), "@"}, "disc/global/snd_wii/kvo_fmod.fev"});
  // Half a second each, so that the boot is short.
  const char* const movies[] = {"tavmor", "bink", "havok", "logo", "bnk_kvo_intro"};
  for (int hue = 0; hue < 5; ++hue)
    for (const char* wide : {"", "_w"}) {
      const std::string disc = std::string("disc/fmv/") + movies[hue] + wide + ".bik";
      bakes.push_back(
          {"moviebake", {"@", *wide ? "160" : "128", "96", "15", "30", "hue=" + std::to_string(hue)}, disc});
    }

  TempDisc dir;
  for (const Bake& b : bakes) {
    std::vector<std::string> args = b.args;
    for (std::string& a : args)
      if (a == "@") a = dir.Path() + "/out";
    const ToolResult r = RunTool(b.tool, args);
    ASSERT_EQ(r.code, 0) << b.disc << ": " << r.text;
    EXPECT_EQ(ReadFileBytes(SourcePath(b.disc.c_str())), ReadFileBytes(dir.Path() + "/out"))
        << "bake " << b.disc << " again";
  }
  // The save copies the banner's and the icon's first image whole: 192 by 64
  // and 48 by 48 texels of two bytes.
  for (const auto& [tpl, heightWidth] : {std::pair{"disc/global/icons/wii_banner.tpl", (64u << 16) | 192u},
                                         std::pair{"disc/global/icons/wii_icons.tpl", (48u << 16) | 48u}}) {
    const std::string file = ReadFileBytes(SourcePath(tpl));
    const u8* bytes = reinterpret_cast<const u8*>(file.data());
    ASSERT_GE(file.size(), 32u) << tpl;
    const u32 header = ImageBuilder_ReadU32(bytes + ImageBuilder_ReadU32(bytes + 8));
    EXPECT_EQ(ImageBuilder_ReadU32(bytes + header), heightWidth) << tpl;
    EXPECT_EQ(ImageBuilder_ReadU32(bytes + header + 4), u32(GX_TF_RGB5A3)) << tpl;
  }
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
  ToolResult r = RunTool("shapebake", {SourcePath((range + "target_a.obj").c_str()), out + "target.shape"});
  ASSERT_EQ(r.code, 0) << r.text;
  baked.push_back({range + "target.shape", out + "target.shape"});
  r = RunTool("citybake", {SourcePath((range + "range.city").c_str()), out + "range.wii"});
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

// guard: the range's AI map record.
TEST(SampleDiscBakes, TheRangesAiMapIsItsSourceBaked) {
  TempDisc dir;
  const ToolResult r = RunTool(
      "aimapbake", {"--cell", "0x10000", SourcePath("disc/cities/range/range_ai.xml"), dir.Path() + "/range_ai.cell"});
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(ReadFileBytes(SourcePath("disc/cities/range/range_ai.cell")), ReadFileBytes(dir.Path() + "/range_ai.cell"))
      << "bake disc/cities/range/range_ai.cell again";
}

// guard: the range city places the guard's post in its strip, and a start at
// the range's marker begins in the AI map's cell.
TEST(SampleDiscBakes, TheRangeCityPlacesTheGuardsPostAndStartsItsMap) {
  CityBakeDesc city;
  std::string error;
  ASSERT_TRUE(CityBake_Parse(ReadFileBytes(SourcePath("disc/cities/range/range.city")), &city, &error)) << error;
  const CityBakeInstance* post = nullptr;
  for (const CityBakeInstance& in : city.instances)
    if (in.id == CityBake_Id("guard_post")) post = &in;
  ASSERT_NE(post, nullptr);
  EXPECT_EQ(post->archetype, CityBake_Id("guard_post"));
  EXPECT_GE(post->position[0], 4.5f);
  EXPECT_LE(post->position[0], 13.5f);
  EXPECT_GE(post->position[2], 6.0f);
  EXPECT_LE(post->position[2], 9.0f);
  int starts = 0;
  for (const CityBakeInstance& marker : city.markers) {
    if (marker.id != CityBake_Id("range_start")) continue;
    EXPECT_EQ(marker.mapCell, 0x10000u);
    ++starts;
  }
  EXPECT_EQ(starts, 1);
}

}  // namespace

}  // namespace sample_disc_bakes_test

// The pointer a script shows with overlay:setcursorenable is drawn with the
// disc's own texture for the player ("cursor_1"), which the screen layer binds
// by identifier and finds only in the resident dataset: on a copy of the
// sample disc whose boot step shows it, the title's frame holds the arrow's
// dark outline where the remote points, not the grey checkerboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/Sanitized.h"

namespace pointer_program_test {

namespace {

namespace fs = std::filesystem;
using disc_copy::DiscCopy;
using disc_copy::ReplaceIn;

TEST(PointerProgram, APointerAScriptShowsIsTheDiscsArrow) {
  if (kSanitizedBuild) GTEST_SKIP() << "the whole game runs in the main build only";
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  DiscCopy copy;
  const std::string language = "function frontend_language_macacoiceeaeaaaa(language)\n";
  ASSERT_EQ(ReplaceIn(copy, "frontend.ds", language, language + "  overlay:setcursorenable(1, true)\n"), "");
  // The strap warning's A, the remote on the middle of the screen throughout.
  const fs::path timeline = copy.File("pointer.timeline"), frames = fs::path(copy.nand.Path()) / "frames";
  std::ofstream(timeline) << "0 pointer 320 240\n130 a pointer 320 240\n133 pointer 320 240\n";
  constexpr int kFrame = 750;  // the title
  Program run =
      StartProgram(GameProgram(), {"--headless", "--fixed-step", "--frames", std::to_string(kFrame), "--input-timeline",
                                   timeline.string(), "--disc", copy.disc.Path(), "--nand", copy.nand.Path(),
                                   "--capture", frames.string(), "--capture-every", std::to_string(kFrame)});
  ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(ReadPng((frames / "frame_000750.png").string(), &rgb, &width, &height, &error)) << error;
  ASSERT_EQ(rgb.size(), 640u * 480 * 3);
  // The arrow's outline (draw_pictures.py's (40, 40, 40), tinted by player
  // 1's white) below and right of the point.
  int outline = 0;
  for (u32 y = 238; y < 270; ++y)
    for (u32 x = 318; x < 345; ++x) {
      const u8* px = &rgb[(size_t(y) * width + x) * 3];
      outline += std::abs(px[0] - 41) <= 6 && std::abs(px[1] - 41) <= 6 && std::abs(px[2] - 41) <= 6;
    }
  EXPECT_GT(outline, 40) << "no arrow where the remote points";
}

}  // namespace

}  // namespace pointer_program_test

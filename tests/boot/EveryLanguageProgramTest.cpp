// The game on its sample disc in every language the console can be set to:
// the disc holds English and French words and one strap picture, and every
// other language reads the English ones. Each run goes from the strap warning
// through the title and its menu into the range and its pause menu, and must
// show words on each screen and write them into the save's banner. Ten runs
// cost most of a minute of CPU, so the sanitizer builds leave them out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/Sanitized.h"

namespace every_language_program_test {

namespace {

namespace fs = std::filesystem;

// A to leave the strap warning, "btn_one" twice on the title (its menu, then
// a new game), and "dir_up" once the range is in for the pause menu.
const char kTimeline[] = "# Written by EveryLanguageProgramTest.\n130 a\n133\n760 1\n763\n790 1\n793\n1000 up\n1003\n";
constexpr int kFrames = 1100;
constexpr int kCaptureEvery = 30;

// A captured frame's rectangle, inclusive, and how many of its pixels must
// be of the words' colour: dark letters on the strap's white page, light
// ones on the dark blue of the title's band and the menus' panels.
struct Screen {
  const char* what;
  int frame;
  u32 x0, y0, x1, y1;
  bool darkWords;
  int least;
};
const Screen kScreens[] = {
    {"the strap warning", 90, 0, 0, 639, 479, true, 2000},
    {"the title's prompt", 750, 0, 390, 639, 444, false, 200},
    {"the title menu", 810, 200, 215, 439, 349, false, 200},
    {"the pause menu", 1080, 170, 140, 469, 319, false, 300},
};

// The pixels of the screen's words in its frame, captured into frames.
int Words(const fs::path& frames, const Screen& s) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", s.frame);
  const fs::path png = frames / name;
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  std::string error;
  if (!ReadPng(png.string(), &rgb, &width, &height, &error) || width != 640 || height != 480) {
    ADD_FAILURE() << png << ": " << error;
    return 0;
  }
  int n = 0;
  for (u32 y = s.y0; y <= s.y1; ++y)
    for (u32 x = s.x0; x <= s.x1; ++x) {
      const u8* px = &rgb[(size_t(y) * width + x) * 3];
      const int brightest = std::max({px[0], px[1], px[2]});
      n += s.darkWords ? brightest < 100 : brightest >= 120;
    }
  return n;
}

// The banner's title and comment (UTF-16, big-endian, 32 units each) as
// written into the flash folder.
std::vector<std::u16string> BannerTexts(const fs::path& nand) {
  std::ifstream in(nand / "save/banner.bin", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> texts;
  for (size_t field = 0; field < 2 && bytes.size() >= 160; ++field) {
    std::u16string text;
    for (size_t at = 32 + 64 * field; at < 96 + 64 * field; at += 2) {
      const char16_t unit = char16_t(u8(bytes[at]) << 8 | u8(bytes[at + 1]));
      if (!unit) break;
      text += unit;
    }
    texts.push_back(text);
  }
  return texts;
}

class EveryLanguage : public testing::Test {
 protected:
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "ten runs of the game are left to the main build";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    dir = fs::temp_directory_path() / ("brash-every-language-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "path.timeline") << kTimeline;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  fs::path dir;
};

// Console languages 0 to 9: Japanese, English, German, French, Spanish,
// Italian, Dutch and the three Chinese and Korean settings.
TEST_F(EveryLanguage, EachShowsTheStrapTitleMenusAndBanner) {
  for (int language = 0; language <= 9; ++language) {
    SCOPED_TRACE("language " + std::to_string(language));
    const fs::path run = dir / std::to_string(language);
    fs::create_directories(run / "nand");
    Program game = Start({"--headless", "--fixed-step", "--frames", std::to_string(kFrames), "--verbose", "--language",
                          std::to_string(language), "--input-timeline", (dir / "path.timeline").string(), "--capture",
                          (run / "frames").string(), "--capture-every", std::to_string(kCaptureEvery), "--nand",
                          (run / "nand").string()});
    ASSERT_EQ(Wait(game, std::chrono::seconds(300)), 0) << game.text;
    EXPECT_EQ(game.text.find("is not on the disc"), std::string::npos) << game.text;
    const size_t title = game.text.find("strings: title \"");
    ASSERT_NE(title, std::string::npos) << game.text;
    EXPECT_NE(game.text[title + 16], '"') << "no title's name";
    EXPECT_NE(game.text.find("UTGame: state 7 -> 10"), std::string::npos) << "no pause menu\n" << game.text;
    for (const Screen& s : kScreens) EXPECT_GE(Words(run / "frames", s), s.least) << s.what << ", frame " << s.frame;
    const std::vector<std::u16string> banner = BannerTexts(run / "nand");
    ASSERT_EQ(banner.size(), 2u) << "no banner";
    EXPECT_FALSE(banner[0].empty()) << "the banner's title";
    EXPECT_FALSE(banner[1].empty()) << "the banner's comment";
  }
}

}  // namespace

}  // namespace every_language_program_test

// A disc author's slips that no baker can refuse, in what the game hears and
// shows: a copy of the sample disc with one slip, played on the whole-game
// timeline with --verbose, says what the sample disc's run says and, once,
// the slip: its name as the file wrote it (or the identifier), the file, and
// what stands in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"

namespace sound_slips_program_test {

namespace {

namespace fs = std::filesystem;

using disc_copy::DiscCopy;
using disc_copy::LinesBeyond;
using disc_copy::ReplaceIn;
using disc_copy::SortedLines;

// The whole-game path as far as the credits' start: the title's music, the
// launcher's shots (their sound and reticle) and the boot movies.
constexpr int kFrames = 2400;

// What a run on the copy says, the sample disc's lines taken out.
std::string Played(const DiscCopy& copy, const std::vector<std::string>& sample) {
  Program run = copy.Run("WholeGame.timeline", kFrames, {"--verbose"});
  EXPECT_EQ(Wait(run, std::chrono::seconds(300)), 0) << run.text;
  return LinesBeyond(run.text, sample);
}

// Runs a tool of the build; "" or what it said failing.
std::string Bake(const std::string& tool, const std::vector<std::string>& args) {
  Program run = StartProgram(ToolProgram(tool), args);
  return Wait(run, std::chrono::seconds(120)) == 0 ? "" : run.text;
}

class SoundSlipsProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(SoundSlipsProgram, EachSlipIsSaidOnceWithItsFileAndTheRestOfTheRunIsTheSampleDiscs) {
  DiscCopy sample;
  Program run = sample.Run("WholeGame.timeline", kFrames, {"--verbose"});
  ASSERT_EQ(Wait(run, std::chrono::seconds(300)), 0) << run.text;
  const std::vector<std::string> lines = SortedLines(run.text);
  const struct {
    const char* what;
    std::string (*make)(const DiscCopy& copy);
    std::string says;
  } slips[] = {
      {"the title's music misspelt",
       [](const DiscCopy& c) { return ReplaceIn(c, "universe.ddf", "music=\"mus_title\"", "music=\"mus_ttile\""); },
       "SoundMgr: sound \"mus_ttile\" (the title world's music in \"global/scripts/universe.ddf\") is in no \"sounds\" "
       "descriptor; nothing plays in its place\n"},
      {"the launch's event id",
       [](const DiscCopy& c) {
         return ReplaceIn(c, "sounds.ddf", "<sound name=\"launch\" id=\"4\"", "<sound name=\"launch\" id=\"9\"");
       },
       "global/scripts/range.ds:33: in function 'range_fired': SoundEmitter: sound \"launch\" "
       "(\"global/scripts/sounds.ddf\" line 11) names event 9, which \"global/snd_wii/kvo_fmod.fev\" does not hold; "
       "nothing plays in its place\n"},
      {"a sample of the bank gone",
       [](const DiscCopy& c) {
         fs::remove(c.File("global/snd_wii/click.wav"));
         return std::string();
       },
       "SoundBank: event group \"global\" of \"global/snd_wii/kvo_fmod.fev\" is not loaded: a sample it names is not "
       "on the disc (103); the whole group is dropped: its events click, tone, mus_title, tick, launch play nothing\n"
       "audio kit: sample 'global/snd_wii/click.wav' of \"global/snd_wii/kvo_fmod.fev\" is not on the disc\n"},
      {"the reticle baked under another identifier",
       [](const DiscCopy& c) {
         std::vector<std::string> args = {"icons",
                                          c.File("global/scripts/wii.ddf").string(),
                                          "font_button",
                                          "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                          c.File("global/global.wii").string(),
                                          "0x0CF53B28=" + c.File("global/overlay/reticle.tex").string()};
         // The rest of the resident textures as the disc's own command gives them.
         for (const std::string picture : {"load_icon", "cursor_1", "cursor_2", "cursor_3", "cursor_4"})
           args.push_back(picture + "=" + c.File("global/overlay/" + picture + ".tex").string());
         return Bake("fontbake", args);
       },
       "GL: the launcher's reticle's texture 0x0CF53B29 is not in \"global/global.wii\"; the default checkerboard "
       "stands in its place\n"},
      {"a boot movie made with another language's track",
       [](const DiscCopy& c) {
         return Bake("moviebake", {c.File("fmv/logo.bik").string(), "128", "96", "15", "30", "hue=3", "tracks=0,11"});
       },
       "Movie: 'fmv/logo.bik' has no sound track 12, the language's; it plays without it\n"},
  };
  for (const auto& s : slips) {
    SCOPED_TRACE(s.what);
    DiscCopy copy;
    ASSERT_EQ(s.make(copy), "");
    EXPECT_EQ(Played(copy, lines), s.says);
  }
}

}  // namespace

}  // namespace sound_slips_program_test

// The movie baker's shapes: each is baked whole, or refused before any frame
// is drawn with a line naming the value and what it may be.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sdk/video/MovieFile.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/MovieBake.h"

namespace movie_bake_test {

namespace {

TEST(MovieBake, EveryShapeIsBakedWholeOrRefusedBeforeAFrameIsDrawn) {
  struct Case {
    u32 width, height, frames, fps;
    size_t tracks;
    const char* says;  // null: baked
  } cases[] = {
      {16, 16, 1, 1, 0, nullptr},
      {1024, 16, 2, 120, 8, nullptr},
      {16, 1024, 1, 30, 2, nullptr},
      {160, 96, 5, 30, 2, nullptr},
      {15, 15, 15, 30, 2, "width 15: a movie's width is a multiple of 16 from 16 to 1024"},
      {129, 97, 15, 30, 2, "width 129: "},
      {16, 9, 3, 30, 2, "height 9: a movie's height is a multiple of 16 from 16 to 1024"},
      {17, 9, 3, 30, 2, "width 17: "},
      {1, 1, 15, 30, 2, "width 1: "},
      {65536, 1, 15, 30, 2, "width 65536: "},
      {0, 96, 15, 30, 2, "width 0: "},
      {1040, 96, 1, 30, 2, "width 1040: "},
      {128, 2048, 1, 30, 2, "height 2048: "},
      {128, 96, 15, 0, 2, "fps 0: a movie plays 1 to 120 frames a second"},
      {128, 96, 15, 121, 2, "fps 121: "},
      {128, 96, 0, 30, 2, "frames 0: a movie holds 1 to 1000000 frames"},
      {128, 96, 999999999, 30, 2, "frames 999999999: "},
      {128, 96, 1000001, 30, 2, "frames 1000001: "},
      {128, 96, 1, 30, 9, "9 tracks: a movie holds 8 at the most"},
  };
  for (const Case& c : cases) {
    moviebake::Options o;
    o.width = c.width, o.height = c.height, o.frames = c.frames, o.fpsNum = c.fps;
    o.tracks.resize(c.tracks);
    std::vector<u8> movie;
    std::string error;
    const std::string shape = std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                              std::to_string(c.frames) + " frames at " + std::to_string(c.fps);
    SCOPED_TRACE(shape);
    const bool baked = moviebake::Build(o, &movie, &error);
    ASSERT_EQ(baked, c.says == nullptr) << error;
    if (!baked) {
      EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
      EXPECT_TRUE(movie.empty());
      continue;
    }
    moviefile::Header h;
    const char* why = nullptr;
    ASSERT_TRUE(moviefile::ParseHeader(movie.data(), u32(movie.size()), u32(movie.size()), &h, &why)) << why;
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.frameCount, c.frames);
    EXPECT_EQ(h.trackCount, c.tracks);
    std::vector<moviefile::IndexEntry> index(h.frameCount);
    ASSERT_TRUE(moviefile::ParseIndex(movie.data() + h.indexOffset, h, index.data(), &why)) << why;
  }
}

// The most frames a shape holds for sure is taken and one more refused, by
// the check that runs before the first frame.
TEST(MovieBake, AMovieTheFormatMayNotHoldIsRefusedBeforeTheFirstFrame) {
  struct Shape {
    u32 width, height, fps;
    size_t tracks;
    bool alpha;
  } shapes[] = {{1024, 1024, 30, 2, false}, {1024, 1024, 120, 8, true}, {704, 512, 60, 2, false},
                {320, 240, 30, 2, false},   {128, 96, 30, 2, false},    {16, 16, 1, 8, false}};
  for (const Shape& s : shapes) {
    moviebake::Options o;
    o.width = s.width, o.height = s.height, o.fpsNum = s.fps, o.alpha = s.alpha;
    o.tracks.resize(s.tracks);
    const u32 most = moviebake::MostFrames(o);
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) + ": " + std::to_string(most));
    std::string error;
    o.frames = most;
    // Within the format; the console's player may still refuse it.
    EXPECT_TRUE(moviebake::Check(o, &error) || error.find("the console's player takes") != std::string::npos) << error;
    if (most == moviefile::kMaxFrames) continue;
    EXPECT_GT(most, 1000u);
    o.frames = most + 1;
    EXPECT_FALSE(moviebake::Check(o, &error));
    EXPECT_EQ(error.rfind("frames " + std::to_string(most + 1) + ": a movie of " + std::to_string(s.width) + " x " +
                              std::to_string(s.height) + " may pass the 4 GiB its format holds past " +
                              std::to_string(most) + " frames",
                          0),
              0u)
        << error;
  }
}

// The help gives the frames the player holds of 640 x 480 with 2 tracks, and
// of 704 x 512, as the baker reckons them: the most it takes, and one more
// it refuses. It says what the first figure counts: a movie loaded whole,
// which a file under the size a movie is streamed from is, and the frames a
// streamed one holds by its largest frame, each as the baker reckons them.
TEST(MovieBake, TheHelpGivesTheFramesThePlayerHoldsAsTheBakerChecksThem) {
  const ToolResult r = RunTool("moviebake", {"--help"});
  ASSERT_EQ(r.code, 0) << r.text;
  std::string help = r.text;
  for (char& c : help)
    if (c == '\n') c = ' ';
  std::smatch held;
  ASSERT_TRUE(std::regex_search(help, held, std::regex(R"(640 x 480 with 2 tracks holds (\d+) frames)"))) << r.text;
  const u32 most = u32(std::stoul(held[1]));
  EXPECT_GT(most, 0u);
  moviebake::Options o;
  o.width = 640;
  o.height = 480;
  o.fpsNum = 30;
  std::string error;
  o.frames = most;
  EXPECT_TRUE(moviebake::Check(o, &error)) << error;
  o.frames = most + 1;
  EXPECT_FALSE(moviebake::Check(o, &error));
  EXPECT_NE(error.find("the console's player takes"), std::string::npos) << error;
  ASSERT_TRUE(std::regex_search(
      help, held,
      std::regex(
          R"(loaded whole, which a +movie is only while its file stays under (\d+) bytes \(about (\d+) bytes a frame)")))
      << r.text;
  EXPECT_EQ(std::stoull(held[1]), moviebake::kStreamedFrom);
  EXPECT_EQ(std::stoull(held[2]), moviebake::kStreamedFrom / most);
  // The card packs a frame into more than that, as the help says.
  moviebake::Options card = o;
  card.frames = 48;
  std::vector<u8> movie;
  ASSERT_TRUE(moviebake::Build(card, &movie, &error)) << error;
  EXPECT_GT(movie.size() / card.frames, moviebake::kStreamedFrom / most);
  ASSERT_TRUE(
      std::regex_search(help, held, std::regex(R"(streamed, +\((\d+) - its largest frame's bytes\) / 24 frames)")))
      << r.text;
  const u64 streamed = std::stoull(held[1]);
  for (const u64 chunk : {u64(1), u64(19548), u64(40000), streamed - 24}) {
    SCOPED_TRACE("a largest frame of " + std::to_string(chunk) + " bytes");
    o.frames = u32((streamed - chunk) / 24);
    EXPECT_LE(moviebake::PlayerBytes(o, chunk), moviebake::kPlayerBudget);
    ++o.frames;
    EXPECT_GT(moviebake::PlayerBytes(o, chunk), moviebake::kPlayerBudget);
  }
  ASSERT_TRUE(std::regex_search(help, held, std::regex(R"(704 x 512 holds (\d+) frames)"))) << r.text;
  o.width = 704;
  o.height = 512;
  o.frames = u32(std::stoul(held[1])) + 1;
  EXPECT_FALSE(moviebake::Check(o, &error));
}

// What the game plays: shapes at the most the console's player holds (two
// boot movies at once) are baked as the five boot movies, one shape a movie,
// and each starts and shows its picture with no heap run dry; shapes past it
// (the game passed them over or played them black) are refused by moviebake.
TEST(MovieBake, TheGamePlaysEveryMovieMoviebakeMakesAndMoviebakeRefusesTheRest) {
  TempDisc disc, out;
  const std::string d = disc.Path() + "/";
  struct Shape {
    std::vector<std::string> args;  // WIDTH HEIGHT and the words after FPS
    bool taken;
  } shapes[] = {
      {{"704", "512"}, false},
      {{"1024", "1024"}, false},
      {{"512", "512", "alpha"}, false},
      {{"640", "480", "tracks=0,1,2,3,4,5,6,7"}, false},
      {{"640", "480"}, true},
      {{"1024", "288"}, true},
      {{"448", "400", "alpha"}, true},
      {{"576", "512"}, true},
      {{"640", "448", "tracks=0,1,2,3,4,5"}, true},
  };
  std::filesystem::copy(SourceTree() / "disc", disc.Path(),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const char* const movies[] = {"tavmor", "bink", "havok", "logo", "bnk_kvo_intro"};
  size_t next = 0;
  for (const Shape& shape : shapes) {
    std::vector<std::string> args = {out.Path() + "/probe.bik", shape.args[0], shape.args[1], "15", "30"};
    args.insert(args.end(), shape.args.begin() + 2, shape.args.end());
    SCOPED_TRACE(args[1] + " x " + args[2] + (args.size() > 5 ? " " + args[5] : ""));
    const ToolResult r = RunTool("moviebake", args);
    EXPECT_EQ(r.code, shape.taken ? 0 : 2) << r.text;
    if (!shape.taken) {
      EXPECT_NE(r.text.find("the console's player takes"), std::string::npos) << r.text;
      continue;
    }
    if (kSanitizedBuild) continue;  // the game's frames cost too much under the sanitizers
    ASSERT_LT(next, std::size(movies));
    for (const char* form : {".bik", "_w.bik"}) {
      args[0] = d + "fmv/" + movies[next] + form;
      ASSERT_EQ(RunTool("moviebake", args).code, 0);
    }
    ++next;
  }
  if (kSanitizedBuild) GTEST_SKIP() << "the game's frames cost too much under the sanitizers";
  ASSERT_EQ(next, std::size(movies));

  const std::string frames = out.Path() + "/frames";
  Program run =
      Start({"--headless", "--fixed-step", "--frames", "460", "--verbose", "--disc", disc.Path(), "--input-timeline",
             (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--capture", frames, "--capture-every", "20"});
  ASSERT_EQ(Wait(run, std::chrono::seconds(180)), 0) << run.text;
  for (const char* movie : movies)
    EXPECT_NE(run.text.find(std::string("UTGame: the boot movie \"fmv/") + movie + "\" starts"), std::string::npos)
        << movie << "\n"
        << run.text;
  for (const char* fault : {"NO MEMORY", "passed over", "BinkOpen"})
    EXPECT_EQ(run.text.find(fault), std::string::npos) << run.text;
  // The boot movies fill the screen from frame 320 on (the strap has faded
  // out by then); a movie without its textures would leave it black.
  for (int frame = 320; frame <= 440; frame += 20) {
    std::vector<u8> rgb;
    std::string error;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
    ASSERT_TRUE(ReadScreenPng(frames + name, &rgb, &error)) << error;
    size_t lit = 0;
    for (u8 v : rgb) lit += v > 20;
    EXPECT_GT(lit, rgb.size() / 4) << "frame " << frame << " is black";
  }
}

}  // namespace

}  // namespace movie_bake_test

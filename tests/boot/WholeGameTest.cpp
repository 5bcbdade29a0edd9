// The game on its sample disc, played from a recorded input timeline: the
// strap warning, the movies, the title menu, a new game on the range, a
// shot that hits the left-hand target, the minus menu and the pause menu
// each left with B, a shot that hits the right-hand target, then the pause
// menu's quit back to the title, the game saved in that run loaded from the
// title menu and quit again, the credits and back to the title; then the same run replayed, and a
// third from the title that loads the game it saved. The frames they keep
// cost much CPU, so the sanitizer builds play the path once, keeping none,
// for what the checkers find.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Crc32.h"
#include "tests/boot/DiscCopy.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"

namespace whole_game_test {

namespace {

namespace fs = std::filesystem;

// Frame budgets: the first two runs play the whole path, the third only from
// the title to the loaded game.
constexpr int kPathFrames = 4500;
constexpr int kLoadFrames = 1200;
constexpr double kPathCpuSeconds = 280;
constexpr int kCaptureEvery = 30;
// Captured frames the goldens keep: the title over the range with its prompt,
// the reticle on a target just before the shot, the score of 100, the pause
// menu, the credits rolling, and the title again after them.
constexpr int kTitleFrame = 750;
constexpr int kAimFrame = 1080;
constexpr int kScoreFrame = 1230;
constexpr int kPauseFrame = 1350;
constexpr int kCreditsFrame = 3540;
constexpr int kTitleAgainFrame = 4470;
// The title's first frames, while its range loads behind it (from 480) and
// fades in (to about 720); the title menu; the minus menu; the range a
// second after the pause menu's quit. A press of the timeline shows about
// 44 frames later in the captured frames' numbers.
constexpr int kTitleLoadingFrames[2] = {480, 720};
constexpr int kTitleMenuFrame = 810;
constexpr int kMinusMenuFrame = 1290;
constexpr int kAfterQuitFrame = 1770;
// The score of 200 once the shot at the right-hand target has hit, after
// the pause menus the score golden's frame comes before.
constexpr int kSecondScoreFrame = 1590;

// The state sequence of the path; a visit to 8 while a world's first cells
// are made returns to the state it interrupted and is left out.
const std::vector<int> kPathStates = {33, 1,  2,  19, 20, 21, 22, 23, 25, 4,  5,  6,  7,  10, 7,  10, 7,
                                      10, 15, 16, 19, 20, 21, 22, 23, 26, 4,  5,  6,  7,  10, 15, 16, 19,
                                      20, 21, 22, 23, 29, 19, 20, 21, 22, 31, 28, 19, 20, 21, 22, 23};

struct Played {
  int code = -1;
  std::string log;
  double cpu = 0;
};

double ChildCpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs the program to its end and prints what the run cost.
Played Play(const char* what, const std::vector<std::string>& args, int frames) {
  const double before = ChildCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Program run = Start(args);
  Played p;
  p.code = Wait(run, std::chrono::seconds(600));
  p.log = run.text;
  p.cpu = ChildCpuSeconds() - before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ cost     ] %s: %d frames, %.1f s of CPU (%.1f s wall), %.1f ms a frame\n", what, frames, p.cpu, wall,
              1000.0 * p.cpu / frames);
  return p;
}

// The states the game entered, in order, without the visits to 8 that go
// back where they came from.
std::vector<int> States(const std::string& log) {
  std::vector<int> states;
  int interrupted = -1;
  for (size_t at = log.find("UTGame: state "); at != std::string::npos; at = log.find("UTGame: state ", at + 1)) {
    int from = 0, to = 0;
    if (std::sscanf(log.c_str() + at, "UTGame: state %d -> %d", &from, &to) != 2) continue;
    if (to == 8) {
      interrupted = from;
      continue;
    }
    if (from == 8 && to == interrupted) continue;
    states.push_back(to);
  }
  return states;
}

struct Picture {
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  const u8* At(u32 x, u32 y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

Picture ReadPicture(const fs::path& path) {
  Picture p;
  std::string error;
  EXPECT_TRUE(ReadPng(path.string(), &p.rgb, &p.width, &p.height, &error)) << error;
  return p;
}

std::string FrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", frame);
  return name;
}

// Every file below dir, by its path from dir, with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[fs::relative(e.path(), dir).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// The log with the run's own capture and flash folders replaced by words, so
// that two runs' logs compare.
std::string Normalised(std::string log, const fs::path& frames, const fs::path& nand) {
  for (const auto& [path, word] : {std::pair{frames.string(), "FRAMES"}, std::pair{nand.string(), "NAND"}})
    for (size_t at = log.find(path); at != std::string::npos; at = log.find(path, at))
      log.replace(at, path.size(), word);
  return log;
}

// The share of pixels that differ by more than a step in some channel.
double Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    n += std::abs(a.rgb[i] - b.rgb[i]) > 8 || std::abs(a.rgb[i + 1] - b.rgb[i + 1]) > 8 ||
         std::abs(a.rgb[i + 2] - b.rgb[i + 2]) > 8;
  return double(n) / double(a.rgb.size() / 3);
}

// The middle of the title centre's emblem and the rims the score's frame
// draws round each digit window (disc/global/draw_pictures.py).
constexpr u8 kEmblemMiddle[3] = {255, 220, 60};
constexpr u8 kRim[3] = {230, 180, 40};

bool Near(const u8* px, const u8* colour, int tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(px[c] - colour[c]) > tolerance) return false;
  return true;
}

struct Box {
  u32 x0 = ~0u, y0 = ~0u, x1 = 0, y1 = 0;  // inclusive
  bool Empty() const { return x0 > x1; }
  void Add(u32 x, u32 y) { x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y); }
};

// The windows of the rolling score, left to right: each is a run of columns
// holding pixels of the rims, its rows those of all the rims.
std::vector<Box> ScoreWindows(const Picture& p) {
  std::vector<bool> column(p.width, false);
  Box all;
  for (u32 y = 0; y < p.height; ++y)
    for (u32 x = 0; x < p.width; ++x)
      if (Near(p.At(x, y), kRim, 20)) column[x] = true, all.Add(x, y);
  std::vector<Box> windows;
  for (u32 x = 0; x < p.width; ++x) {
    if (!column[x]) continue;
    Box b;
    b.x0 = x, b.y0 = all.y0, b.y1 = all.y1;
    while (x + 1 < p.width && column[x + 1]) ++x;
    b.x1 = x;
    windows.push_back(b);
  }
  return windows;
}

// The cell of the digit strip (16 texels square, eleven down: a blank, then
// 0 to 9) that a window of the frame shows most nearly.
int ShownCell(const Picture& frame, const Box& w, const Picture& strip) {
  constexpr u32 kCell = 16;
  int best = -1;
  long bestDiff = 0;
  for (u32 cell = 0; cell < 11; ++cell) {
    long diff = 0;
    // Texel centres inside the rim only.
    for (u32 v = 1; v + 1 < kCell; ++v)
      for (u32 u = 1; u + 1 < kCell; ++u) {
        const u32 x = w.x0 + u32((u + 0.5) * (w.x1 - w.x0 + 1) / kCell);
        const u32 y = w.y0 + u32((v + 0.5) * (w.y1 - w.y0 + 1) / kCell);
        const u8 *a = frame.At(x, y), *b = strip.At(u, cell * kCell + v);
        diff += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      }
    if (best < 0 || diff < bestDiff) best = int(cell), bestDiff = diff;
  }
  return best;
}

// The cells the rolling score's eight windows show, left to right.
std::vector<int> ShownScore(const Picture& frame, const Picture& strip) {
  EXPECT_EQ(frame.rgb.size(), 640u * 480 * 3);
  const std::vector<Box> windows = ScoreWindows(frame);
  EXPECT_EQ(windows.size(), 8u) << "the score's eight windows are not where their rims should be";
  std::vector<int> shown;
  for (const Box& w : windows) shown.push_back(ShownCell(frame, w, strip));
  return shown;
}

// The three runs are made once for the suite; each test reads what it needs.
class WholeGame : public testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifdef BRASH_TEST_SANITIZED
    return;
#else
    if (!fs::exists(GameProgram())) return;
    gDir = fs::temp_directory_path() / ("brash-whole-game-" + std::to_string(getpid()));
    fs::remove_all(gDir);
    fs::create_directories(gDir / "nand1");
    fs::create_directories(gDir / "nand2");
    fs::create_directories(gDir / "nand5");
    const std::string timeline = (SourceTree() / "tests/boot/WholeGame.timeline").string();
    gRun1 = Play("run 1, the path",
                 {"--headless", "--fixed-step", "--frames", std::to_string(kPathFrames), "--input-timeline", timeline,
                  "--script-print", "--verbose", "--record", (gDir / "run.rec").string(), "--capture",
                  (gDir / "frames1").string(), "--capture-every", std::to_string(kCaptureEvery), "--nand",
                  (gDir / "nand1").string()},
                 kPathFrames);
    // The replays draw with 4 and 2 render threads, the path with 1.
    gRun2 = Play("run 2, its replay",
                 {"--headless", "--replay", (gDir / "run.rec").string(), "--frames", std::to_string(kPathFrames),
                  "--script-print", "--verbose", "--capture", (gDir / "frames2").string(), "--capture-every",
                  std::to_string(kCaptureEvery), "--nand", (gDir / "nand2").string(), "--render-threads", "4"},
                 kPathFrames);
    gRun5 = Play("run 5, its replay with 2 render threads",
                 {"--headless", "--replay", (gDir / "run.rec").string(), "--frames", std::to_string(kPathFrames),
                  "--capture", (gDir / "frames5").string(), "--capture-every", std::to_string(kCaptureEvery), "--nand",
                  (gDir / "nand5").string(), "--render-threads", "2"},
                 kPathFrames);
    // The third run starts from the NAND the first one saved into.
    fs::copy(gDir / "nand1", gDir / "nand3", fs::copy_options::recursive);
    gRun3 =
        Play("run 3, loading the save",
             {"--headless", "--fixed-step", "--frames", std::to_string(kLoadFrames), "--verbose", "--input-timeline",
              (SourceTree() / "tests/boot/WholeGameLoad.timeline").string(), "--nand", (gDir / "nand3").string()},
             kLoadFrames);
#endif
  }

  static void TearDownTestSuite() {
    if (!gDir.empty()) fs::remove_all(gDir);
    gDir.clear();
    gRun1 = gRun2 = gRun3 = gRun5 = Played{};
  }

  void SetUp() override {
#ifdef BRASH_TEST_SANITIZED
    GTEST_SKIP() << "the whole game runs in the main build only: under the sanitizers it takes too long";
#else
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
#endif
  }

  // Plays a timeline of the test's own on a flash folder of its own (NAME/nand),
  // keeping only the last frame (in NAME/frames).
  static Played PlayToLastFrame(const std::string& name, const std::string& timeline, int frames) {
    std::ofstream(gDir / (name + ".timeline")) << timeline;
    fs::create_directories(gDir / name / "nand");
    return Play(name.c_str(),
                {"--headless", "--fixed-step", "--frames", std::to_string(frames), "--input-timeline",
                 (gDir / (name + ".timeline")).string(), "--capture", (gDir / name / "frames").string(),
                 "--capture-every", std::to_string(frames), "--nand", (gDir / name / "nand").string()},
                frames);
  }

  static Picture Frame(int run, int frame) {
    return ReadPicture(gDir / ("frames" + std::to_string(run)) / FrameName(frame));
  }

  static inline fs::path gDir;
  static inline Played gRun1, gRun2, gRun3, gRun5;
};

TEST_F(WholeGame, ThePathPassesThroughEveryStateAndEndsAtItsBudget) {
  EXPECT_EQ(gRun1.code, 0) << gRun1.log;
  EXPECT_EQ(States(gRun1.log), kPathStates) << gRun1.log;
  EXPECT_LE(gRun1.cpu, kPathCpuSeconds);
  EXPECT_LE(gRun2.cpu, kPathCpuSeconds);
  // Every file the game asks for is on the disc and reads without complaint.
  for (const Played* run : {&gRun1, &gRun3})
    for (const char* fault : {"Database: cannot open", "is not on the disc", "OSPanic", "least form:"})
      EXPECT_EQ(run->log.find(fault), std::string::npos) << fault << "\n" << run->log;
}

// The replays draw with 4 and 2 render threads: the frames are the same.
TEST_F(WholeGame, TheReplayGivesTheSameFramesLogAndSave) {
  EXPECT_EQ(gRun2.code, 0) << gRun2.log;
  EXPECT_EQ(gRun5.code, 0) << gRun5.log;
  const auto frames1 = Files(gDir / "frames1");
  ASSERT_EQ(frames1.size(), size_t(kPathFrames / kCaptureEvery));
  for (const char* replay : {"frames2", "frames5"}) {
    ASSERT_EQ(Files(gDir / replay).size(), frames1.size()) << replay;
    for (const auto& [name, bytes] : frames1) {
      const Picture a = ReadPicture(gDir / "frames1" / name), b = ReadPicture(gDir / replay / name);
      EXPECT_TRUE(a.rgb == b.rgb) << replay << " " << name;
    }
  }
  EXPECT_EQ(Files(gDir / "nand1"), Files(gDir / "nand2"));
  EXPECT_EQ(Normalised(gRun1.log, gDir / "frames1", gDir / "nand1"),
            Normalised(gRun2.log, gDir / "frames2", gDir / "nand2"));
}

// The replay with 2 render threads runs without --verbose, as a player's run
// does: along the whole path its log says where the frames and the saves go,
// and nothing more.
TEST_F(WholeGame, ANormalRunSaysWhereFramesAndSavesGoAndNothingMore) {
  EXPECT_EQ(gRun5.code, 0);
  EXPECT_EQ(gRun5.log, "headless: frames " + std::to_string(kCaptureEvery) + ", " + std::to_string(2 * kCaptureEvery) +
                           ", ... go to " + (gDir / "frames5").string() + "/frame_NNNNNN.png\nsaves go to " +
                           (gDir / "nand5").string() + " (--nand DIR moves them)\n");
}

TEST_F(WholeGame, AWindowedReplayGivesTheSameFrames) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    GTEST_SKIP() << "no display: the windowed replay needs one (DISPLAY is not set)";
  fs::create_directories(gDir / "nand4");
  const Played windowed = Play("windowed replay",
                               {"--window", "--replay", (gDir / "run.rec").string(), "--frames",
                                std::to_string(kPathFrames), "--capture", (gDir / "frames4").string(),
                                "--capture-every", std::to_string(kCaptureEvery), "--nand", (gDir / "nand4").string()},
                               kPathFrames);
  ASSERT_EQ(windowed.code, 0) << windowed.log;
  const auto frames1 = Files(gDir / "frames1"), frames4 = Files(gDir / "frames4");
  ASSERT_EQ(frames4.size(), frames1.size());
  for (const auto& [name, bytes] : frames1)
    EXPECT_TRUE(ReadPicture(gDir / "frames1" / name).rgb == ReadPicture(gDir / "frames4" / name).rgb) << name;
}

// Three captured frames are kept as goldens (tests/boot/golden/) and were
// looked at; beside each, a check that holds on any version of the drawing
// libraries.
void ExpectGolden(const Picture& frame, const fs::path& captured, const char* golden) {
  const fs::path path = SourceTree() / "tests/boot/golden" / (std::string("whole_game_") + golden + ".png");
  const double differing = Differing(frame, ReadPicture(path));
  if (differing <= 0.005) return;
  const fs::path kept = fs::temp_directory_path() / (std::string("whole_game_") + golden + "_actual.png");
  fs::copy_file(captured, kept, fs::copy_options::overwrite_existing);
  ADD_FAILURE() << path << ": " << 100 * differing << "% of its pixels differ; this run's frame is " << kept;
}

// The title over the range, the centre texture's emblem at its middle and
// its prompt below, on the bottom band's dark ground, where its thin light
// letters read; after the credits the same title again.
TEST_F(WholeGame, TheTitleShowsItsCentreOverTheRange) {
  const u8 band[3] = {20, 34, 64};
  for (const auto& [frame, golden] : {std::pair{kTitleFrame, "title"}, std::pair{kTitleAgainFrame, "title_again"}}) {
    SCOPED_TRACE(golden);
    const Picture title = Frame(1, frame);
    ASSERT_EQ(title.rgb.size(), 640u * 480 * 3);
    EXPECT_TRUE(Near(title.At(320, 240), kEmblemMiddle, 8)) << "the middle of the title is not its emblem's";
    // Beside and between the prompt's two lines.
    for (const auto& [x, y] : {std::pair{100u, 403u}, std::pair{540u, 432u}, std::pair{320u, 417u}})
      EXPECT_TRUE(Near(title.At(x, y), band, 8)) << "no dark ground behind the prompt at (" << x << ", " << y << ")";
    ExpectGolden(title, gDir / "frames1" / FrameName(frame), golden);
  }
}

// The pause menu over the dimmed range: its panel's dark blue where the
// range shows in play, and the frame darker than the same view unpaused.
TEST_F(WholeGame, ThePauseMenuIsDrawnOverTheDimmedFrame) {
  const Picture pause = Frame(1, kPauseFrame), play = Frame(1, kScoreFrame);
  ASSERT_EQ(pause.rgb.size(), 640u * 480 * 3);
  ASSERT_EQ(play.rgb.size(), pause.rgb.size());
  long darker = 0;
  for (size_t i = 0; i < pause.rgb.size(); ++i) darker += pause.rgb[i] < play.rgb[i];
  EXPECT_GT(darker, long(pause.rgb.size() / 2)) << "the paused frame is not dimmed";
  const u8 panel[3] = {20, 34, 64};
  EXPECT_TRUE(Near(pause.At(200, 300), panel, 24)) << "no menu panel";
  ExpectGolden(pause, gDir / "frames1" / FrameName(kPauseFrame), "pause");
}

// The title stands still while its range loads and fades in behind it: its
// bands, the gold rims and the dark ground of the prompt, are as on the
// title from its first frames on.
TEST_F(WholeGame, TheTitleStaysSteadyWhileItsRangeLoads) {
  const Picture title = Frame(1, kTitleFrame);
  ASSERT_EQ(title.rgb.size(), 640u * 480 * 3);
  for (int frame = kTitleLoadingFrames[0]; frame <= kTitleLoadingFrames[1]; frame += kCaptureEvery) {
    const Picture loading = Frame(1, frame);
    ASSERT_EQ(loading.rgb.size(), title.rgb.size());
    // Rows of the top rim, the bottom rim and the bottom band, left of the
    // load icon.
    for (const u32 y : {38u, 376u, 440u})
      for (const u32 x : {20u, 160u, 320u, 500u})
        EXPECT_TRUE(Near(loading.At(x, y), title.At(x, y), 12))
            << "frame " << frame << " at (" << x << ", " << y << ")";
  }
}

// Each loading screen of the path (to the range, and to it again after the
// quit) shows the disc's load icon at its top right, white on black: not the
// grey checkerboard that stands in for a texture the game does not hold.
TEST_F(WholeGame, EachLoadingScreenShowsTheDiscsLoadIcon) {
  const u8 white[3] = {255, 255, 255};
  for (const int frame : {870, 900, 930, 2190, 2220, 2250}) {
    const Picture loading = Frame(1, frame);
    ASSERT_EQ(loading.rgb.size(), 640u * 480 * 3);
    int icon = 0;
    for (u32 y = 30; y < 95; ++y)
      for (u32 x = 540; x < 620; ++x) icon += Near(loading.At(x, y), white, 8);
    EXPECT_GT(icon, 600) << "frame " << frame << " shows no load icon where the \"overlay\" record places it";
  }
}

// The title menu's panel is opaque: down its right side, where the range's
// wall, floor and right-hand target lie behind it and no line reaches, only
// the panel's dark blue shows.
TEST_F(WholeGame, TheTitleMenusPanelHidesTheRange) {
  const Picture menu = Frame(1, kTitleMenuFrame);
  ASSERT_EQ(menu.rgb.size(), 640u * 480 * 3);
  const u8 panel[3] = {20, 34, 64};
  for (u32 y = 215; y <= 350; y += 5)
    EXPECT_TRUE(Near(menu.At(385, y), panel, 12)) << "the range shows through the panel at (385, " << y << ")";
}

// Minus opens the same menu as the pause in the range, whose view is a
// cutscene throughout; its B plays on without a shot (the hit function runs
// once for each shot the timeline fires).
TEST_F(WholeGame, MinusOpensTheMenuInTheRange) {
  const Picture minus = Frame(1, kMinusMenuFrame), pause = Frame(1, kPauseFrame);
  ASSERT_EQ(minus.rgb.size(), 640u * 480 * 3);
  ASSERT_EQ(pause.rgb.size(), minus.rgb.size());
  EXPECT_LT(Differing(minus, pause), 0.01) << "the minus menu is not the pause menu";
}

// Minus as the range fades in from the loading screen's black (which ends
// about frame 990) opens the menu whole over the range, as the pause menu
// stands once the range is in; were it under the fade, the frame would be
// darker.
TEST_F(WholeGame, MinusAsTheRangeFadesInShowsTheMenuWhole) {
  constexpr int kFrame = 980;
  const Played run = PlayToLastFrame("minus", "130 a\n133\n760 1\n763\n790 1\n793\n930 minus\n933\n", kFrame);
  ASSERT_EQ(run.code, 0) << run.log;
  const Picture minus = ReadPicture(gDir / "minus/frames" / FrameName(kFrame)), pause = Frame(1, kPauseFrame);
  ASSERT_EQ(minus.rgb.size(), 640u * 480 * 3);
  EXPECT_LT(Differing(minus, pause), 0.02) << "the menu is not the pause menu over the range in full";
}

// The pause menu's quit fades the range out from the choice on.
TEST_F(WholeGame, TheQuitFadesTheRangeOutAtOnce) {
  const Picture after = Frame(1, kAfterQuitFrame), play = Frame(1, kScoreFrame);
  ASSERT_EQ(after.rgb.size(), 640u * 480 * 3);
  ASSERT_EQ(play.rgb.size(), after.rgb.size());
  long before = 0, now = 0;
  for (size_t i = 0; i < play.rgb.size(); ++i) before += play.rgb[i], now += after.rgb[i];
  EXPECT_LT(now, before / 4) << "the range is still up a second after the quit";
}

// The title menu's credits roll over the range's tinted frame.
TEST_F(WholeGame, TheTitleMenuPlaysTheCredits) {
  const Picture credits = Frame(1, kCreditsFrame);
  ASSERT_EQ(credits.rgb.size(), 640u * 480 * 3);
  ExpectGolden(credits, gDir / "frames1" / FrameName(kCreditsFrame), "credits");
}

// The reticle's colour: the white texture tinted by the launcher's "color".
std::vector<u8> ReticleColour() {
  const std::string at = ReadSourceFile("disc/global/scripts/archetyp.at");
  const size_t launcher = at.find("<archetype name=\"launcher\">");
  const size_t colour = at.find("<color name=\"color\" value=\"", launcher);
  int r = 0, g = 0, b = 0;
  if (launcher == std::string::npos || colour == std::string::npos ||
      std::sscanf(at.c_str() + colour, "<color name=\"color\" value=\"%d %d %d", &r, &g, &b) != 3)
    ADD_FAILURE() << "no launcher colour in archetyp.at";
  return {u8(r), u8(g), u8(b)};
}

// Before the shot the reticle stands over a target: inside its ring, a
// target's colour (red or yellow, where the floor and wall are dull).
TEST_F(WholeGame, TheReticleIsOverATargetBeforeTheShot) {
  const Picture aim = Frame(1, kAimFrame);
  ASSERT_EQ(aim.rgb.size(), 640u * 480 * 3);
  const std::vector<u8> tint = ReticleColour();
  Box reticle;
  for (u32 y = 0; y < aim.height; ++y)
    for (u32 x = 0; x < aim.width; ++x)
      if (Near(aim.At(x, y), tint.data(), 12)) reticle.Add(x, y);
  ASSERT_FALSE(reticle.Empty()) << "no reticle before the shot";
  u32 target = 0;
  const u32 cx = (reticle.x0 + reticle.x1) / 2, cy = (reticle.y0 + reticle.y1) / 2;
  const u32 r = (reticle.x1 - reticle.x0) / 4;
  for (u32 y = cy - r; y <= cy + r; ++y)
    for (u32 x = cx - r; x <= cx + r; ++x) {
      const u8* px = aim.At(x, y);
      target += px[0] > 100 && px[2] < 90 && !Near(px, tint.data(), 12);
    }
  EXPECT_GT(target, r * r) << "the reticle at (" << cx << ", " << cy << ") is not over a target";
  ExpectGolden(aim, gDir / "frames1" / FrameName(kAimFrame), "aim");
}

// The rolling score's eight windows: blanks before the strip's cells for 1,
// 0 and 0 after the first hit, for 2, 0 and 0 after the second.
TEST_F(WholeGame, TheScoreShowsEachHitsHundredPoints) {
  const Picture strip = ReadPicture(SourceTree() / "disc/global/overlay/score_digits.png");
  struct Case {
    int frame;
    std::vector<int> cells;  // a blank, then 0 to 9
    const char* golden;
  };
  for (const Case& c : {Case{kScoreFrame, {0, 0, 0, 0, 0, 2, 1, 1}, "score"},
                        Case{kSecondScoreFrame, {0, 0, 0, 0, 0, 3, 1, 1}, nullptr}}) {
    SCOPED_TRACE(c.frame);
    const Picture score = Frame(1, c.frame);
    EXPECT_EQ(ShownScore(score, strip), c.cells);
    if (c.golden) ExpectGolden(score, gDir / "frames1" / FrameName(c.frame), c.golden);
  }
}

// The sample person's blue (disc/cities/range/hero_skin.png), which the
// guard and the person standing by the targets both wear: the runs of
// columns holding it, one a figure.
constexpr u8 kPersonBlue[3] = {40, 110, 200};

int FiguresInView(const Picture& p) {
  std::vector<bool> column(p.width, false);
  for (u32 y = 0; y < p.height; ++y)
    for (u32 x = 0; x < p.width; ++x) column[x] = column[x] || Near(p.At(x, y), kPersonBlue, 24);
  int figures = 0;
  u32 gap = p.width;
  for (u32 x = 0; x < p.width; ++x) {
    if (!column[x]) {
      ++gap;
      continue;
    }
    figures += gap > 10;
    gap = 0;
  }
  return figures;
}

// The range's view holds the guard on its patrol beside the person standing
// by the targets, before the shot and after it.
TEST_F(WholeGame, TheGuardPatrolsInTheRangesView) {
  for (const int frame : {kAimFrame, kScoreFrame}) {
    const Picture view = Frame(1, frame);
    ASSERT_EQ(view.rgb.size(), 640u * 480 * 3);
    EXPECT_EQ(FiguresInView(view), 2) << "frame " << frame;
  }
}

// The hit function, which prints its arguments, gets the target's and the
// shot's containers, the value the shot's material hands over and the
// target's 100 points, once a shot.
TEST_F(WholeGame, TheHitFunctionGetsTheTargetTheShotItsValueAndTheHundredPoints) {
  char hit[96];
  std::snprintf(hit, sizeof hit, " ms: range_hit: <Table> <Table> 0x%08X 100\n",
                Ostvale::Crc32("range_shot_value").GetValue());
  int hits = 0;
  for (size_t at = gRun1.log.find(hit); at != std::string::npos; at = gRun1.log.find(hit, at + 1)) ++hits;
  EXPECT_EQ(hits, 2) << "two shots, two hits\n" << gRun1.log;
}

// Each shot hits the target it was aimed at: the left-hand one
// (range_target_b), then the right-hand one (range_target_a), as the
// instance the hit function names after each hit says.
TEST_F(WholeGame, EachShotHitsTheTargetItIsAimedAt) {
  std::vector<u32> targets;
  for (size_t at = gRun1.log.find(" ms: range_target: "); at != std::string::npos;
       at = gRun1.log.find(" ms: range_target: ", at + 1)) {
    unsigned name = 0;
    if (std::sscanf(gRun1.log.c_str() + at, " ms: range_target: 0x%X", &name) == 1) targets.push_back(name);
  }
  EXPECT_EQ(targets, (std::vector<u32>{Ostvale::Crc32("range_target_b").GetValue(),
                                       Ostvale::Crc32("range_target_a").GetValue()}))
      << gRun1.log;
}

// The scores of the range's board in a flash folder's save: the high-score
// record is 44 boards of 148 bytes, the first the range's, each entry a
// name of 24 bytes and its score.
std::vector<float> RangeBoard(const fs::path& nand) {
  std::string record;
  for (const auto& [name, bytes] : Files(nand)) {
    const unsigned char head[8] = {0x90, 0x1B, 0xB3, 0x92, 0x00, 0x00, 0x19, 0x70};  // the record, 6,512 bytes
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(head), 8));
    if (at != std::string::npos && at + 8 + 6512 <= bytes.size()) record = bytes.substr(at + 8, 6512);
  }
  if (record.size() != 6512u) {
    ADD_FAILURE() << "no high-score record in the save";
    return {};
  }
  auto word = [&record](size_t at) {
    return u32(u8(record[at])) << 24 | u32(u8(record[at + 1])) << 16 | u32(u8(record[at + 2])) << 8 |
           u8(record[at + 3]);
  };
  EXPECT_EQ(word(0), Ostvale::Crc32("range").GetValue());
  std::vector<float> scores;
  for (size_t entry = 0; entry < 5; ++entry) {
    const u32 score = word(4 + 28 * entry + 24);
    float value = 0;
    std::memcpy(&value, &score, 4);
    scores.push_back(value);
  }
  return scores;
}

using disc_copy::LeadsWith;

// The hits add their points to the high scores, which the game save keeps:
// the visit's one entry, raised by the second hit to 200.
TEST_F(WholeGame, TheHitsPointsGoIntoTheSave) {
  EXPECT_EQ(RangeBoard(gDir / "nand1"), (std::vector<float>{200, 0, 0, 0, 0}));
}

// The score goes on past three digits as the board and the save do: twelve
// hits on the left-hand target show 1200 and save it.
TEST_F(WholeGame, TwelveHitsShowAndSaveTwelveHundred) {
  constexpr int kFirstShot = 1070, kShotEvery = 100, kFrames = 2400;
  std::string timeline = "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n";
  for (int at = kFirstShot; at < kFirstShot + 12 * kShotEvery; at += kShotEvery)
    timeline += std::to_string(at) + " a pointer 387 355\n" + std::to_string(at + 3) + " pointer 387 355\n";
  const Played run = PlayToLastFrame("twelve", timeline, kFrames);
  ASSERT_EQ(run.code, 0) << run.log;
  const Picture strip = ReadPicture(SourceTree() / "disc/global/overlay/score_digits.png");
  EXPECT_EQ(ShownScore(ReadPicture(gDir / "twelve/frames" / FrameName(kFrames)), strip),
            (std::vector<int>{0, 0, 0, 0, 2, 3, 1, 1}));
  EXPECT_EQ(RangeBoard(gDir / "twelve/nand"), (std::vector<float>{1200, 0, 0, 0, 0}));
}

// A disc copy whose save notices ("saved") stand for a second before its
// status script answers them, as a player reading them would: the disc's
// two functions are renamed and called from the test's own, which hold the
// answer back. A save has written its file by the time it shows the notice,
// and runs until the notice is answered.
constexpr const char* kHeldNotices = R"(
-- Added by WholeGameTest: each save notice stands for 60 frames.
function savegame_message_eamemkcmegaeaaaa(title, a, b, text)
  held_notice = 0
  -- The save's title, and the line of its result.
  if title == 0x5CCB86E9 and a == 0xCBD4FDE3 then
    held_notice = 60
  end
  savegame_message_eamemkcmegaeaaaa_disc(title, a, b, text)
end

function savegame_tick_ackigagmiaeeaaaa(dt, input)
  if held_notice == nil then
    held_notice = 0
  end
  if held_notice > 0 then
    held_notice = held_notice - 1
    if held_notice == 0 then
      print("save notice read")
    end
    return
  end
  savegame_tick_ackigagmiaeeaaaa_disc(dt, input)
end
)";

// A hit that lands while the last hit's save runs is saved once that save
// ends: the game owes it the save it could not ask for then. A save of the
// sample disc ends a few frames after its hit, before the launcher can fire
// again, so this run's disc holds each save's notice for a second. Two hits
// 35 frames apart then land within the first one's save, which has written
// the first hit's 100 already: the save holds 200, and two saves ran, only
// when the second hit's save is made after the first.
TEST_F(WholeGame, AHitWhileTheLastHitsSaveRunsIsSavedOnceItEnds) {
  constexpr int kFrames = 1300;
  const fs::path disc = gDir / "held-notice-disc", nand = gDir / "held-notice-nand",
                 timeline = gDir / "held-notice.timeline";
  fs::copy(SourceTree() / "disc", disc, fs::copy_options::recursive);
  ASSERT_TRUE(WrapSaveStatus(disc, kHeldNotices));
  fs::create_directories(nand);
  std::ofstream(timeline) << "130 a\n133\n760 1\n763\n790 1\n793\n990 pointer 387 355\n"
                             "1070 a pointer 387 355\n1073 pointer 387 355\n"
                             "1105 a pointer 387 355\n1108 pointer 387 355\n";
  const Played run = Play("a hit while the last hit's save runs",
                          {"--headless", "--fixed-step", "--frames", std::to_string(kFrames), "--script-print",
                           "--input-timeline", timeline.string(), "--disc", disc.string(), "--nand", nand.string()},
                          kFrames);
  ASSERT_EQ(run.code, 0) << run.log;
  // From the first hit on: the boot's new save on the fresh flash shows its
  // notice before it.
  const size_t firstHit = run.log.find(" ms: range_hit: ");
  ASSERT_NE(firstHit, std::string::npos) << run.log;
  auto where = [&run, firstHit](const std::string& text) {
    std::vector<size_t> found;
    for (size_t at = run.log.find(text, firstHit); at != std::string::npos; at = run.log.find(text, at + 1))
      found.push_back(at);
    return found;
  };
  const std::vector<size_t> hits = where(" ms: range_hit: "), notices = where(" ms: save notice read\n");
  ASSERT_EQ(hits.size(), 2u) << run.log;
  ASSERT_FALSE(notices.empty()) << run.log;
  EXPECT_LT(hits[1], notices[0]) << "the second hit came after the first hit's save\n" << run.log;
  EXPECT_EQ(notices.size(), 2u) << "the first hit's save and the one the second was owed\n" << run.log;
  EXPECT_EQ(RangeBoard(nand), (std::vector<float>{200, 0, 0, 0, 0}));
}

// The title menu of the same run loads the game just saved, and so does a
// later run's.
TEST_F(WholeGame, TheSaveLoadsInTheSameRunAndALaterOne) {
  EXPECT_NE(gRun1.log.find(LeadsWith(200)), std::string::npos) << gRun1.log;
  EXPECT_EQ(gRun3.code, 0) << gRun3.log;
  EXPECT_NE(gRun3.log.find(LeadsWith(200)), std::string::npos) << gRun3.log;
}

// The best scores outlive a new game: a save whose board leads with 500 (one
// visit of five hits, one entry), a new game in a later run that scores 100
// and quits, which enters beneath it, and a third run that loads the save,
// which still leads with 500.
TEST_F(WholeGame, ANewGameKeepsTheSavedBestScores) {
  fs::create_directories(gDir / "best1");
  auto play = [](const char* what, const char* timeline, const fs::path& nand, int frames) {
    return Play(what,
                {"--headless", "--fixed-step", "--frames", std::to_string(frames), "--verbose", "--input-timeline",
                 (SourceTree() / "tests/boot" / timeline).string(), "--nand", nand.string()},
                frames);
  };
  const Played five = play("best scores 1, five hits", "BestScores.timeline", gDir / "best1", 2450);
  ASSERT_EQ(five.code, 0) << five.log;
  ASSERT_EQ(RangeBoard(gDir / "best1"), (std::vector<float>{500, 0, 0, 0, 0}));
  fs::copy(gDir / "best1", gDir / "best2", fs::copy_options::recursive);
  const Played fresh = play("best scores 2, a new game", "BestScoresNewGame.timeline", gDir / "best2", 1600);
  ASSERT_EQ(fresh.code, 0) << fresh.log;
  EXPECT_EQ(RangeBoard(gDir / "best2"), (std::vector<float>{500, 100, 0, 0, 0}));
  fs::copy(gDir / "best2", gDir / "best3", fs::copy_options::recursive);
  const Played load = play("best scores 3, the load", "WholeGameLoad.timeline", gDir / "best3", kLoadFrames);
  ASSERT_EQ(load.code, 0) << load.log;
  EXPECT_NE(load.log.find(LeadsWith(500)), std::string::npos) << load.log;
}

// A disc lacking the function the boot check calls back never reads the
// saved games, so its title menu never offers the one run 1 saved: a new
// game from it, a hit and the hit's save leave that save's board leading
// with 200, the save refused in one line, rather than written over by the
// new game's board of 100.
TEST_F(WholeGame, ANewGameOnADiscThatNeverReadsTheSavedGamesLeavesTheSavedBoard) {
  ASSERT_EQ(RangeBoard(gDir / "nand1"), (std::vector<float>{200, 0, 0, 0, 0}));
  const fs::path disc = gDir / "nocallback-disc", nand = gDir / "nocallback-nand";
  fs::copy(SourceTree() / "disc", disc, fs::copy_options::recursive);
  const fs::path frontend = disc / "global/scripts/frontend.ds";
  std::string text;
  {
    std::ifstream in(frontend, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = text.find("function frontend_bootchecked(");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + std::strlen("function frontend_bootchecked"), "_gone");
  std::ofstream(frontend, std::ios::binary | std::ios::trunc) << text;
  fs::copy(gDir / "nand1", nand, fs::copy_options::recursive);
  const Played run = Play("a new game on a disc that never reads the saved games",
                          {"--headless", "--fixed-step", "--frames", "1600", "--script-print", "--input-timeline",
                           (SourceTree() / "tests/boot/BestScoresNewGame.timeline").string(), "--disc", disc.string(),
                           "--nand", nand.string()},
                          1600);
  ASSERT_EQ(run.code, 0) << run.log;
  EXPECT_NE(run.log.find("'frontend_bootchecked', which no script of the disc defines"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("range_hit"), std::string::npos) << "the new game's hit\n" << run.log;
  EXPECT_EQ(RangeBoard(nand), (std::vector<float>{200, 0, 0, 0, 0}));
  const std::string refused =
      "SaveGame: /save/game1.dat holds a saved game this run has not read; it is kept, and no save writes over it "
      "until it is read\n";
  EXPECT_NE(run.log.find(refused), std::string::npos) << run.log;
}

// Under the address checker the path is played once, keeping no frames, with
// the leak check on and the frames of returned functions kept apart (a stream
// read or callback that writes into one fails): the game is taken down in
// order at the end of its budget, and the checker has nothing to report.
TEST(WholeGameChecked, ThePathEndsAtItsBudgetWithNothingToReport) {
#ifndef BRASH_TEST_SANITIZED
  GTEST_SKIP() << "the main build plays the path in the WholeGame tests";
#else
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  const fs::path nand = fs::temp_directory_path() / ("brash-whole-game-checked-" + std::to_string(getpid()));
  fs::remove_all(nand);
  fs::create_directories(nand);
  setenv("ASAN_OPTIONS", "detect_leaks=1:detect_stack_use_after_return=1", 1);
  const Played run =
      Play("the path, checked",
           {"--headless", "--fixed-step", "--frames", std::to_string(kPathFrames), "--verbose", "--input-timeline",
            (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--nand", nand.string()},
           kPathFrames);
  fs::remove_all(nand);
  EXPECT_EQ(run.code, 0) << run.log;
  EXPECT_EQ(States(run.log), kPathStates) << run.log;
  EXPECT_EQ(run.log.find("Sanitizer"), std::string::npos) << run.log;
#endif
}

}  // namespace

}  // namespace whole_game_test

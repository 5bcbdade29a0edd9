// The range's shots as a player aims them: the game program run headless on
// a timeline this test writes from its table of pointer positions (the
// centre, the four corners and the lower quarter of each target's face, then
// one between the targets whose landing point the right-hand board hides,
// one beside each edge and one under each board, then one fired as the
// pointer moves), every frame captured and the mix written out; and runs of
// their own for the sensor bar above the screen and for the boards' edges.
// The runs cost a minute of CPU, so the sanitizer builds leave them out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "sdk/audio/AudioFormats.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"

namespace range_shot_test {

namespace {

namespace fs = std::filesystem;

// A shot of the table: the pointer rests from `at` (a timeline frame), A is
// pressed 60 frames later and the pointer stays 40 more.
struct Shot {
  const char* what;
  int x, y;            // the pointer, 0..639 and 0..479
  const char* target;  // the instance it must hit, or null for none
};

// The face of each board is 1.2 m square; its corners here are 0.45 m from
// its centre each way, and its lower quarter is 0.5 m under its centre. The
// right-hand target is range_target_a (x = -3), the left-hand one
// range_target_b (x = 3), as the range's camera sees them. The shots that
// score come first.
const Shot kShots[] = {
    {"right-hand centre", 555, 357, "range_target_a"},
    {"right-hand outer top corner", 569, 315, "range_target_a"},
    {"right-hand inner top corner", 542, 316, "range_target_a"},
    {"right-hand outer bottom corner", 569, 398, "range_target_a"},
    {"right-hand inner bottom corner", 542, 399, "range_target_a"},
    {"right-hand lower quarter", 555, 403, "range_target_a"},
    {"left-hand centre", 375, 357, "range_target_b"},
    {"left-hand inner top corner", 389, 316, "range_target_b"},
    {"left-hand outer top corner", 362, 315, "range_target_b"},
    {"left-hand inner bottom corner", 389, 399, "range_target_b"},
    {"left-hand outer bottom corner", 362, 398, "range_target_b"},
    {"left-hand lower quarter", 375, 403, "range_target_b"},
    // Between the boards, 0.4 m past the right-hand one's inner edge, onto
    // the wall behind it as the camera sees it.
    {"between the targets", 525, 362, nullptr},
    // Beside each board, 0.4 m past its other edges, and under it: the shot
    // flies past onto the wall or the floor.
    {"beside the right-hand outer edge", 585, 355, nullptr},
    {"under the right-hand board", 555, 449, nullptr},
    {"beside the left-hand outer edge", 346, 355, nullptr},
    {"beside the left-hand inner edge", 405, 358, nullptr},
    {"under the left-hand board", 375, 449, nullptr},
};
constexpr int kScoring = 12;
constexpr int kFirstShot = 900;
// Past 1,000 points the score rolls for over a second: a shot every two
// seconds lets each launch be heard apart from the roll before it.
constexpr int kShotEvery = 120;
// The shot between the targets waits for the score's roll to end, so that
// its launch is heard on its own; the shots beside the boards follow it once
// the frames looked at while it flies are past.
constexpr int kBetween = kFirstShot + kShotEvery * kScoring;
constexpr int kBeside = kBetween + 150;
// Last, once the shots beside the boards are gone, the pointer rests on the
// wall, then moves with the press of A.
constexpr int kMovingPress = kBeside + kShotEvery * (int(std::size(kShots)) - kScoring - 1) + 250;
constexpr int kFrames = kMovingPress + 150;

// From the strap warning into the range, as a new game.
constexpr const char* kIntoTheRange = "# Written by RangeShotTest.\n130 a\n133\n700 1\n703\n730 1\n733\n";

void ShotLines(std::ostream& t, int at, const Shot& s, int rest = 60) {
  t << at << " pointer " << s.x << ' ' << s.y << '\n';
  t << at + rest << " a pointer " << s.x << ' ' << s.y << '\n';
  t << at + rest + 3 << " pointer " << s.x << ' ' << s.y << '\n';
}

std::string Timeline() {
  std::ostringstream t;
  t << kIntoTheRange;
  for (int i = 0; i < int(std::size(kShots)); ++i) {
    const int at = i < kScoring    ? kFirstShot + kShotEvery * i
                   : i == kScoring ? kBetween
                                   : kBeside + kShotEvery * (i - kScoring - 1);
    ShotLines(t, at, kShots[i]);
  }
  t << kMovingPress - 150 << " pointer 320 100\n";
  t << kMovingPress << " a pointer 375 357\n" << kMovingPress + 3 << " pointer 375 357\n";
  return t.str();
}

// What the reticle and the shot look like in one captured frame.
struct Seen {
  int tinted = 0;         // pixels of the launcher's reticle tint
  int white = 0;          // pixels of the reticle's flash
  double cx = 0, cy = 0;  // the middle of the reticle's pixels, either colour
  int shot = 0;           // pixels of a shot's orange below the score
};

bool Near(const u8* px, int r, int g, int b, int tolerance) {
  return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance;
}

Seen Look(const fs::path& path) {
  Seen s;
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  std::string error;
  if (!ReadPng(path.string(), &rgb, &width, &height, &error) || width != 640 || height != 480) {
    ADD_FAILURE() << path << ": " << error;
    return s;
  }
  double sx = 0, sy = 0;
  for (u32 y = 80; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u8* px = &rgb[(size_t(y) * width + x) * 3];
      const bool tinted = Near(px, 64, 224, 255, 12);  // the launcher's "color" in archetyp.at
      const bool white = px[0] >= 245 && px[1] >= 245 && px[2] >= 245;
      s.tinted += tinted;
      s.white += white;
      if (tinted || white) sx += x, sy += y;
      // A lit face of the shot (its texture is 255, 140, 30).
      s.shot += px[0] >= 120 && px[2] <= 50 && px[1] * 100 >= px[0] * 35 && px[1] * 100 <= px[0] * 65;
    }
  if (s.tinted + s.white > 0) s.cx = sx / (s.tinted + s.white), s.cy = sy / (s.tinted + s.white);
  return s;
}

struct Hit {
  unsigned ms;  // the script clock's
  std::string target;
};

// The targets a run's log says were hit, in order.
std::vector<Hit> TimedHits(const std::string& log) {
  std::vector<Hit> hit;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    unsigned ms = 0, name = 0;
    if (std::sscanf(line.c_str(), "script %u ms: range_target: 0x%X", &ms, &name) == 2) {
      hit.push_back({ms, "unknown"});
      for (const char* target : {"range_target_a", "range_target_b"})
        if (Ostvale::Crc32(target).GetValue() == name) hit.back().target = target;
    }
  }
  return hit;
}

std::vector<std::string> Hits(const std::string& log) {
  std::vector<std::string> hit;
  for (const Hit& h : TimedHits(log)) hit.push_back(h.target);
  return hit;
}

// Where a board is on the screen: the box of the pixels of its colour, below
// the score.
struct Box {
  int x0 = 640, y0 = 480, x1 = -1, y1 = -1;
  bool Holds(double x, double y, int grow) const {
    return x >= x0 - grow && x <= x1 + grow && y >= y0 - grow && y <= y1 + grow;
  }
};

Box BoardBox(const fs::path& path, int r, int g, int b) {
  Box box;
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  std::string error;
  if (!ReadPng(path.string(), &rgb, &width, &height, &error)) {
    ADD_FAILURE() << path << ": " << error;
    return box;
  }
  for (u32 y = 80; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      if (!Near(&rgb[(size_t(y) * width + x) * 3], r, g, b, 12)) continue;
      box = {std::min(box.x0, int(x)), std::min(box.y0, int(y)), std::max(box.x1, int(x)), std::max(box.y1, int(y))};
    }
  return box;
}

std::string FrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", frame);
  return name;
}

class RangeShot : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kSanitizedBuild || !fs::exists(GameProgram())) return;
    gDir = fs::temp_directory_path() / ("brash-range-shot-" + std::to_string(getpid()));
    fs::remove_all(gDir);
    fs::create_directories(gDir / "nand");
    std::ofstream(gDir / "shots.timeline") << Timeline();
    Program run =
        Start({"--headless", "--fixed-step", "--frames", std::to_string(kFrames), "--script-print", "--input-timeline",
               (gDir / "shots.timeline").string(), "--capture", (gDir / "frames").string(), "--audio-out",
               (gDir / "mix.wav").string(), "--nand", (gDir / "nand").string()});
    gCode = Wait(run, std::chrono::seconds(600));
    gLog = run.text;
  }
  static void TearDownTestSuite() {
    if (!gDir.empty()) fs::remove_all(gDir);
    gDir.clear();
    gLog.clear();
  }
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    ASSERT_EQ(gCode, 0) << gLog;
  }
  static Seen Frame(int frame) { return Look(gDir / "frames" / FrameName(frame)); }

  static inline fs::path gDir;
  static inline int gCode = -1;
  static inline std::string gLog;
};

// Wherever the reticle lies on either target's face, the shot scores on that
// target, once; the shots between and beside the targets score nothing.
TEST_F(RangeShot, AShotAnywhereOnEitherTargetsFaceHitsThatTargetAndBesideItNone) {
  const std::vector<std::string> hit = Hits(gLog);
  std::vector<std::string> expected;
  for (const Shot& s : kShots)
    if (s.target) expected.push_back(s.target);
  ASSERT_EQ(hit.size(), expected.size()) << gLog;
  for (size_t i = 0; i < hit.size(); ++i) EXPECT_EQ(hit[i], expected[i]) << kShots[i].what;
}

// The console's sensor bar above the screen widens a remote's reach above
// it; the mouse's is the screen either way, and it aims as with the bar below.
TEST_F(RangeShot, WithTheSensorBarAboveTheScreenTheSamePointerHitsTheSameTarget) {
  const fs::path dir = gDir / "bar-above";
  fs::create_directories(dir / "nand");
  std::ostringstream t;
  t << kIntoTheRange;
  const Shot* centres[] = {&kShots[0], &kShots[6]};
  int at = kFirstShot;
  for (const Shot* s : centres) {
    ShotLines(t, at, *s);
    at += kShotEvery * 2;
  }
  std::ofstream(dir / "shots.timeline") << t.str();
  Program run =
      Start({"--headless", "--fixed-step", "--sensor-bar-above", "--frames", std::to_string(at), "--script-print",
             "--input-timeline", (dir / "shots.timeline").string(), "--nand", (dir / "nand").string()});
  ASSERT_EQ(Wait(run, std::chrono::seconds(600)), 0) << run.text;
  EXPECT_EQ(Hits(run.text), (std::vector<std::string>{centres[0]->target, centres[1]->target})) << run.text;
}

// Aimed between the targets, the landing point lies on the wall behind the
// right-hand board as the camera sees it: the board hides the reticle, which
// is never drawn on a face it does not land on. Captured frames run up to
// some 40 ahead of the timeline's, so the frames looked at lie where the
// pointer rests on that spot either way.
TEST_F(RangeShot, TheReticleBehindABoardIsNotDrawnOnIt) {
  for (int frame = kBetween + 70; frame <= kBetween + 100; frame += 5) {
    const Seen s = Frame(frame);
    EXPECT_LT(s.tinted + s.white, 20) << "a reticle drawn at (" << s.cx << ", " << s.cy << ") in frame " << frame;
  }
  // As a check that the frames show a reticle where one lands in sight.
  const Seen onFace = Frame(kFirstShot + 80);
  EXPECT_GE(onFace.tinted, 100) << "no reticle on the right-hand target's face";
}

// The launcher stands out of view and its shot comes into view some 25
// frames after the press: the press shows at once as the reticle's white
// flash, in the frame the reticle starts to follow the pointer that moved
// with it, and it is heard as the launch's sound.
TEST_F(RangeShot, ThePressIsSeenAtOnceAndHeard) {
  const int from = kMovingPress - 20, to = kMovingPress + 120;
  std::vector<Seen> seen;
  for (int frame = from; frame < to; ++frame) seen.push_back(Frame(frame));
  int moved = -1, flash = -1, ball = -1, back = -1;
  for (size_t i = 1; i < seen.size(); ++i) {
    const Seen& s = seen[i];
    const int frame = from + int(i);
    if (moved < 0 && std::hypot(s.cx - seen[0].cx, s.cy - seen[0].cy) > 1.0) moved = frame;
    if (flash < 0 && s.white >= 20) flash = frame;
    if (flash >= 0 && back < 0 && s.white < 20 && s.tinted >= 20) back = frame;
    if (flash >= 0 && ball < 0 && s.shot > 0) ball = frame;
  }
  ASSERT_GE(seen[0].tinted, 20) << "no reticle before the press";
  ASSERT_GT(moved, 0) << "the reticle never follows the pointer";
  ASSERT_GT(flash, 0) << "the reticle never flashes";
  EXPECT_LE(flash, moved + 1) << "the flash comes late";
  EXPECT_GE(flash, moved - 1) << "the flash comes before the press";
  ASSERT_GT(back, 0) << "the flash never ends";
  EXPECT_LE(back - flash, 15) << "the flash lasts too long";
  ASSERT_GT(ball, 0) << "the shot is never seen";
  EXPECT_GE(ball - flash, 15) << "the shot came into view at once: the flash is not what marks the press";

  // The mix: every shot's launch, quieter than a hit's click, then for each
  // hit its click the shot's flight later.
  std::ifstream in(gDir / "mix.wav", std::ios::binary);
  const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  audiokit::WavInfo info = {};
  ASSERT_TRUE(audiokit::Wav_Parse(bytes.data(), u32(bytes.size()), u32(bytes.size()), &info, "mix.wav"));
  ASSERT_EQ(info.channels, 2);
  struct Burst {
    double at, end;
    int peak;
  };
  // Sounds louder than 2,000 parted by more than 100 ms of quiet.
  std::vector<Burst> bursts;
  for (u32 i = 0; i < info.frames; ++i) {
    const size_t at = info.dataOffset + 4 * size_t(i);
    const int v = std::abs(int(s16(bytes[at] | bytes[at + 1] << 8)));
    if (v <= 2000) continue;
    const double t = double(i) / info.rate;
    if (bursts.empty() || t - bursts.back().end > 0.1) bursts.push_back({t, t, 0});
    bursts.back().end = t;
    bursts.back().peak = std::max(bursts.back().peak, v);
  }
  // From the first short one, the first shot's launch: the boot's sound and
  // the title's music last seconds.
  std::vector<double> launches, clicks;
  bool range = false;
  for (const Burst& b : bursts) {
    range = range || b.end - b.at < 0.5;
    if (range) (b.peak > 20000 ? clicks : launches).push_back(b.at);
  }
  std::ostringstream heard;
  for (const Burst& b : bursts) heard << b.at << '-' << b.end << " s peak " << b.peak << '\n';
  ASSERT_EQ(clicks.size(), size_t(kScoring)) << "a click for every hit; the sounds:\n" << heard.str();
  EXPECT_EQ(launches.size(), std::size(kShots) + 1) << "a launch's sound for every shot; the sounds:\n" << heard.str();
  for (double click : clicks) {
    const auto before = std::find_if(launches.rbegin(), launches.rend(), [&](double t) { return t < click; });
    ASSERT_NE(before, launches.rend()) << "a click at " << click << " s without a launch before it";
    EXPECT_GT(click - *before, 0.4) << "the launch's sound at " << *before << " s comes with the hit";
    EXPECT_LT(click - *before, 1.0) << "the hit's click at " << click << " s follows no launch";
  }
}

// At each edge of each board, a shot whose path passes within the ball's
// radius of the edge, which clips it, and one a little further out, which
// passes it, and on the face where a step of the path ends just short of the
// board: the reticle stands on the board exactly where the shot scores,
// and beside the board, or hidden behind it, where the shot passes. The
// pointer rests long before each press, and each shot's frame is one where
// it has rested a second whichever way the captured frames run ahead.
TEST_F(RangeShot, AtEachEdgeTheReticleStandsOnTheBoardExactlyWhereTheShotScores) {
  const Shot shots[] = {
      {"right-hand centre", 555, 357, "range_target_a"},  // the first hit times the others
      {"right-hand left edge, clipped", 535, 357, "range_target_a"},
      {"right-hand left edge, passed", 531, 357, nullptr},
      {"right-hand right edge, clipped", 577, 357, "range_target_a"},
      {"right-hand right edge, passed", 580, 357, nullptr},
      {"right-hand top edge, clipped", 555, 288, "range_target_a"},
      {"right-hand top edge, passed", 555, 276, nullptr},
      {"right-hand bottom edge, clipped", 555, 417, "range_target_a"},
      {"right-hand bottom edge, passed", 555, 427, nullptr},
      {"left-hand left edge, clipped", 355, 357, "range_target_b"},
      {"left-hand left edge, passed", 351, 357, nullptr},
      {"left-hand right edge, clipped", 397, 357, "range_target_b"},
      {"left-hand right edge, passed", 401, 357, nullptr},
      {"left-hand top edge, clipped", 375, 288, "range_target_b"},
      {"left-hand top edge, passed", 375, 276, nullptr},
      {"left-hand bottom edge, clipped", 375, 417, "range_target_b"},
      {"left-hand bottom edge, passed", 375, 427, nullptr},
      // On the left-hand face where a step of the ball's path ends within a
      // millimetre of the board: the reticle stood on the wall beside it.
      {"left-hand face, a step's end short of it", 392, 358, "range_target_b"},
      {"left-hand lower face, a step's end short of it", 380, 408, "range_target_b"},
      {"left-hand bottom, a step's end short of it", 380, 414, "range_target_b"},
      {"left-hand right edge, a step's end short of it", 395, 360, "range_target_b"},
      {"left-hand centre", 375, 357, "range_target_b"},  // and the last hit the pace of the script clock
  };
  constexpr int kStart = kFirstShot + 100, kEvery = 150, kRest = 130, kLooked = 120;
  const fs::path dir = gDir / "edges";
  fs::create_directories(dir / "nand");
  std::ostringstream t;
  t << kIntoTheRange << kFirstShot << " pointer 320 100\n";
  for (int i = 0; i < int(std::size(shots)); ++i) ShotLines(t, kStart + kEvery * i, shots[i], kRest);
  std::ofstream(dir / "shots.timeline") << t.str();
  const int frames = kStart + kEvery * int(std::size(shots)) + 150;
  Program run = Start({"--headless", "--fixed-step", "--frames", std::to_string(frames), "--script-print",
                       "--input-timeline", (dir / "shots.timeline").string(), "--capture", (dir / "frames").string(),
                       "--capture-every", "10", "--nand", (dir / "nand").string()});
  ASSERT_EQ(Wait(run, std::chrono::seconds(600)), 0) << run.text;

  // The boards' colours (disc/cities/range/target_a.png, target_b.png, lit),
  // while the reticle stands on the wall above them.
  const fs::path before = dir / "frames" / FrameName(kStart - 10);
  const Box boards[] = {BoardBox(before, 132, 23, 25), BoardBox(before, 140, 113, 10)};
  const char* names[] = {"range_target_a", "range_target_b"};
  for (const Box& b : boards) ASSERT_GT(b.x1, b.x0) << "no board in " << before;

  const std::vector<Hit> hits = TimedHits(run.text);
  ASSERT_GE(hits.size(), 2u) << run.text;
  const double every = double(hits.back().ms - hits[0].ms) / double(std::size(shots) - 1);
  std::vector<std::string> scored(std::size(shots));
  for (const Hit& h : hits) {
    const double shot = double(h.ms - hits[0].ms) / every;
    const size_t i = size_t(std::lround(shot));
    ASSERT_LT(i, std::size(shots)) << h.ms << " ms: " << h.target;
    ASSERT_LT(std::fabs(shot - double(i)), 0.25) << h.ms << " ms: a hit between two shots";
    scored[i] = h.target;
  }
  for (size_t i = 0; i < std::size(shots); ++i) {
    const Shot& s = shots[i];
    SCOPED_TRACE(s.what);
    const Seen seen = Look(dir / "frames" / FrameName(kStart + kEvery * int(i) + kLooked));
    const bool shown = seen.tinted >= 100;
    std::string standsOn;
    for (size_t b = 0; b < std::size(boards); ++b)
      if (shown && boards[b].Holds(seen.cx, seen.cy, 3)) standsOn = names[b];
    const std::string where =
        "the reticle " +
        (shown ? "at (" + std::to_string(seen.cx) + ", " + std::to_string(seen.cy) + ")" : std::string("hidden"));
    EXPECT_EQ(scored[i], s.target ? s.target : "") << where;
    if (!scored[i].empty())
      EXPECT_EQ(standsOn, scored[i]) << where << ": the shot scores";
    else
      EXPECT_EQ(standsOn, "") << where << ": the shot scores nothing";
  }
}

}  // namespace

}  // namespace range_shot_test

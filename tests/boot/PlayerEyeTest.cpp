// The sample disc looked at and listened to as a new player meets it: the
// game program run headless on tests/boot/PlayerEye.timeline (from the title
// into the range, two hits, a pause left with B, a miss, the pointer swept
// over the screen), every second frame captured and the mix written out. The
// run costs half a minute of CPU, so the sanitizer builds leave it out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/audio/AudioFormats.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"

namespace player_eye_test {

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 1760;
constexpr int kEvery = 2;
// Captured frames, which run some 40 ahead of the timeline's (a frame the
// program presents without reading the remote counts only here): by the
// first the range has faded in and no shot has been fired (the timeline
// fires at its 1,000); by the second the pointer is on its last place before
// the sweep over the screen.
constexpr int kRangeIn = 1000;
constexpr int kSweep = 1500;

// What one captured frame shows, as the checks read it.
struct Seen {
  int frame = 0;
  double mean = 0;        // of every channel of every pixel, 0 to 255
  int brightest = 0;      // the largest channel value
  double band = 0;        // the title bands' golden stripes (rows 40 and 376), mean red
  bool titleKey = false;  // the middle of the title centre's emblem at the screen's middle
  int rims = 0;           // pixels of the score frame's rim colour where the score stands
  int reticle = 0;        // pixels of the launcher's reticle tint
  int shot = 0;           // pixels of a shot's orange below the score
};

bool Near(const u8* px, int r, int g, int b, int tolerance) {
  return std::abs(px[0] - r) <= tolerance && std::abs(px[1] - g) <= tolerance && std::abs(px[2] - b) <= tolerance;
}

// A lit face of the shot (its texture is 255, 140, 30): orange, not the
// targets' red or yellow.
bool ShotOrange(const u8* px) {
  return px[0] >= 120 && px[2] <= 50 && px[1] * 100 >= px[0] * 35 && px[1] * 100 <= px[0] * 65;
}

Seen Look(const fs::path& path, int frame) {
  Seen s;
  s.frame = frame;
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  std::string error;
  if (!ReadPng(path.string(), &rgb, &width, &height, &error) || width != 640 || height != 480) {
    ADD_FAILURE() << path << ": " << error;
    return s;
  }
  auto at = [&](u32 x, u32 y) { return &rgb[(size_t(y) * width + x) * 3]; };
  double sum = 0;
  for (u8 v : rgb) {
    sum += v;
    s.brightest = std::max(s.brightest, int(v));
  }
  s.mean = sum / double(rgb.size());
  double stripes = 0;
  for (u32 x = 0; x < 500; ++x) stripes += at(x, 40)[0] + at(x, 376)[0];  // left of the load icon
  s.band = stripes / 1000;
  s.titleKey = Near(at(320, 240), 255, 220, 60, 24);
  for (u32 y = 20; y < 75; ++y)
    for (u32 x = 260; x < 380; ++x) s.rims += Near(at(x, y), 230, 180, 40, 20);
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      s.reticle += Near(at(x, y), 64, 224, 255, 12);  // the launcher's "color" in archetyp.at
      s.shot += y >= 80 && ShotOrange(at(x, y));
    }
  return s;
}

std::string FrameName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", frame);
  return name;
}

// Runs of the left channel louder than 2,000 separated by at least 10 ms of
// quiet, grouped where less than 300 ms part them: a hit's click starts a
// group, the score's ticks follow in it.
struct Burst {
  u32 at;
  int peak;
};
std::vector<std::vector<Burst>> SoundGroups(const std::vector<s16>& left, u32 rate) {
  std::vector<std::vector<Burst>> groups;
  u32 last = 0;
  bool any = false;
  for (u32 i = 0; i < left.size(); ++i) {
    const int v = std::abs(int(left[i]));
    if (v <= 2000) continue;
    if (!any || i - last > rate / 100) {
      if (!any || i - last > rate * 3 / 10) groups.emplace_back();
      groups.back().push_back({i, v});
    } else {
      groups.back().back().peak = std::max(groups.back().back().peak, v);
    }
    last = i;
    any = true;
  }
  return groups;
}

class PlayerEye : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kSanitizedBuild || !fs::exists(GameProgram())) return;
    gDir = fs::temp_directory_path() / ("brash-player-eye-" + std::to_string(getpid()));
    fs::remove_all(gDir);
    fs::create_directories(gDir / "nand");
    Program run = Start({"--headless", "--fixed-step", "--frames", std::to_string(kFrames), "--script-print",
                         "--verbose", "--input-timeline", (SourceTree() / "tests/boot/PlayerEye.timeline").string(),
                         "--capture", (gDir / "frames").string(), "--capture-every", std::to_string(kEvery),
                         "--audio-out", (gDir / "mix.wav").string(), "--nand", (gDir / "nand").string()});
    gCode = Wait(run, std::chrono::seconds(600));
    gLog = run.text;
    for (int frame = kEvery; frame <= kFrames; frame += kEvery)
      gSeen.push_back(Look(gDir / "frames" / FrameName(frame), frame));
  }
  static void TearDownTestSuite() {
    if (!gDir.empty()) fs::remove_all(gDir);
    gDir.clear();
    gSeen.clear();
    gLog.clear();
  }
  void SetUp() override {
    if (kSanitizedBuild) GTEST_SKIP() << "the game runs in the main build only: under the sanitizers it takes too long";
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
    ASSERT_EQ(gCode, 0) << gLog;
    ASSERT_EQ(gSeen.size(), size_t(kFrames / kEvery));
  }
  // The captured frames from..to (to excluded).
  static std::vector<Seen> Frames(int from, int to) {
    std::vector<Seen> out;
    for (const Seen& s : gSeen)
      if (s.frame >= from && s.frame < to) out.push_back(s);
    return out;
  }
  // The first frame of the title: its centre drawn whole after the movies.
  static int FirstTitleFrame() {
    for (const Seen& s : gSeen)
      if (s.titleKey) return s.frame;
    return kRangeIn;
  }

  static inline fs::path gDir;
  static inline int gCode = -1;
  static inline std::string gLog;
  static inline std::vector<Seen> gSeen;
};

// From the title's first frame until the range is played, screens change
// through fades: no frame is wholly black, nothing jumps from one frame to
// the next, and the title's bands are there from its first frame and come
// and go only with the fades.
TEST_F(PlayerEye, TheWayFromTheTitleIntoTheRangeFadesWithoutBlackFramesOrLostBands) {
  const std::vector<Seen> path = Frames(FirstTitleFrame(), kRangeIn);
  ASSERT_GT(path.size(), 200u) << "no title before the range";
  EXPECT_GT(path.front().band, 190) << "the title's bands are missing from its first frame " << path.front().frame;
  for (size_t i = 0; i < path.size(); ++i) {
    const Seen& s = path[i];
    EXPECT_GT(s.brightest, 2) << "frame " << s.frame << " is black";
    if (i == 0) continue;
    const Seen& before = path[i - 1];
    EXPECT_LE(std::abs(s.mean - before.mean), 16) << "a cut at frame " << s.frame;
    EXPECT_LE(std::abs(s.band - before.band), 45) << "the bands jump at frame " << s.frame;
  }
}

// Once the strap warning has faded out and the boot movies have faded in,
// each movie holds its last picture until the next one (and the title after
// the last) has one: no frame is wholly black on the way.
TEST_F(PlayerEye, TheBootMoviesFollowOneAnotherWithoutBlackFrames) {
  size_t first = 0;
  while (first < gSeen.size() && gSeen[first].brightest <= 2) ++first;  // the strap is white
  while (first < gSeen.size() && gSeen[first].brightest > 2) ++first;
  while (first < gSeen.size() && gSeen[first].brightest <= 2) ++first;  // its fade out, the movies' fade in
  ASSERT_LT(first, gSeen.size());
  const std::vector<Seen> movies = Frames(gSeen[first].frame, FirstTitleFrame());
  ASSERT_GT(movies.size(), 60u) << "no boot movies";
  for (const Seen& s : movies) EXPECT_GT(s.brightest, 2) << "frame " << s.frame << " is black";
}

// The score's frame is not drawn on the black of the loading screens: it
// comes with the range.
TEST_F(PlayerEye, TheScoreShowsOnlyOnceTheRangeIsDrawn) {
  int black = 0;
  for (const Seen& s : Frames(FirstTitleFrame(), kRangeIn)) {
    if (s.mean >= 5) continue;
    ++black;
    EXPECT_EQ(s.rims, 0) << "the score's frame on the black of frame " << s.frame;
  }
  EXPECT_GT(black, 30) << "no loading screen on the way into the range";
  EXPECT_GT(Frames(kRangeIn, kRangeIn + 1).front().rims, 100) << "no score over the range";
}

// The hits' clicks over the score's ticks stay below full scale, and the
// score ticks after each hit's click, the second change as the first.
TEST_F(PlayerEye, TheMixStaysBelowFullScaleAndEveryScoreChangeTicks) {
  std::ifstream in(gDir / "mix.wav", std::ios::binary);
  const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  audiokit::WavInfo info = {};
  ASSERT_TRUE(audiokit::Wav_Parse(bytes.data(), u32(bytes.size()), u32(bytes.size()), &info, "mix.wav"));
  ASSERT_EQ(info.channels, 2);
  std::vector<s16> left(info.frames);
  int peak = 0;
  for (u32 i = 0; i < info.frames * 2; ++i) {
    const size_t at = info.dataOffset + 2 * size_t(i);
    const s16 v = s16(bytes[at] | bytes[at + 1] << 8);
    if (i % 2 == 0) left[i / 2] = v;
    peak = std::max(peak, std::abs(int(v)));
  }
  EXPECT_LT(peak, 32767) << "the mix reaches full scale";
  std::vector<size_t> ticks;
  for (const auto& group : SoundGroups(left, info.rate))
    if (group.front().peak > 20000) ticks.push_back(group.size() - 1);
  EXPECT_EQ(ticks.size(), 2u) << "two hits, two clicks";
  for (size_t n : ticks) EXPECT_GE(n, 1u) << "a hit's score change without a tick after its click";
}

// The B that ends the pause is the menu's: of the three shots, the two on
// the target hit and nothing else does.
TEST_F(PlayerEye, TheBThatResumesFromThePauseFiresNoShot) {
  size_t hits = 0;
  for (size_t at = gLog.find(" ms: range_hit:"); at != std::string::npos; at = gLog.find(" ms: range_hit:", at + 1))
    ++hits;
  EXPECT_EQ(hits, 2u) << gLog;
  EXPECT_NE(gLog.find("state 10 -> 7"), std::string::npos) << "the pause was not left";
}

// A shot shows on its way and where it comes to rest, and is gone a few
// seconds later.
TEST_F(PlayerEye, AShotIsSeenOnItsWayAndGoneSoonAfter) {
  int seen = 0;
  for (const Seen& s : Frames(kRangeIn, kRangeIn + 120)) seen += s.shot > 0;
  EXPECT_GT(seen, 10) << "the first shot is not seen";
  for (const Seen& s : Frames(kFrames - 60, kFrames + 1)) EXPECT_EQ(s.shot, 0) << "a shot lingers at " << s.frame;
}

// Wherever the pointer goes on the screen, corners included, the reticle
// is in view.
TEST_F(PlayerEye, TheReticleStaysInViewWhereverThePointerIs) {
  for (const Seen& s : Frames(kSweep, kFrames + 1)) EXPECT_GE(s.reticle, 20) << "no reticle at frame " << s.frame;
}

}  // namespace

}  // namespace player_eye_test

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/HostCapture.h"
#include "host/HostConsole.h"
#include "sdk/vi/VI.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/host/HeldCalls.h"

namespace {

namespace fs = std::filesystem;

// Three external frame buffers, each with its own 8 by 4 pattern.
u8 gXfb[3][32];
std::vector<u8> gImages[3];
int gSourceReads = 0;

const u8* FakeSource(const void* xfb, u32* width, u32* height) {
  ++gSourceReads;
  for (int i = 0; i < 3; ++i) {
    if (xfb != gXfb[i]) continue;
    if (gImages[i].empty()) {
      for (int p = 0; p < 8 * 4; ++p) gImages[i].insert(gImages[i].end(), {u8(p * 8), u8(i * 100), u8(255 - p)});
    }
    *width = 8;
    *height = 4;
    return gImages[i].data();
  }
  return nullptr;
}

struct Frame {
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  bool operator==(const Frame&) const = default;
};

Frame Decode(const std::string& path) {
  Frame f;
  std::string err;
  EXPECT_TRUE(ReadPng(path, &f.rgb, &f.width, &f.height, &err)) << err;
  return f;
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class HostCapture : public testing::Test {
 protected:
  void SetUp() override {
    VI_StopHostRetrace();  // only this test's retraces present frames
    VI_SetXfbSource(FakeSource);
  }
  void TearDown() override {
    Host_ConfigureConsole(HostOptions());
    VI_SetXfbSource(nullptr);
    VI_Reset();
  }
  // A fixed-step run that presents each buffer in turn, `count` times in all.
  void Present(const std::string& dir, int64_t every, int count) {
    HostOptions o;
    o.fixedStep = true;
    o.headless = true;
    o.capture = dir;
    o.captureEvery = every;
    Host_ConfigureConsole(o);
    VI_Reset();
    for (int i = 0; i < count; ++i) {
      VISetNextFrameBuffer(gXfb[i % 3]);
      VIFlush();
      VI_WaitHostRetrace();
    }
  }
  TempDisc mTemp;
};

TEST_F(HostCapture, ThreePresentedFramesGiveThreePngsOfTheSamePixelsInEveryRun) {
  std::string first = mTemp.Path() + "/first", second = mTemp.Path() + "/second";
  Present(first, 1, 3);
  Present(second, 1, 3);
  const std::vector<std::string> names = {"frame_000001.png", "frame_000002.png", "frame_000003.png"};
  ASSERT_EQ(Files(first), names);
  ASSERT_EQ(Files(second), names);
  for (int i = 0; i < 3; ++i) {
    Frame f = Decode(first + "/" + names[i]);
    EXPECT_EQ(f.width, 8u);
    EXPECT_EQ(f.height, 4u);
    EXPECT_EQ(f.rgb, gImages[i]) << names[i];
    EXPECT_EQ(f, Decode(second + "/" + names[i])) << names[i];
  }
}

// Only the frames written are read from their buffers.
TEST_F(HostCapture, AnIntervalKeepsEveryNthFrameNumberedByFrame) {
  std::string dir = mTemp.Path() + "/every";
  gSourceReads = 0;
  Present(dir, 2, 5);
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"frame_000002.png", "frame_000004.png"}));
  EXPECT_EQ(Decode(dir + "/frame_000004.png").rgb, gImages[0]);  // the fourth frame showed buffer 0 again
  EXPECT_EQ(gSourceReads, 2);
  EXPECT_FALSE(VI_ReadsEveryFrame()) << "the display copies of the other frames need not be converted";
  gSourceReads = 0;
  Present(mTemp.Path() + "/all", 1, 3);
  EXPECT_EQ(gSourceReads, 3);
  EXPECT_TRUE(VI_ReadsEveryFrame());
}

// A real-time run writes each of the game's frames once, numbered as --frames
// counts them: the retraces that come while the game is slow to swap show
// its last frame again, and are neither written nor counted.
TEST_F(HostCapture, ARealTimeRunWritesTheGamesFramesNumberedAsTheFrameBudgetCountsThem) {
  const struct {
    int64_t every;
    std::vector<int> written;
  } kCases[] = {{1, {1, 2, 3, 4, 5, 6}}, {2, {2, 4, 6}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("every " + std::to_string(c.every));
    const std::string dir = mTemp.Path() + "/every" + std::to_string(c.every);
    HostOptions o;
    o.headless = true;
    o.capture = dir;
    o.captureEvery = c.every;
    Host_ConfigureConsole(o);
    for (int i = 0; i < 6; ++i) {
      VISetNextFrameBuffer(gXfb[i % 3]);
      VIFlush();
      VI_WaitHostRetrace();
      // Every other frame takes the time of three retraces.
      if (i % 2 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    VI_StopHostRetrace();
    VI_SetPresentHook(nullptr, nullptr);  // once the last frame's hook has returned
    std::vector<std::string> names;
    for (int frame : c.written) names.push_back(fs::path(Capture_FrameName(dir, u64(frame))).filename().string());
    ASSERT_EQ(Files(dir), names);
    for (int frame : c.written) EXPECT_EQ(Decode(Capture_FrameName(dir, u64(frame))).rgb, gImages[(frame - 1) % 3]);
  }
}

TEST_F(HostCapture, AFolderThatCannotBeMadeCapturesNothingAndSaysSo) {
  mTemp.Add("file", "x");
  StartCapture(STDERR_FILENO);
  Present(mTemp.Path() + "/file/frames", 1, 2);
  std::string said = TakeCapture(STDERR_FILENO);
  EXPECT_NE(said.find("capture: cannot make"), std::string::npos) << said;
  EXPECT_EQ(Files(mTemp.Path()), std::vector<std::string>{"file"});
}

// The working file a frame is written to is the capture's own, made anew:
// a FIFO standing at its name (whose open would wait for a reader for good)
// or a link to a file elsewhere is replaced, and what cannot be (a folder)
// refuses the frame, naming it.
TEST_F(HostCapture, WhateverStandsAtAFramesWorkingFileIsReplacedOrRefusesTheFrame) {
  const std::vector<u8> rgb(8 * 4 * 3, 0x5A);
  const std::string elsewhere = mTemp.Path() + "/elsewhere";
  mTemp.Add("elsewhere", "kept");
  int reader = -1;  // the FIFO's, which a write into it would not wait for
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* refused;  // the end of the error, or null when written
  } kCases[] = {
      {"a FIFO",
       [&](const std::string& p) {
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
         reader = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       },
       nullptr},
      {"a link", [&](const std::string& p) { fs::create_symlink(elsewhere, p); }, nullptr},
      {"a folder", [](const std::string& p) { fs::create_directory(p); }, ".part: Is a directory"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = mTemp.Path() + "/frames" + std::to_string(++n), png = dir + "/frame_000001.png";
    fs::create_directory(dir);
    c.make(png + ".part");
    std::string error;
    const bool written = Capture_WritePng(png, rgb.data(), 8, 4, &error);
    if (c.refused) {
      EXPECT_FALSE(written);
      EXPECT_EQ(error, "cannot write " + png + ": " + png + c.refused);
      continue;
    }
    EXPECT_TRUE(written) << error;
    if (!fs::is_regular_file(fs::symlink_status(png))) {
      ADD_FAILURE() << "the frame is not a file of its own";
      continue;
    }
    EXPECT_EQ(Decode(png).rgb, rgb);
    EXPECT_EQ(Files(dir), std::vector<std::string>{"frame_000001.png"});
  }
  if (reader >= 0) close(reader);
  std::ifstream in(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

// What is put at the working file's name after the capture cleared it and
// before its open (a link to a file elsewhere, a file of another's) is never
// opened: the frame is refused, naming why, and the other file keeps its
// bytes. It is put there as the open is held (tests/host/HeldCalls.h).
TEST_F(HostCapture, AFilePutAtTheWorkingFilesNameAfterItWasClearedIsNeverOpened) {
  const std::vector<u8> rgb(8 * 4 * 3, 0x5A);
  const std::string elsewhere = mTemp.Path() + "/elsewhere";
  const std::string png = mTemp.Path() + "/frame_000001.png", part = png + ".part";
  const struct {
    const char* what;
    std::function<void()> put;
    std::string kept;  // the file whose bytes must stay
  } kCases[] = {
      {"a link", [&] { fs::create_symlink(elsewhere, part); }, elsewhere},
      {"a file", [&] { std::ofstream(part) << "kept"; }, part},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    mTemp.Add("elsewhere", "kept");
    fs::remove(part);
    bool put = false, written = true;
    std::string error;
    const std::string why =
        HeldCalls_Run([&] { written = Capture_WritePng(png, rgb.data(), 8, 4, &error); },
                      [&](const HeldCall& call) {
                        if (call.nr == SYS_openat && !put && reinterpret_cast<const char*>(call.args[1]) == part) {
                          c.put();
                          put = true;
                        }
                        return 0;
                      });
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_TRUE(put);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + png + ": File exists");
    std::ifstream in(c.kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_FALSE(fs::exists(png));
  }
}

const char kNoInput[] =
    "; nothing drives the remotes: --input-timeline FILE or --replay FILE does, as the keyboard and mouse do in a "
    "window";

// A headless run that nothing drives says so, and how to drive it, after
// where its frames go.
TEST(HostFramesLine, SaysWhereFramesGoAndWhatDrivesTheRemotes) {
  struct Case {
    bool headless;
    const char* capture;
    int64_t every;
    const char* timeline;
    const char* replay;
    std::string line;
  } cases[] = {
      {true, "", 1, "", "", std::string("headless: frames are not kept (--capture DIR writes them)") + kNoInput},
      {true, "out", 1, "", "", std::string("headless: frames go to out/frame_NNNNNN.png") + kNoInput},
      {true, "out", 5, "t", "", "headless: frames 5, 10, ... go to out/frame_NNNNNN.png"},
      {true, "", 1, "", "r", "headless: frames are not kept (--capture DIR writes them)"},
      {false, "out", 1, "", "", "window: frames go to out/frame_NNNNNN.png"},
      {false, "", 1, "", "", ""},
  };
  for (const Case& c : cases) {
    HostOptions o;
    o.headless = c.headless;
    o.window = !c.headless;
    o.capture = c.capture;
    o.captureEvery = c.every;
    o.inputTimeline = c.timeline;
    o.replay = c.replay;
    EXPECT_EQ(Host_FramesLine(o), c.line);
  }
}

// The game itself: the first line says where frames go, and three frames of a
// deterministic run are three PNGs (black until the game draws), the same in
// every run.
TEST(HostCaptureProgram, AHeadlessRunSaysFirstWhereItsFramesGo) {
  if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built";
  TempDisc temp;
  std::vector<Frame> runs[2];
  for (int r = 0; r < 2; ++r) {
    std::string dir = temp.Path() + "/run" + std::to_string(r);
    Program run = Start({"--headless", "--fixed-step", "--frames", "3", "--capture", dir});
    ASSERT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(run.text.substr(0, run.text.find('\n')),
              "headless: frames go to " + dir + "/frame_NNNNNN.png" + kNoInput);
    ASSERT_EQ(Files(dir), (std::vector<std::string>{"frame_000001.png", "frame_000002.png", "frame_000003.png"}));
    for (const std::string& name : Files(dir)) runs[r].push_back(Decode(dir + "/" + name));
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(runs[0][0].width, 640u);
  EXPECT_EQ(runs[0][0].height, 480u);
}

}  // namespace

namespace {

// Without a display nothing reaches SDL, which is not even loaded: a run is
// headless, and --window fails with a message.
TEST(HostDisplay, WithoutADisplayARunIsHeadlessAndAWindowIsRefused) {
  std::string x = getenv("DISPLAY") ? getenv("DISPLAY") : "",
              w = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // A test of the game pads that ran before in this process (a shuffled
  // order) loads SDL itself: then only the choice is checked here.
  const bool loadedBefore = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
  struct Case {
    bool headless, window;
    bool chosen;  // false: refused
  } cases[] = {{false, false, true}, {true, false, true}, {false, true, false}};
  for (const Case& c : cases) {
    HostOptions o;
    o.headless = c.headless;
    o.window = c.window;
    std::string err;
    EXPECT_EQ(Host_ChooseDisplay(&o, &err), c.chosen);
    if (c.chosen) {
      EXPECT_TRUE(o.headless && !o.window);
    } else {
      EXPECT_NE(err.find("cannot open a window: no display"), std::string::npos) << err;
    }
  }
  if (!loadedBefore) {
    EXPECT_EQ(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  if (!x.empty()) setenv("DISPLAY", x.c_str(), 1);
  if (!w.empty()) setenv("WAYLAND_DISPLAY", w.c_str(), 1);
}

}  // namespace

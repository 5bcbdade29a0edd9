// Remote 1 driven by a readable timeline: the same samples as the same
// presses on the keyboard, recorded and replayed like them, and a bad line
// stopping the program before it starts.
#include <SDL2/SDL_events.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/HostInput.h"
#include "host/HostOptions.h"
#include "host/HostOutput.h"
#include "host/HostRemotes.h"
#include "host/InputTimeline.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "sdk/wpad/KPAD.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"

namespace input_timeline_test {

namespace {

namespace fs = std::filesystem;

TEST(InputTimeline, LinesThatAreNotStepsAreRefusedWithTheirLineAndReason) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"10 a\n# fine\n12 x\n", "t.txt:3: no button 'x'"},
      {"10 a\n10 b\n", "t.txt:2: frame 10 does not come after frame 10"},
      {"ten a\n", "t.txt:1: 'ten' is not a frame number"},
      {"-1 a\n", "t.txt:1: '-1' is not a frame number"},
      {"5 pointer 320\n", "t.txt:1: pointer wants X from 0 to 640 and Y from 0 to 480"},
      {"5 pointer 641 10\n", "t.txt:1: pointer wants"},
      {"5 pointer 1 2 pointer 3 4\n", "t.txt:1: a second pointer"},
      {"5 \xFF\\\x1B[2J\n", "t.txt:1: no button '\\xFF\\x5C\\x1B[2J'"},
      {"5 drive 5\n", "t.txt:1: drive wants a status: 0, 1, 4, 6, 11 or -1"},
      {"5 a drive\n", "t.txt:1: drive wants a status"},
      {"5 drive 4 drive 6\n", "t.txt:1: a second drive"},
  };
  for (const Case& c : cases) {
    InputTimeline t;
    std::string error;
    EXPECT_FALSE(InputTimeline_Parse(c.text, "t.txt", &t, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  InputTimeline t;
  std::string error;
  ASSERT_TRUE(InputTimeline_Parse("3 A Home  # both\n8 pointer 0 480\n9\n", "t.txt", &t, &error)) << error;
  EXPECT_EQ(InputTimeline_Remote(t, 2).held, 0u);
  EXPECT_EQ(InputTimeline_Remote(t, 7).held, u32(KPAD_BUTTON_A | KPAD_BUTTON_HOME));
  const HostRemoteState at8 = InputTimeline_Remote(t, 8);
  EXPECT_TRUE(at8.connected && at8.pointer && at8.held == 0);
  EXPECT_EQ(at8.x, -1.0f);
  EXPECT_EQ(at8.y, 1.0f);
  EXPECT_FALSE(InputTimeline_Remote(t, 100).pointer);
  ASSERT_TRUE(InputTimeline_Parse("3 A drive -1\n8 pointer 0 480\n", "t.txt", &t, &error)) << error;
  s32 status = 0;
  EXPECT_FALSE(InputTimeline_Drive(t, 2, &status));
  EXPECT_TRUE(InputTimeline_Drive(t, 7, &status));
  EXPECT_EQ(status, -1);
  EXPECT_EQ(InputTimeline_Remote(t, 7).held, u32(KPAD_BUTTON_A));
  EXPECT_FALSE(InputTimeline_Drive(t, 8, &status));
}

void Send(Uint32 type, SDL_Scancode key = SDL_SCANCODE_UNKNOWN) {
  SDL_Event e = {};
  e.type = type;
  e.key.keysym.scancode = key;
  if (type == SDL_WINDOWEVENT) e.window.event = SDL_WINDOWEVENT_LEAVE;
  HostInput_OnEvent(e);
}

using Frames = std::vector<std::vector<KPADStatus>>;

class TimelineRuns : public testing::Test {
 protected:
  void SetUp() override {
    OSInit();
    OS_SetFixedStep(true);
    KPADInit();
    // The keyboard as a person would leave it: nothing held, the mouse away.
    for (int key = 0; key < SDL_NUM_SCANCODES; ++key) Send(SDL_KEYUP, SDL_Scancode(key));
    Send(SDL_WINDOWEVENT);
    dir_.Add("press.txt", "# A for one frame, then the pointer at the centre\n10 a\n11\n20 pointer 320 240\n");
  }
  void TearDown() override {
    Remotes_Stop();
    HostOutput_Close();
    OS_SetFixedStep(false);
    // The power a stopped replay would press goes to nobody.
    OSPowerCallback previous = OSSetPowerCallback([] {});
    OS_DeliverEvents();
    OSSetPowerCallback(previous);
  }
  // Remote 1's samples as the game reads them, frame by frame; with keys, A
  // is pressed on the keyboard at frame 10 for one frame and the mouse comes
  // into the window at frame 20 (with no window it stays at the centre).
  Frames Run(HostOptions opts, int frames, bool keys) {
    std::string error;
    EXPECT_TRUE(Remotes_Prepare(&opts, &error)) << error;
    if (!opts.inputTimeline.empty()) {
      EXPECT_TRUE(Remotes_UseTimeline(opts.inputTimeline, &error)) << error;
    }
    EXPECT_EQ(HostOutput_Open(opts, &error), HOST_OUTPUT_OPEN) << error;
    OS_SetTick(opts.startTick);
    Remotes_Start(opts);
    KPADReset();
    Frames out;
    for (int f = 0; f < frames; ++f) {
      if (keys && f == 10) Send(SDL_KEYDOWN, SDL_SCANCODE_Z);
      if (keys && f == 11) Send(SDL_KEYUP, SDL_SCANCODE_Z);
      if (keys && f == 20) Send(SDL_MOUSEMOTION);
      KPADStatus samples[WPAD_MAX_SAMPLES];
      const s32 n = KPADRead(0, samples, WPAD_MAX_SAMPLES);
      out.emplace_back(samples, samples + (n > 0 ? n : 0));
      OS_OnFramePresented();
    }
    Send(SDL_WINDOWEVENT);  // the mouse leaves: no pointer for the next test
    Remotes_Stop();
    HostOutput_Close();
    return out;
  }
  static bool Same(const Frames& a, const Frames& b, std::string* where) {
    for (size_t f = 0; f < a.size() && f < b.size(); ++f)
      if (a[f].size() != b[f].size() || std::memcmp(a[f].data(), b[f].data(), sizeof(KPADStatus) * a[f].size())) {
        *where = "frame " + std::to_string(f);
        return false;
      }
    return a.size() == b.size();
  }

  TempDisc dir_;
};

TEST_F(TimelineRuns, ATimelineGivesTheSamplesOfTheSamePressesOnTheKeyboard) {
  const Frames keyboard = Run(HostOptions{}, 30, true);
  ASSERT_EQ(keyboard.size(), 30u);
  ASSERT_FALSE(keyboard[10].empty());
  EXPECT_TRUE(keyboard[10][0].held & KPAD_BUTTON_A);
  EXPECT_FALSE(keyboard[11][0].held & KPAD_BUTTON_A);
  EXPECT_EQ(keyboard[19][0].pointerValid, 0);
  EXPECT_GT(keyboard[20][0].pointerValid, 0);
  HostOptions timed;
  timed.inputTimeline = dir_.Path() + "/press.txt";
  std::string where;
  EXPECT_TRUE(Same(Run(timed, 30, false), keyboard, &where)) << where;
}

TEST_F(TimelineRuns, ARecordedTimelineReplaysIdentically) {
  HostOptions record;
  record.fixedStep = true;
  record.inputTimeline = dir_.Path() + "/press.txt";
  record.record = dir_.Path() + "/run.bwir";
  const Frames recorded = Run(record, 30, false);
  HostOptions replay;
  replay.fixedStep = true;
  replay.replay = record.record;
  OutputCapture out;
  const Frames replayed = Run(replay, 30, false);
  EXPECT_EQ(out.Take().find("replay:"), std::string::npos);
  std::string where;
  EXPECT_TRUE(Same(replayed, recorded, &where)) << where;
}

// A line's drive status holds as long as the line; before it and after it
// the drive has the status the options gave it.
TEST_F(TimelineRuns, ATimelineLineForcesTheDriveStatusWhileItHolds) {
  dir_.Add("drive.txt", "5 drive 4\n8 a\n");
  HostOptions opts;
  opts.driveStatus = DVD_STATE_WRONG_DISK;
  std::string error;
  ASSERT_TRUE(Remotes_Prepare(&opts, &error)) << error;
  ASSERT_TRUE(Remotes_UseTimeline(dir_.Path() + "/drive.txt", &error)) << error;
  DVD_SetDriveStatus(opts.driveStatus);
  Remotes_Start(opts);
  KPADReset();
  std::vector<s32> seen;
  for (int f = 0; f < 10; ++f) {
    KPADStatus samples[WPAD_MAX_SAMPLES];
    KPADRead(0, samples, WPAD_MAX_SAMPLES);
    seen.push_back(DVDGetDriveStatus());
    OS_OnFramePresented();
  }
  DVD_SetDriveStatus(0);
  EXPECT_EQ(seen, (std::vector<s32>{6, 6, 6, 6, 6, 4, 4, 4, 6, 6}));
}

// What cannot be a timeline stops the program at once, before its first
// frame, with exit status 2 and one line: a device or a pipe is never read
// (it could block the start or never end), nor a file past the size bound,
// and a bad word is quoted with its bytes escaped.
TEST(InputTimelineProgram, ABadTimelineStopsTheProgramBeforeItsFirstFrame) {
  TempDisc dir;
  dir.Add("bad.txt", "10 a\n12 jump\n");
  dir.Add("nul.txt", std::string("10 a\n12 ju\0mp\n", 14));
  fs::create_directory(dir.Path() + "/folder.txt");
  ASSERT_EQ(mkfifo((dir.Path() + "/fifo.txt").c_str(), 0600), 0);
  // Sparse: the bound is checked before a byte is read.
  dir.Add("huge.txt", "");
  fs::resize_file(dir.Path() + "/huge.txt", (16u << 20) + 1);
  const std::string p = dir.Path();
  struct Case {
    std::string path;
    std::string line;
  } cases[] = {
      {p + "/bad.txt", p + "/bad.txt:2: no button 'jump'"},
      {p + "/nul.txt", p + "/nul.txt:2: no button 'ju\\x00mp'"},
      {"/dev/zero", "the input timeline /dev/zero is not a regular file"},
      {p + "/fifo.txt", "the input timeline " + p + "/fifo.txt is not a regular file"},
      {p + "/folder.txt", "the input timeline " + p + "/folder.txt is a folder"},
      {p + "/huge.txt", "the input timeline " + p + "/huge.txt is larger than 16 MiB"},
      {p + "/none.txt", "cannot read the input timeline " + p + "/none.txt: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Program run = Start({"--headless", "--frames", "5", "--input-timeline", c.path});
    EXPECT_EQ(Wait(run, std::chrono::seconds(20)), 2);
    EXPECT_EQ(run.text, "brashwing: " + c.line + "\n");
  }
  std::vector<const char*> argv = {"brashwing", "--input-timeline", "t", "--replay", "r"};
  HostOptions o;
  std::string error;
  EXPECT_EQ(Host_ParseOptions(5, argv.data(), &o, &error), HOST_PARSE_ERROR);
  EXPECT_EQ(error, "options --input-timeline and --replay exclude each other");
}

}  // namespace

}  // namespace input_timeline_test

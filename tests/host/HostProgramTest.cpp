// Runs the built game program with bad host options and signals at start-up:
// what cannot work stops it before its first frame with one line, and a
// signal at any moment ends it through the game's reset or power-off.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/HostDeterminism.h"
#include "host/HostOptions.h"
#include "host/HostOutput.h"
#include "host/InputRecording.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/HostMount.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/host/ScopedEnv.h"

namespace host_program_test {

namespace {

namespace fs = std::filesystem;

const char kMemoryInit[] = "Memory Init";
const std::string kPowerSaid = "brashwing: power: the console switches off\n";
const std::string kResetEndsSaid =
    "brashwing: reset: the run ends here (a run with --frames, --record or --replay holds one start)\n";

class HostProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

// A recording of two frames with no settings, and the offset of the first
// frame's first byte.
std::string GoodRecording(size_t* firstFrame) {
  RecordingHeader h;
  const std::string header = Recording_EncodeHeader(h);
  *firstFrame = header.size();
  RecordedFrame f;
  f.channel[0] = {1, WPAD_ERR_NONE, std::vector<KPADStatus>(2, KPADStatus{})};
  return header + Recording_EncodeFrame(f) + Recording_EncodeFrame(f);
}

// Every bad recording stops the program before its first frame, with exit
// status 2 and one line naming the file and what is wrong.
TEST_F(HostProgram, ABadRecordingStopsTheProgramBeforeItsFirstFrame) {
  TempDisc files;
  size_t first = 0;
  const std::string good = GoodRecording(&first);
  std::string version = good, damaged = good;
  version[5] = 2;
  damaged[first + 20] ^= 0x40;
  files.Add("empty.bwir", "");
  files.Add("cut.bwir", good.substr(0, first + 10));
  files.Add("version.bwir", version);
  files.Add("damaged.bwir", damaged);
  RecordingHeader binary;
  binary.settings.emplace_back(std::string("\x01\0\x1B", 3), "1");
  files.Add("binary.bwir", Recording_EncodeHeader(binary));
  fs::create_directory(files.Path() + "/folder.bwir");
  // A FIFO, which a recording may be streamed to: a replay reads a file only.
  ASSERT_EQ(mkfifo((files.Path() + "/stream.bwir").c_str(), 0600), 0);
  // Sparse: the bound is checked before a byte is read.
  files.Add("huge.bwir", "");
  fs::resize_file(files.Path() + "/huge.bwir", (256u << 20) + 1);
  struct Case {
    std::string path;
    std::string line;
  } cases[] = {
      {files.Path() + "/folder.bwir", "the recording " + files.Path() + "/folder.bwir is a folder"},
      {files.Path() + "/empty.bwir", files.Path() + "/empty.bwir: not an input recording"},
      {files.Path() + "/cut.bwir", files.Path() + "/cut.bwir: frame 0 is cut short"},
      {"/dev/zero", "the recording /dev/zero is not a regular file"},
      {files.Path() + "/stream.bwir", "the recording " + files.Path() + "/stream.bwir is not a regular file"},
      {files.Path() + "/version.bwir", files.Path() + "/version.bwir: recording version 2 is not 1"},
      {files.Path() + "/damaged.bwir", files.Path() + "/damaged.bwir: frame 0 does not match its checksum"},
      {files.Path() + "/binary.bwir",
       files.Path() + "/binary.bwir: option '\\x01\\x00\\x1B' is not one a recording keeps"},
      {files.Path() + "/huge.bwir", "the recording " + files.Path() + "/huge.bwir is larger than 256 MiB"},
      {files.Path() + "/none.bwir",
       "cannot read the recording " + files.Path() + "/none.bwir: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Program run = Start({"--headless", "--frames", "30", "--replay", c.path});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 2) << run.text;
    EXPECT_EQ(run.text, "brashwing: " + c.line + "\n");
  }
}

// A bad option is one line that says what is wrong and where the options are
// listed, not the whole help.
TEST_F(HostProgram, ABadOptionIsOneLine) {
  for (const char* bad : {"--bogus", "--frames"}) {
    Program run = Start({"--headless", bad});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 2) << run.text;
    EXPECT_EQ(run.text,
              Host_UsageError(GameProgram().c_str(), bad == std::string("--bogus") ? "unknown option '--bogus'"
                                                                                   : "option --frames needs a value"));
    EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
    EXPECT_NE(run.text.find("--help"), std::string::npos) << run.text;
  }
}

// An empty flash folder is a bad option; a folder the program cannot write
// to is named once at start, and the run goes on without saves.
TEST_F(HostProgram, AFlashFolderThatCannotHoldSavesIsNamedAtStart) {
  Program empty = Start({"--headless", "--nand", ""});
  EXPECT_EQ(Wait(empty, std::chrono::seconds(60)), 2) << empty.text;
  EXPECT_EQ(empty.text, "brashwing: no flash folder given: --nand names an empty path\n");

  // The program and the sample disc it starts from, as that user sees them.
  NobodysView nobody;
  const fs::path program = nobody.Reach(GameProgram()), disc = nobody.Reach(SourceTree() / "disc");
  if (!nobody.Why().empty()) GTEST_SKIP() << nobody.Why();
  TempDisc nand;
  for (const char* folder : {"tmp", "save", ".shadow"}) fs::create_directory(nand.Path() + "/" + folder);
  chmod(nand.Path().c_str(), 0555);
  for (const char* folder : {"tmp", "save", ".shadow"}) chmod((nand.Path() + "/" + folder).c_str(), 0555);
  Program run = StartProgram(
      program,
      {"--headless", "--fixed-step", "--frames", "30", "--verbose", "--disc", disc.string(), "--nand", nand.Path()},
      true);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  for (const char* folder : {"tmp", "save", ".shadow"}) chmod((nand.Path() + "/" + folder).c_str(), 0755);
  chmod(nand.Path().c_str(), 0755);
  const std::string line = "NAND: cannot write to " + nand.Path() +
                           "/tmp: Permission denied; saved games are read, nothing is saved in this run\n";
  const size_t at = run.text.find(line);
  EXPECT_NE(at, std::string::npos) << run.text;
  EXPECT_LT(at, run.text.find(kMemoryInit)) << "named at start";
  EXPECT_EQ(run.text.find("NAND: ", at + 1), std::string::npos) << "named once\n" << run.text;
}

// A flash or capture folder the run cannot use stops the program before its
// first frame with one line; a missing one is made, with the folders above it.
// So does a flash folder whose own folders the flash cannot make, and an audio
// output or a recording that cannot be made or take its first bytes.
TEST_F(HostProgram, AFolderOrFileTheRunCannotUseStopsItBeforeItsFirstFrame) {
  TempDisc temp;
  temp.Add("file", "x");
  temp.Add("savefile/save", "x");
  temp.Add("tmpfile/tmp", "x");
  const std::string file = temp.Path() + "/file";
  struct Case {
    const char* option;
    std::string path;
    std::string line;
  };
  std::vector<Case> cases = {
      {"--nand", file, "flash folder '" + file + "' is not a folder"},
      {"--nand", file + "/nand", "flash folder '" + file + "/nand' cannot be made: "},
      {"--nand", temp.Path() + "/savefile",
       "flash folder '" + temp.Path() + "/savefile' cannot be used: " + temp.Path() + "/savefile/save is not a folder"},
      {"--nand", temp.Path() + "/tmpfile",
       "flash folder '" + temp.Path() + "/tmpfile' cannot be used: " + temp.Path() + "/tmpfile/tmp is not a folder"},
      {"--nand", "/proc/self", "flash folder '/proc/self' cannot be used: cannot make /proc/self/tmp: "},
      {"--capture", file, "capture folder '" + file + "' is not a folder"},
      {"--capture", file + "/frames", "capture folder '" + file + "/frames' cannot be made: "},
      {"--audio-out", temp.Path(), "audio output '" + temp.Path() + "' cannot be written: Is a directory"},
      {"--audio-out", file + "/mix.wav", "audio output '" + file + "/mix.wav' cannot be written: Not a directory"},
      {"--audio-out", "/dev/full", "audio output '/dev/full' cannot be written: No space left on device"},
      {"--record", temp.Path(), "recording '" + temp.Path() + "' cannot be written: Is a directory"},
      {"--record", file + "/run.bwir", "recording '" + file + "/run.bwir' cannot be written: Not a directory"},
      {"--record", "/dev/full", "recording '/dev/full' cannot be written: No space left on device"},
  };
  // A file system with room for its own folder alone: nothing more can be
  // made; and one with room for the flash's folders but not its lock file.
  HostMount full = HostMount::Tmpfs(temp.Path() + "/full", 64 * 1024, 1);
  HostMount lockless = HostMount::Tmpfs(temp.Path() + "/lockless", 64 * 1024, 4);
  if (full.Why().empty() && lockless.Why().empty()) {
    cases.push_back({"--nand", full.Path(),
                     "flash folder '" + full.Path() + "' cannot be used: cannot make " + full.Path() +
                         "/tmp: No space left on device"});
    cases.push_back({"--nand", lockless.Path(),
                     "flash folder '" + lockless.Path() + "' cannot be used: cannot make " + lockless.Path() +
                         "/.lock: No space left on device"});
  } else {
    std::printf("no full flash folder: %s\n", (full.Why() + lockless.Why()).c_str());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.path);
    std::vector<std::string> args = {"--headless", "--fixed-step", "--frames", "3", c.option, c.path};
    if (args[4] != "--nand") args.insert(args.end(), {"--nand", temp.Path() + "/nand"});
    Program run = Start(args);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 2) << run.text;
    EXPECT_EQ(run.text.rfind("brashwing: " + c.line, 0), 0u) << run.text;
    EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
  }
  const std::string nand = temp.Path() + "/a/b/nand", frames = temp.Path() + "/c/frames";
  const std::string mix = temp.Path() + "/mix.wav", recording = temp.Path() + "/run.bwir";
  Program run = Start({"--headless", "--fixed-step", "--frames", "3", "--nand", nand, "--capture", frames,
                       "--audio-out", mix, "--record", recording});
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_TRUE(fs::is_directory(nand + "/save"));
  EXPECT_TRUE(fs::exists(frames + "/frame_000003.png"));
  EXPECT_TRUE(fs::exists(mix));
  EXPECT_TRUE(fs::exists(recording));
}

// An output that fills its disk in the run is never a run that went well:
// the first write that fails is said with the host's reason, and the run
// ends there through the console's power-off, with a status of its own.
TEST_F(HostProgram, AnOutputThatCannotBeWrittenEndsTheRunAndSaysWhy) {
  TempDisc temp;
  struct Case {
    const char* option;
    const char* name;
    const char* says;
  } cases[] = {
      {"--audio-out", "mix.wav", "audio: cannot write "},
      {"--record", "run.bwir", "record: cannot write "},
      {"--capture", "frames", "capture: cannot write "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    HostMount disk = HostMount::Tmpfs(temp.Path() + "/disk-" + c.name, 64 * 1024);
    if (!disk.Why().empty()) GTEST_SKIP() << "no small disk to fill: " << disk.Why();
    const std::string path = disk.Path() + "/" + c.name;
    Program run = Start({"--headless", "--fixed-step", "--verbose", "--frames", "3000", c.option, path, "--nand",
                         temp.Path() + "/nand"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(120)), HOST_EXIT_OUTPUT_FAILED) << run.text;
    const size_t at = run.text.find(c.says + path);
    ASSERT_NE(at, std::string::npos) << run.text;
    const std::string line = run.text.substr(at, run.text.find('\n', at) - at);
    EXPECT_NE(line.find(": No space left on device; the run ends"), std::string::npos) << line;
    EXPECT_EQ(run.text.find("cannot write", at + line.size()), std::string::npos) << "said twice\n" << run.text;
    EXPECT_NE(run.text.find("call -> OSShutdownSystem()", at), std::string::npos) << "not ended through power";
    EXPECT_EQ(run.text.find(kPowerSaid), std::string::npos) << "nobody pressed power";
  }
}

// An output's open that a signal interrupts is made again, as the flash's
// host calls are; a host that keeps answering so refuses the run (the
// recording, the audio output) or ends it (a frame of the capture) with the
// host's reason, and the output is not made. strace answers the opens.
TEST_F(HostProgram, AnOutputsOpenInterruptedIsMadeAgainAFewTimesAndThenFails) {
  if (kSanitizedBuild) GTEST_SKIP() << "the traced runs are left to the main build";
  if (const std::string why = StraceCannot(); !why.empty()) GTEST_SKIP() << why;
  TempDisc temp;
  const std::string frames = temp.Path() + "/frames";
  const struct {
    const char* option;
    std::string path;    // given to the option
    std::string opened;  // the file whose opens fail
    int status;
    std::string said;
  } kCases[] = {
      {"--record", temp.Path() + "/run.bwir", temp.Path() + "/run.bwir", 2,
       "brashwing: recording '" + temp.Path() + "/run.bwir' cannot be written: Interrupted system call"},
      {"--audio-out", temp.Path() + "/mix.wav", temp.Path() + "/mix.wav", 2,
       "brashwing: audio output '" + temp.Path() + "/mix.wav' cannot be written: Interrupted system call"},
      {"--capture", frames, frames + "/frame_000001.png.part", HOST_EXIT_OUTPUT_FAILED,
       "capture: cannot write " + frames + "/frame_000001.png: Interrupted system call; the run ends"},
  };
  for (const auto& c : kCases) {
    // Eight attempts in all, the rule's cap, stated here: a change of it fails.
    for (const int times : {7, 8}) {
      SCOPED_TRACE(testing::Message() << c.option << ", interrupted " << times << " times");
      const bool fails = times >= 8;
      fs::remove_all(c.path);
      if (c.path == frames) fs::create_directory(frames);
      Program run = StartProgram(Strace(), {"-f",
                                            "-qq",
                                            "-o",
                                            "/dev/null",
                                            "-e",
                                            "trace=openat",
                                            "-e",
                                            "inject=openat:error=EINTR:when=1.." + std::to_string(times),
                                            "-P",
                                            c.opened,
                                            GameProgram().string(),
                                            "--headless",
                                            "--fixed-step",
                                            "--frames",
                                            "5",
                                            "--disc",
                                            (SourceTree() / "disc").string(),
                                            "--nand",
                                            temp.Path() + "/nand",
                                            c.option,
                                            c.path});
      EXPECT_EQ(Wait(run, std::chrono::seconds(60)), fails ? c.status : 0) << run.text;
      EXPECT_EQ(run.text.find(c.said) != std::string::npos, fails) << run.text;
      const std::string made = c.path == frames ? frames + "/frame_000001.png" : c.path;
      EXPECT_EQ(fs::exists(made), !fails);
    }
  }
}

// The note a restarting program leaves for the one it starts is for that
// process alone: from a launcher's environment, whatever its value, it hands
// over no lock and says nothing of a reset. The launcher's lock, handed open,
// stays the launcher's.
TEST_F(HostProgram, AResetNoteFromElsewhereIsIgnored) {
  TempDisc nand;
  const std::string lock = nand.Path() + "/.lock";
  const int held = open(lock.c_str(), O_RDWR | O_CREAT, 0600);  // handed to the program
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string fd = std::to_string(held);
  for (const std::string& note : std::vector<std::string>{fd, "", "garbage", std::to_string(getpid()) + ":" + fd}) {
    SCOPED_TRACE("BRASH_RESET_LOCK=" + note);
    ScopedEnv env("BRASH_RESET_LOCK", note.c_str());
    Program run = Start({"--headless", "--frames", "3", "--nand", nand.Path()});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(run.text.find("reset"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("NAND: " + nand.Path() +
                            " is in use by another program; saved games are read, nothing is saved in this run\n"),
              std::string::npos)
        << run.text;
  }
  close(held);
}

// --window insists on a window a person can see: SDL's drivers that show
// none (that draw into memory, or read input alone) are refused with exit
// status 1, and a run that does not insist goes headless. Where no display
// answers, the line says which one and never blames a driver SDL fell back
// on; what the display libraries printed is folded into it.
TEST_F(HostProgram, AWindowNobodyCanSeeIsRefused) {
  // Let go at once: this process never keeps SDL.
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!sdl) GTEST_SKIP() << "SDL2 is not installed";
  dlclose(sdl);
  ScopedEnv display("DISPLAY", ":1999");  // no server there
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  TempDisc nand;
  for (const char* driver : {"offscreen", "dummy", "evdev"}) {
    SCOPED_TRACE(driver);
    ScopedEnv chosenDriver("SDL_VIDEODRIVER", driver);
    Program window = Start({"--window", "--fixed-step", "--frames", "3", "--nand", nand.Path()});
    Program chosen = Start({"--fixed-step", "--frames", "3", "--nand", nand.Path()});
    EXPECT_EQ(Wait(window, std::chrono::seconds(60)), 1) << window.text;
    EXPECT_EQ(window.text, std::string("brashwing: cannot open a window: no display a person can see (SDL's video "
                                       "driver is ") +
                               driver + ", which shows no window, chosen by SDL_VIDEODRIVER)\n");
    EXPECT_EQ(Wait(chosen, std::chrono::seconds(60)), 0) << chosen.text;
    EXPECT_EQ(chosen.text.rfind("headless: ", 0), 0u) << chosen.text;
  }
  for (const char* waylandDisplay : {static_cast<const char*>(nullptr), "wayland-1999"}) {
    SCOPED_TRACE(waylandDisplay ? waylandDisplay : "no Wayland display");
    ScopedEnv named("WAYLAND_DISPLAY", waylandDisplay);
    Program window = Start({"--window", "--fixed-step", "--frames", "3", "--nand", nand.Path()});
    EXPECT_EQ(Wait(window, std::chrono::seconds(60)), 1) << window.text;
    const std::string reach = waylandDisplay ? "DISPLAY=:1999 or WAYLAND_DISPLAY=wayland-1999" : "DISPLAY=:1999";
    EXPECT_EQ(window.text.rfind(
                  "brashwing: cannot open a window: no display a person can see: SDL cannot reach " + reach + " (", 0),
              0u)
        << window.text;
    EXPECT_EQ(std::count(window.text.begin(), window.text.end(), '\n'), 1) << window.text;
    EXPECT_EQ(window.text.find("offscreen"), std::string::npos) << window.text;
  }
}

// A replay that plays its recording to the end powers the console off, and
// says what the recording held in the frames the recorded run counted.
TEST_F(HostProgram, AReplayPlayedToItsEndSaysWhatTheRecordingHeld) {
  TempDisc temp;
  const std::string recording = temp.Path() + "/run.bwir";
  Program record = Start({"--headless", "--frames", "120", "--record", recording, "--nand", temp.Path() + "/a"});
  ASSERT_EQ(Wait(record, std::chrono::seconds(60)), 0) << record.text;
  Program replay = Start({"--headless", "--replay", recording, "--nand", temp.Path() + "/b"});
  EXPECT_EQ(Wait(replay, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << replay.text;
  const size_t said = replay.text.find("replay: " + recording + " ends: it holds the remotes' input of ");
  ASSERT_NE(said, std::string::npos) << replay.text;
  const std::string line = replay.text.substr(said, replay.text.find('\n', said) - said);
  EXPECT_NE(line.find(" frames, read in frames "), std::string::npos) << line;
  EXPECT_NE(line.find(" to 120 of the recorded run; the replay stops"), std::string::npos) << line;
  EXPECT_EQ(replay.text.find("diverges"), std::string::npos) << replay.text;
}

// Reset and power sent at any moment of start-up, from the program's first
// instruction on, restarted for fixed steps or not, end the run through the
// game. The signals are held until the program takes them, as a launcher may
// hand them over; a program that never took them would run its frames out.
TEST_F(HostProgram, ASignalAtAnyMomentOfStartUpEndsThroughTheGame) {
  struct Case {
    int sig;
    int code;
  } cases[] = {
      {SIGUSR1, OS_EXIT_RESTART}, {SIGHUP, OS_EXIT_SHUTDOWN}, {SIGTERM, OS_EXIT_SHUTDOWN}, {SIGINT, OS_EXIT_SHUTDOWN}};
  const int delaysMs[] = {0, 2, 20, 100, 300, 0, 2, 20};
  for (bool fixedStep : {false, true}) {
    for (size_t i = 0; i < std::size(delaysMs); ++i) {
      const Case& c = cases[i % std::size(cases)];
      const int delayMs = delaysMs[i];
      SCOPED_TRACE(std::string(fixedStep ? "fixed step" : "real time") + ", signal " + std::to_string(c.sig) +
                   " after " + std::to_string(delayMs) + " ms");
      std::vector<std::string> args = {"--headless", "--frames", "100000"};
      if (fixedStep) args.push_back("--fixed-step");
      Program run = Start(args, false, true);
      ASSERT_GT(run.pid, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      kill(run.pid, c.sig);
      EXPECT_EQ(Wait(run, std::chrono::seconds(60)), c.code) << run.text;
      // One line says which button ended the run; the paths it took are
      // debug lines, and power before the game has its script machine says
      // nothing of it.
      const std::string said = c.code == OS_EXIT_SHUTDOWN ? kPowerSaid : kResetEndsSaid;
      const size_t at = run.text.find(said);
      EXPECT_NE(at, std::string::npos) << run.text;
      EXPECT_EQ(run.text.find(said, at + 1), std::string::npos) << run.text;
      for (const char* debug : {"Callback", "call -> ", "script machine"})
        EXPECT_EQ(run.text.find(debug), std::string::npos) << run.text;
    }
  }
}

// Unheld, a signal sent the moment the program's image is in place ends it
// through the game's power-off, or, while the dynamic loader still links the
// libraries (the program's own code has not run yet), by its default action:
// nothing else, and never a run that goes on.
TEST_F(HostProgram, ASignalAsSoonAsTheProgramStartsEndsItThroughTheGameOrByDefault) {
  int shutDown = 0, byDefault = 0;
  for (bool fixedStep : {false, true}) {
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(std::string(fixedStep ? "fixed step" : "real time") + ", run " + std::to_string(i));
      std::vector<std::string> args = {"--headless", "--frames", "100000"};
      if (fixedStep) args.push_back("--fixed-step");
      Program run = Start(args);
      ASSERT_GT(run.pid, 0);
      kill(run.pid, SIGTERM);
      const int code = Wait(run, std::chrono::seconds(60));
      EXPECT_TRUE(code == OS_EXIT_SHUTDOWN || code == 128 + SIGTERM) << code << "\n" << run.text;
      shutDown += code == OS_EXIT_SHUTDOWN;
      byDefault += code == 128 + SIGTERM;
    }
  }
  std::printf("[ signals  ] %d of 20 ended through the game, %d by the default action\n", shutDown, byDefault);
}

// The environment a process runs with, as the kernel keeps it.
std::vector<std::string> EnvironmentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::vector<std::string> env;
  for (std::string entry; std::getline(in, entry, '\0');) env.push_back(entry);
  return env;
}

// A fixed-step run starts itself again, before anything else runs, with the
// maths variants masked and the rest of the environment it was given.
TEST_F(HostProgram, AFixedStepRunRestartsWithTheMaskAndTheEnvironmentItWasGiven) {
  setenv("BRASH_HOST_PROGRAM_MARK", "kept", 1);
  Program run = Start({"--headless", "--fixed-step", "--frames", "100000"});
  unsetenv("BRASH_HOST_PROGRAM_MARK");
  ASSERT_GT(run.pid, 0);
  std::vector<std::string> env;
  auto masked = [&env] {
    return std::find(env.begin(), env.end(), std::string("GLIBC_TUNABLES=") + Host_FmaMaskTunable()) != env.end();
  };
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !masked() && std::chrono::steady_clock::now() < until;)
    env = EnvironmentOf(run.pid);
  EXPECT_TRUE(masked());
  EXPECT_NE(std::find(env.begin(), env.end(), "BRASH_HOST_PROGRAM_MARK=kept"), env.end());
  EXPECT_NE(std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }),
            env.end());
  SignalOnceCaught(run, SIGTERM);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
}

// The fixture that starts the program says why one cannot start, and what a
// program run as the user nobody cannot reach, so a test skips with that
// reason instead of failing on a checkout closed to other users.
TEST(GameProgramFixture, WhatCannotStartSaysWhy) {
  Program none = StartProgram("/nonexistent/brashwing", {});
  EXPECT_EQ(Wait(none, std::chrono::seconds(10)), 127);
  EXPECT_EQ(none.text, "cannot start /nonexistent/brashwing: No such file or directory\n");
  if (geteuid() != 0) GTEST_SKIP() << "only root starts programs as the user nobody";
  TempDisc closed;
  closed.Add("run", "#!/bin/sh\n");
  chmod((closed.Path() + "/run").c_str(), 0755);
  chmod(closed.Path().c_str(), 0700);
  EXPECT_NE(UnprivilegedCannotReach({closed.Path() + "/run"}).find(closed.Path() + "/run: Permission denied"),
            std::string::npos);
  Program run = StartProgram(closed.Path() + "/run", {}, true);
  EXPECT_EQ(Wait(run, std::chrono::seconds(10)), 127);
  EXPECT_EQ(run.text, "cannot start " + closed.Path() + "/run: Permission denied\n");
  if (const std::string why = UnprivilegedCannotReach({fs::temp_directory_path()}); !why.empty())
    GTEST_SKIP() << "a folder opened in the temporary folder: " << why;
  chmod(closed.Path().c_str(), 0755);
  EXPECT_EQ(UnprivilegedCannotReach({closed.Path(), closed.Path() + "/run"}), "");
}

}  // namespace

}  // namespace host_program_test

// The host's watch over the game's thread: a frame held by a host call, a
// wait or a script is said with what holds it, and power pressed while the
// game's thread is held switches the console off all the same, within the
// bound, with a saved game the held write never cut. The holds are injected
// (a thread of the test holds as the game's would), and each lasts until the
// test has seen what it waits for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/HostCapture.h"
#include "host/HostDisc.h"
#include "host/HostOutput.h"
#include "host/HostWatch.h"
#include "sdk/audio/AudioKit.h"
#include "sdk/audio/AudioOut.h"
#include "sdk/dvd/DVD.h"
#include "sdk/nand/NAND.h"
#include "sdk/os/OS.h"
#include "sdk/os/OSHold.h"
#include "sdk/os/OSSignals.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/host/HeldCalls.h"

namespace host_watch_test {

namespace {

namespace fs = std::filesystem;

// What the watch says and does, kept for the test.
struct Seen {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> lines;
  std::vector<int> offs;
};
Seen gSeen;

void Keep(int stream, const std::string& line) {
  std::lock_guard<std::mutex> g(gSeen.lock);
  gSeen.lines.push_back(std::to_string(stream) + ": " + line);
  gSeen.changed.notify_all();
}

void SwitchedOff(int status) {
  std::lock_guard<std::mutex> g(gSeen.lock);
  gSeen.offs.push_back(status);
  gSeen.changed.notify_all();
}

// A thread of the test that plays the game's: it ends a frame, then holds
// where it is told until let go, then ends another.
class HeldGame {
 public:
  template <typename Hold>
  explicit HeldGame(Hold hold)
      : thread_([this, hold] {
          tid_.store(OS_ThreadId());
          OS_GameProgress();
          hold([this] { return go_.load(); });
          OS_GameProgress();
        }) {
    while (tid_.load() == 0) std::this_thread::yield();
  }
  ~HeldGame() { LetGo(); }
  void LetGo() {
    go_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  int Tid() const { return tid_.load(); }

 private:
  std::atomic<bool> go_{false};
  std::atomic<int> tid_{0};
  std::thread thread_;
};

void SpinUntil(const std::function<bool()>& go) {
  while (!go()) usleep(1000);
}

class HostWatch : public testing::Test {
 protected:
  void SetUp() override {
    Forget();
    HostWatch_SetSay(Keep);
    HostWatch_SetSwitchOff(SwitchedOff);
  }
  // Nothing seen, power never pressed, no output failed.
  static void Forget() {
    std::lock_guard<std::mutex> g(gSeen.lock);
    gSeen.lines.clear();
    gSeen.offs.clear();
    OS_ForgetPower();
    HostOutput_Clear();
  }
  void TearDown() override {
    HostWatch_Stop();
    HostWatch_SetSay(nullptr);
    HostWatch_SetSwitchOff(nullptr);
    HostWatch_SetBounds(0, 0);
    HostWatch_SetScriptSampler(nullptr);
    HostWatch_SetClock(nullptr, nullptr);
    OS_ForgetPower();
    HostOutput_Clear();
  }
  // Waits (up to a minute) until what the watch did passes the test.
  static bool WaitFor(const std::function<bool(const Seen&)>& done) {
    std::unique_lock<std::mutex> lk(gSeen.lock);
    return gSeen.changed.wait_for(lk, std::chrono::minutes(1), [&] { return done(gSeen); });
  }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> g(gSeen.lock);
    return gSeen.lines;
  }
};

const char* const kHeld = "the host call pwrite on /nand/save/game1.dat (the flash)";

void HoldInAWrite(const std::function<bool()>& go) {
  OSHoldScope hold("pwrite", "/nand/save/game1.dat", "the flash");
  SpinUntil(go);
}

// Said once as it has lasted the bound, naming the hold, and again as the
// frame ends; power is never pressed, and nothing is switched off.
TEST_F(HostWatch, AFrameThatDoesNotEndIsSaidWithItsHoldAndAgainWhenItEnds) {
  HostWatch_SetBounds(60000, 100);
  HeldGame game(HoldInAWrite);
  HostWatch_Start();
  ASSERT_TRUE(WaitFor([](const Seen& s) { return !s.lines.empty(); }));
  usleep(300000);
  EXPECT_EQ(Lines().size(), 1u) << "said once, however long it holds";
  game.LetGo();
  ASSERT_TRUE(WaitFor([](const Seen& s) { return s.lines.size() >= 2; }));
  const std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines[0],
            std::string("2: brashwing: the game's frame has not ended after 0.1 s: it is held in ") + kHeld + "\n");
  EXPECT_EQ(lines[1].rfind("2: brashwing: the game's frame ended after ", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(std::string(" s, held in ") + kHeld + "\n"), std::string::npos) << lines[1];
  std::lock_guard<std::mutex> g(gSeen.lock);
  EXPECT_TRUE(gSeen.offs.empty());
}

// Power pressed while the game's thread is held ends the run all the same
// once the bound has passed: the hold's line, then power's, with the
// status of power, or of an output that failed.
TEST_F(HostWatch, PowerPressedWhileTheGameIsHeldSwitchesTheConsoleOff) {
  HostWatch_SetBounds(100, 60000);
  for (const bool outputFailed : {false, true}) {
    SCOPED_TRACE(outputFailed ? "an output failed" : "power");
    Forget();
    HeldGame game(HoldInAWrite);
    HostWatch_Start();
    if (outputFailed) {
      HostOutput_Failed("audio: cannot write mix.wav: Broken pipe");  // presses power, as it does in a run
    } else {
      OS_RaisePower();
    }
    ASSERT_TRUE(WaitFor([](const Seen& s) { return !s.offs.empty(); }));
    game.LetGo();
    HostWatch_Stop();
    std::lock_guard<std::mutex> g(gSeen.lock);
    EXPECT_EQ(gSeen.offs, std::vector<int>{outputFailed ? int(HOST_EXIT_OUTPUT_FAILED) : int(OS_EXIT_SHUTDOWN)});
    EXPECT_EQ(gSeen.lines,
              (std::vector<std::string>{std::string("2: brashwing: power: the game has been held for 0.1 s in ") +
                                            kHeld + "; the console switches off without waiting for it\n",
                                        "1: brashwing: power: the console switches off\n"}));
  }
}

// A clock the test steers for the watch, so that busy cores, which make any
// watch late, change nothing of what it does: it moves on by exactly what the
// watch asks to wait, and while it is short of gFramesUntil the game's thread
// ends a frame in each of those waits.
s64 MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return s64(now.tv_sec) * 1000000000 + now.tv_nsec;
}
std::atomic<s64> gSteered{0}, gFramesUntil{0}, gLastFrameAt{0}, gSteeredOffAt{0};
std::atomic<bool> gFrameAsked{false};
s64 SteeredNow() { return gSteered.load(); }
void SteeredWait(s64 ns) {
  if (gSteered.load() < gFramesUntil.load()) {
    const u64 count = OS_GameProgressCount();
    gFrameAsked.store(true);
    while (OS_GameProgressCount() == count) usleep(100);
    gLastFrameAt.store(gSteered.load());
  }
  gSteered.fetch_add(ns);
}
void SwitchedOffOnTheSteeredClock(int status) {
  gSteeredOffAt.store(gSteered.load());
  SwitchedOff(status);
}
// Starts the steered clock a second after power's press, which is on the
// host's clock, with frames until `frames` past it; its start.
s64 SteerTheClock(s64 frames) {
  const s64 started = MonotonicNs() + 1000000000;
  gSteered.store(started);
  gFramesUntil.store(frames ? started + frames : 0);
  HostWatch_SetClock(SteeredNow, SteeredWait);
  return started;
}

// While the game's frames still end (as they do while the frame loop waits
// for a save) the watch leaves power to the loop; once they stop it counts
// from the last one: frames for 0.8 s from the press, past power's 0.6 s.
TEST_F(HostWatch, PowerWaitsForTheGameWhileItsFramesStillEnd) {
  constexpr s64 kBound = 600000000;
  HostWatch_SetBounds(int(kBound / 1000000), 60000);
  HostWatch_SetSwitchOff(SwitchedOffOnTheSteeredClock);
  std::atomic<bool> stop{false};
  std::thread game([&] {
    while (!stop.load())
      if (gFrameAsked.exchange(false))
        OS_GameProgress();
      else
        usleep(100);
  });
  OS_RaisePower();
  SteerTheClock(800000000);
  HostWatch_Start();
  const bool off = WaitFor([](const Seen& s) { return !s.offs.empty(); });
  stop.store(true);
  game.join();
  ASSERT_TRUE(off);
  EXPECT_GE(gSteeredOffAt.load(), gFramesUntil.load()) << "switched off while the frames still ended";
  EXPECT_GE(gSteeredOffAt.load() - gLastFrameAt.load(), kBound) << "switched off before the bound from the last frame";
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("held for 0.6 s in "), std::string::npos) << lines[0];
}

// A stop of the whole process (a terminal's Ctrl-Z) after power is pressed
// counts for nothing: once it goes on, the game's thread still has what was
// left of the bound at the stop, counted from the press, not from its last
// frame, which was long before. A process of the test's stops this one, and
// says when it saw it stopped and when it lets it go on.
std::atomic<s64> gOffAt{0};  // when the switch-off came, on the monotonic clock
void SwitchedOffAt(int status) {
  gOffAt.store(MonotonicNs());
  SwitchedOff(status);
}

// Whether the process is stopped, as its stat says; with open and read
// alone, as the child of a forked process of threads may.
bool StoppedNow(pid_t pid) {
  char path[64], stat[512] = {};
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  const char* paren = n > 0 ? std::strrchr(stat, ')') : nullptr;
  return paren && paren[1] == ' ' && paren[2] == 'T';
}

TEST_F(HostWatch, AStopAfterPowerCountsForNothing) {
  constexpr s64 kBound = 400000000;                        // power's
  HostWatch_SetBounds(int(kBound / 1000000), 60000, 200);  // a sleep 0.2 s too long is a stop
  HostWatch_SetSwitchOff(SwitchedOffAt);
  // On busy cores the stopper may get a core only once the bound has run
  // out, and the switch-off comes before the stop: that run tells nothing,
  // and another is tried.
  constexpr int kRuns = 5;
  for (int run = 0; run < kRuns; ++run) {
    Forget();
    int told[2];
    ASSERT_EQ(pipe2(told, O_CLOEXEC), 0);
    HeldGame game(HoldInAWrite);  // its last frame ends now
    HostWatch_Start();
    usleep(300000);
    OS_RaisePower();
    const pid_t parent = getpid(), stopper = fork();
    if (stopper == 0) {
      kill(parent, SIGSTOP);
      while (!StoppedNow(parent)) usleep(1000);
      s64 at[2];
      at[0] = MonotonicNs();  // the stop began by now
      usleep(400000);
      at[1] = MonotonicNs();
      (void)!write(told[1], at, sizeof at);
      kill(parent, SIGCONT);
      _exit(0);
    }
    ASSERT_GT(stopper, 0);
    s64 at[2] = {};  // when the process was seen stopped, and let go on
    ASSERT_EQ(read(told[0], at, sizeof at), ssize_t(sizeof at));
    waitpid(stopper, nullptr, 0);
    close(told[0]);
    close(told[1]);
    ASSERT_TRUE(WaitFor([](const Seen& s) { return !s.offs.empty(); }));
    game.LetGo();
    HostWatch_Stop();
    if (gOffAt.load() < at[0]) continue;
    // What was left at the stop, less the watch's tick (50 ms) and as much
    // again; counted from the last frame, 0.1 s less at the most was.
    const s64 left = kBound - (at[0] - OS_PowerPressedAt()) - 100000000;
    EXPECT_GE(gOffAt.load() - at[1], left) << "switched off as soon as the process went on";
    return;
  }
  GTEST_SKIP() << "in " << kRuns << " runs the stop never came within power's bound: the cores are too busy";
}

// Once power is pressed the watch wakes at the bound, not at the next of its
// ticks (50 ms). Pressed before the watch starts, after the game's last
// frame, the bound runs from the watch's start: 210 ms on the steered clock,
// between the ticks at 200 and 250 ms, where a watch woken by its ticks alone
// is off.
TEST_F(HostWatch, PowerSwitchesOffAtItsBoundNotAtTheTickAfterIt) {
  constexpr s64 kBound = 210000000;
  HostWatch_SetBounds(int(kBound / 1000000), 60000);
  HostWatch_SetSwitchOff(SwitchedOffOnTheSteeredClock);
  const u64 frames = OS_GameProgressCount();
  HeldGame game(HoldInAWrite);
  SpinUntil([&] { return OS_GameProgressCount() != frames; });  // its last frame has ended
  OS_RaisePower();
  const s64 started = SteerTheClock(0);
  HostWatch_Start();
  ASSERT_TRUE(WaitFor([](const Seen& s) { return !s.offs.empty(); }));
  game.LetGo();
  HostWatch_Stop();
  EXPECT_EQ(gSteeredOffAt.load() - started, kBound) << "switched off at a tick after the bound, not at the bound";
}

// Power's two lines are written before the switch-off however slow the
// thread that writes them is, while it runs (here it works for 1.2 s, more
// than twice the half second the watch waits for a log held in a call).
void KeepSlowly(int stream, const std::string& line) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  if (stream == 2)
    while (std::chrono::steady_clock::now() < until) {
    }
  Keep(stream, line);
}

std::vector<std::string> gLinesAtOff;
void SwitchedOffKeepingTheLines(int status) {
  {
    std::lock_guard<std::mutex> g(gSeen.lock);
    gLinesAtOff = gSeen.lines;
  }
  SwitchedOff(status);
}

TEST_F(HostWatch, PowersLinesAreWrittenBeforeTheSwitchOffHoweverSlowTheirThread) {
  HostWatch_SetBounds(100, 60000);
  HostWatch_SetSay(KeepSlowly);
  HostWatch_SetSwitchOff(SwitchedOffKeepingTheLines);
  gLinesAtOff.clear();
  HeldGame game(HoldInAWrite);
  HostWatch_Start();
  OS_RaisePower();
  ASSERT_TRUE(WaitFor([](const Seen& s) { return !s.offs.empty(); }));
  game.LetGo();
  HostWatch_Stop();
  ASSERT_EQ(gLinesAtOff.size(), 2u) << "written before the switch-off";
  EXPECT_EQ(gLinesAtOff[1], "1: brashwing: power: the console switches off\n");
}

// What holds a thread is named by the first that answers: the host call it
// is in, as the console layer names it, the call the kernel says it is held
// in (a thread held so runs no script: the script machine is not asked, and
// not waited for), the script running, the host call of the thread it waits
// for.
TEST_F(HostWatch, WhatHoldsAThreadIsNamedByTheFirstThatAnswers) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_GT(fcntl(pipeFds[1], F_SETPIPE_SZ, 4096), 0);
  char link[64], name[64] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", pipeFds[1]);
  ASSERT_GT(readlink(link, name, sizeof name - 1), 0);
  std::atomic<bool> held{false};
  const struct {
    const char* what;
    std::function<void(const std::function<bool()>&)> hold;
    HostWatchScriptSampler sampler;
    std::string said;
  } kCases[] = {
      {"a host call the console layer names", HoldInAWrite, nullptr, kHeld},
      {"a script running", [](const std::function<bool()>& go) { SpinUntil(go); },
       [] { return std::string("the script a.ds, function f, line 3"); }, "the script a.ds, function f, line 3"},
      {"a write of a pipe nobody reads",
       [&](const std::function<bool()>&) {
         const std::string bytes(8192, 'x');
         held.store(true);
         (void)!write(pipeFds[1], bytes.data(), bytes.size());  // back once the test reads the pipe
         held.store(false);
       },
       [] { return std::string("the script a.ds, function f, line 3"); },
       std::string("the host call write on ") + name},
      {"a wait for a thread held in a host call",
       [](const std::function<bool()>& go) {
         std::thread other([&go] { HoldInAWrite(go); });
         SpinUntil(go);
         other.join();
       },
       nullptr, std::string("a wait for another thread, held in ") + kHeld},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    HostWatch_SetScriptSampler(c.sampler);
    HeldGame game(c.hold);
    std::string said;
    for (int i = 0; i < 5000 && said != c.said; ++i) {
      usleep(2000);
      said = HostWatch_WhatHolds(game.Tid());
    }
    EXPECT_EQ(said, c.said);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    for (char drain[8192]; held.load(); usleep(1000)) (void)!read(pipeFds[0], drain, sizeof drain);
    game.LetGo();
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// A call no hold names is named as the kernel says it, by its wrapper's name
// and its file: a descriptor's, a path (relative to a folder's descriptor)
// or the descriptor of an fstat; a call of no file by its number.
TEST_F(HostWatch, ACallNoHoldNamesIsNamedByTheKernelsNameAndItsFile) {
  TempDisc temp;
  const std::string t = temp.Path(), file = t + "/a.bin";
  temp.Add("a.bin", "bytes");
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int folder = open(t.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_GE(folder, 0);
  struct stat st;
  char text[64];
  const struct {
    long call;
    std::function<void()> make;
    std::string said;
  } kCases[] = {
      {SYS_access, [&] { (void)!access(file.c_str(), R_OK); }, "access on " + file},
      {SYS_newfstatat, [&] { (void)!stat(file.c_str(), &st); }, "stat on " + file},
      {SYS_newfstatat, [&] { (void)!fstat(fd, &st); }, "fstat on " + file},
      {SYS_readlink, [&] { (void)!readlink(file.c_str(), text, sizeof text); }, "readlink on " + file},
      {SYS_openat, [&] { close(openat(folder, "a.bin", O_RDONLY | O_CLOEXEC)); }, "open on " + file},
      {SYS_getdents64, [&] { (void)!syscall(SYS_getdents64, folder, text, sizeof text); }, "getdents64 on " + t},
      {SYS_pread64, [&] { (void)!pread(fd, text, 4, 0); }, "pread on " + file},
      {SYS_mkdir, [&] { (void)!mkdir((t + "/d").c_str(), 0700); }, "mkdir on " + t + "/d"},
      {SYS_unlink, [&] { (void)!unlink((t + "/gone").c_str()); }, "unlink on " + t + "/gone"},
      {SYS_getcwd, [&] { (void)!getcwd(text, sizeof text); }, std::to_string(SYS_getcwd)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.said);
    std::string said;
    const std::string why = HeldCalls_Run(c.make, [&](const HeldCall& call) {
      if (call.nr == c.call && said.empty()) said = HostWatch_WhatHolds(call.tid);
      return 0;
    });
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(said, "the host call " + c.said);
  }
  close(fd);
  close(folder);
}

// A write of the saved game that never returns (a disk that stalls, here a
// fault hook that never answers) with power pressed: the program ends with
// power's status and the line naming the write, through the process's own
// end, and the saved game is the one before the write, whole. Power comes as
// the program's handler raises it, or as a signal no thread can take: the
// game's, which alone takes them, is held where none reaches it.
std::atomic<bool> gWritesHeld{false};
int NeverAnswers(NANDHostCall call, const char*) {
  for (int i = 0; call == NAND_HOST_WRITE && gWritesHeld.load() && i < 30000; ++i) usleep(1000);  // undone: 30 s
  return 0;
}

std::vector<s32> gDone;
void Done(s32 result, NANDCommandBlock*) { gDone.push_back(result); }

// Runs a NAND call and delivers its completion; its result.
template <typename Call>
s32 Complete(Call call) {
  gDone.clear();
  if (const s32 issued = call(); issued != NAND_RESULT_OK) return issued;
  NAND_DeliverCompletions();
  return gDone.empty() ? -999 : gDone.back();
}

// Whether every thread of the process holds SIGTERM back, so that one sent
// to the process waits for one that takes it.
bool EveryThreadHoldsTerm() {
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) != 0) continue;
      if (!(std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1)))) return false;
    }
  }
  return true;
}

[[noreturn]] void WriteWithPower(const std::string& nand, bool signal) {
  NANDCommandBlock block{};
  NANDFileInfo file{};
  if (!NAND_SetRoot(nand.c_str())) _exit(3);
  NAND_SetHostFault(NeverAnswers);
  sigset_t buttons;
  OS_ButtonSignals(&buttons);
  pthread_sigmask(SIG_BLOCK, &buttons, nullptr);
  HostWatch_SetBounds(300, 60000);
  HostWatch_Start();
  OS_GameProgress();
  if (!signal) {
    OS_RaisePower();
  } else if (!EveryThreadHoldsTerm()) {
    std::fputs("a thread of the test takes SIGTERM\n", stderr);
    _exit(4);
  } else {
    kill(getpid(), SIGTERM);
  }
  const std::string bytes(70336, 'n');
  if (Complete([&] { return NANDOpenAsync("/save/game1.dat", &file, NAND_ACCESS_WRITE, Done, &block); }) != 0) _exit(5);
  gWritesHeld.store(true);
  NANDWriteAsync(&file, bytes.data(), u32(bytes.size()), Done, &block);
  _exit(6);
}

TEST(HostWatchDeathTest, AFlashWriteThatNeverReturnsEndsWithPowerAndKeepsTheSavedGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again, in its parent's folder.
  const pid_t owner = GTEST_FLAG_GET(internal_run_death_test).empty() ? getpid() : getppid();
  const fs::path nand = fs::temp_directory_path() / ("brash-watch-" + std::to_string(owner));
  fs::create_directories(nand / "save");
  const std::string saved(70336, 's');
  std::ofstream(nand / "save/game1.dat", std::ios::binary) << saved;
  for (const bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "a signal no thread takes" : "power raised");
    EXPECT_EXIT(WriteWithPower(nand.string(), signal), testing::ExitedWithCode(OS_EXIT_SHUTDOWN),
                "brashwing: power: the game has been held for 0.3 s in the host call pwrite on " + nand.string() +
                    "/save/game1.dat \\(the flash\\); the console switches off without waiting for it\n");
    std::ifstream in(nand / "save/game1.dat", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == saved) << "the saved game changed";
  }
  fs::remove_all(nand);
}

// The game's thread waits for another of the program's threads, which never
// answers (as it would for a rasteriser's worker or a stream thread held for
// good), while a third holds the log's stream (a write of the log in
// progress): power switches the console off at its bound all the same, its
// first line out, and nothing on the way out waits for any of them.
std::atomic<bool> gLogHeld{false};
[[noreturn]] void WaitForAnotherWithPower(bool signal, const std::string& pressedAt) {
  alarm(10);  // a way out that waits for good ends the run by the alarm, not power
  sigset_t buttons;
  OS_ButtonSignals(&buttons);
  pthread_sigmask(SIG_BLOCK, &buttons, nullptr);
  std::thread log([] {
    flockfile(stdout);
    gLogHeld.store(true);
    for (;;) pause();
  });
  log.detach();
  while (!gLogHeld.load()) usleep(1000);
  HostWatch_SetBounds(300, 60000);
  HostWatch_Start();
  OS_GameProgress();
  std::mutex lock;
  std::condition_variable never;
  std::thread other([&] {
    std::lock_guard<std::mutex> g(lock);  // the answer it never gives
    for (;;) pause();
  });
  other.detach();
  if (signal && !EveryThreadHoldsTerm()) {
    std::fputs("a thread of the test takes SIGTERM\n", stderr);
    _exit(4);
  }
  std::ofstream(pressedAt) << std::chrono::steady_clock::now().time_since_epoch().count();
  if (!signal) {
    OS_RaisePower();
  } else {
    kill(getpid(), SIGTERM);
  }
  std::unique_lock<std::mutex> lk(lock);
  never.wait(lk, [] { return false; });
  _exit(6);
}

TEST(HostWatchDeathTest, AGameWaitingForAThreadThatNeverAnswersEndsWithPowerInItsBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this body again, in its parent's folder: the moment it
  // presses power goes through a file.
  const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const pid_t owner = child ? getppid() : getpid();
  const std::string pressedAt = (fs::temp_directory_path() / ("brash-power-" + std::to_string(owner))).string();
  for (const bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "a signal no thread takes" : "power raised");
    EXPECT_EXIT(WaitForAnotherWithPower(signal, pressedAt), testing::ExitedWithCode(OS_EXIT_SHUTDOWN),
                "brashwing: power: the game has been held for 0.3 s in a wait for another of the program's threads; "
                "the console switches off without waiting for it\n");
    if (child) continue;  // on to its own case
    // 0.3 s from the press, and the lines: well under 3 s on busy cores. A
    // way out that waited for the log's stream or for a thread would end only
    // by the child's alarm, with another status.
    const auto end = std::chrono::steady_clock::now().time_since_epoch().count();
    std::ifstream in(pressedAt);
    long long pressed = 0;
    ASSERT_TRUE(in >> pressed) << "power never pressed";
    EXPECT_LT(double(end - pressed) / 1e9, 3.0);
    EXPECT_GE(double(end - pressed) / 1e9, 0.3);
    fs::remove(pressedAt);
  }
}

// A start that never gets to its first frame (the window's opening held in
// the window system, the game's thread waiting for its first retrace) is
// said as a held frame is, naming the opening; power then ends it within
// its bound all the same. The child runs this test alone: no frame has
// ended in it.
std::atomic<bool> gOpening{false};
[[noreturn]] void StartHeldInTheWindowsOpening() {
  static std::mutex lock;
  static std::condition_variable never;
  std::thread retrace([] {
    OSHoldScope opening("open", "the window", "the display :99");
    gOpening.store(true);
    for (;;) pause();
  });
  retrace.detach();
  while (!gOpening.load()) usleep(1000);
  HostWatch_SetBounds(600, 200);
  HostWatch_Start();
  OS_RaisePower();
  std::unique_lock<std::mutex> lk(lock);
  never.wait(lk, [] { return false; });
  _exit(6);
}

TEST(HostWatchDeathTest, AStartWhoseWindowNeverOpensIsSaidAndPowerEndsItInItsBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(StartHeldInTheWindowsOpening(), testing::ExitedWithCode(OS_EXIT_SHUTDOWN),
              "brashwing: the game's frame has not ended after 0.2 s: it is held in a wait for another thread, held "
              "in the host call open on the window \\(the display :99\\)\n"
              "brashwing: power: the game has been held for 0.6 s in a wait for another thread, held in the host "
              "call open on the window \\(the display :99\\); the console switches off without waiting for it\n");
  // 0.6 s from the press, and the child's own start: well under 10 s.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
}

// ---- Every host call held ------------------------------------------------------------
// The calls each name a hold may stand for: its own, and those the library
// makes for it (a folder's walk opens, reads, looks at and closes).
struct HoldName {
  const char* name;
  std::vector<long> calls;
};
const HoldName kHoldNames[] = {
    {"open", {SYS_openat}},
    {"close", {SYS_close}},
    {"read", {SYS_read}},
    {"write", {SYS_write}},
    {"pread", {SYS_pread64}},
    {"pwrite", {SYS_pwrite64}},
    {"stat", {SYS_newfstatat, SYS_statx}},
    {"lstat", {SYS_newfstatat, SYS_statx}},
    {"fstat", {SYS_newfstatat, SYS_statx, SYS_fstat}},
    {"access", {SYS_faccessat, SYS_faccessat2, SYS_access}},
    {"readlink", {SYS_readlinkat, SYS_readlink}},
    {"realpath", {SYS_readlinkat, SYS_readlink, SYS_newfstatat, SYS_statx, SYS_getcwd}},
    {"mkdir", {SYS_mkdirat, SYS_mkdir}},
    {"create_directories", {SYS_mkdirat, SYS_mkdir, SYS_newfstatat, SYS_statx}},
    {"rmdir", {SYS_unlinkat, SYS_rmdir}},
    {"unlink", {SYS_unlinkat, SYS_unlink}},
    {"remove", {SYS_unlinkat, SYS_unlink, SYS_rmdir}},
    {"rename", {SYS_renameat2, SYS_renameat, SYS_rename}},
    {"fsync", {SYS_fsync}},
    {"flock", {SYS_flock}},
    {"fcntl", {SYS_fcntl}},
    {"fallocate", {SYS_fallocate}},
    {"lseek", {SYS_lseek}},
    {"ftruncate", {SYS_ftruncate}},
    {"statvfs", {SYS_statfs}},
    {"opendir", {SYS_openat, SYS_newfstatat, SYS_statx, SYS_fstat, SYS_fcntl}},
    {"readdir", {SYS_getdents64, SYS_openat, SYS_newfstatat, SYS_statx, SYS_fstat, SYS_fcntl, SYS_close}},
    {"closedir", {SYS_close}},
    {"nftw", {SYS_openat, SYS_getdents64, SYS_newfstatat, SYS_statx, SYS_fstat, SYS_fcntl, SYS_close}},
};

bool HoldNameFits(const std::string& name, long nr) {
  for (const HoldName& n : kHoldNames)
    if (name == n.name) return std::find(n.calls.begin(), n.calls.end(), nr) != n.calls.end();
  return false;
}

void NoCompletion(s32, NANDCommandBlock*) {}

// Every host call the flash, the disc and the outputs make, held, is named
// by its name, its file and whose the file is: each case's calls held one by
// one, in the test's process, and the watch asked what holds the thread.
TEST(HostWatchHolds, EveryHostCallOfTheFlashTheDiscAndTheOutputsIsNamed) {
  TempDisc temp, disc;
  const std::string t = temp.Path(), nand = t + "/nand";
  disc.Add("system.cnf", "BOOT\n");
  disc.Add("global/a.bin", "0123456789");
  DVDInit();  // its thread started before any is held, which it would be too
  NANDCommandBlock block{};
  NANDFileInfo file{};
  char buf[16] = {};
  const s16 sound[64] = {};
  const u8 rgb[12] = {};
  HostOptions outputs, refused, fifos;
  outputs.record = t + "/run.bwir";
  outputs.audioOut = t + "/mix.wav";
  refused.record = t + "/refused.bwir";
  refused.audioOut = t;  // a folder
  fifos.audioOut = t + "/mix.fifo";
  ASSERT_EQ(mkfifo(fifos.audioOut.c_str(), 0600), 0);
  const int reader = open(fifos.audioOut.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  int keptLock = -1;
  const char* const kFlash = "the flash";
  const struct {
    const char* what;
    std::function<void()> before;  // on the test's thread
    std::function<void()> work;    // on the thread held
    std::vector<const char*> roles;
  } kCases[] = {
      {"the flash folder checked and made",
       [] {},
       [&] {
         std::string e;
         Host_UseFlashFolder(t + "/checked/nand", &e);
         Host_UndoMade();
       },
       {"the flash folder", kFlash}},
      {"the capture folder made",
       [] {},
       [&] {
         std::string e;
         Host_UseFolder(t + "/frames/deep", "capture folder", true, &e);
         Host_UndoMade();
       },
       {"the capture folder"}},
      {"the flash checked", [] {}, [&] { NAND_CheckRoot(nand.c_str(), nullptr); }, {kFlash}},
      {"the flash taken, a copy left behind and a lock handed over",
       [&] {
         std::ofstream(nand + "/.shadow/7") << "left";
         keptLock = open((nand + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
         NAND_KeepLock(keptLock);
       },
       [&] { NAND_SetRoot(nand.c_str()); },
       {kFlash}},
      {"a file made", [] {}, [&] { NANDCreateAsync("/save/a.dat", 0, 0, NoCompletion, &block); }, {kFlash}},
      {"a file written",
       [] {},
       [&] {
         NANDOpenAsync("/save/a.dat", &file, NAND_ACCESS_WRITE, NoCompletion, &block);
         NANDWriteAsync(&file, "saved", 5, NoCompletion, &block);
         NANDSeekAsync(&file, 0, NAND_SEEK_SET, NoCompletion, &block);
         NANDCloseAsync(&file, NoCompletion, &block);
       },
       {kFlash}},
      {"a file read",
       [] {},
       [&] {
         NANDOpenAsync("/save/a.dat", &file, NAND_ACCESS_READ, NoCompletion, &block);
         NANDReadAsync(&file, buf, 5, NoCompletion, &block);
         NANDClose(&file);
       },
       {kFlash}},
      {"a file looked at",
       [] {},
       [&] {
         NANDStatus status;
         u32 answer;
         NANDGetStatusAsync("/save/a.dat", &status, NoCompletion, &block);
         NANDCheckAsync(1, 1, &answer, NoCompletion, &block);
         u8 type;
         NANDGetType("/save/a.dat", &type);
       },
       {kFlash}},
      {"a file moved, a file and a folder deleted",
       [&] {
         std::filesystem::create_directories(nand + "/save/dir");
         std::ofstream(nand + "/save/dir/b.dat") << "b";
       },
       [&] {
         NANDMoveAsync("/save/a.dat", "/tmp", NoCompletion, &block);
         NANDDeleteAsync("/tmp/a.dat", NoCompletion, &block);
         NANDDeleteAsync("/save/dir", NoCompletion, &block);
       },
       {kFlash}},
      {"a file left open, the flash let go",
       [] {},
       [&] {
         NANDCreateAsync("/save/c.dat", 0, 0, NoCompletion, &block);
         NANDOpenAsync("/save/c.dat", &file, NAND_ACCESS_WRITE, NoCompletion, &block);
         NAND_SetRoot("");
       },
       {kFlash}},
      {"the disc checked",
       [] {},
       [&] {
         std::string e;
         Host_CheckDisc(disc.Path(), &e);
       },
       {"the disc"}},
      {"the disc taken", [] {}, [&] { DVD_SetRoot(disc.Path().c_str()); }, {"the disc"}},
      {"a disc file read",
       [] {},
       [&] {
         DVDFileInfo info{};
         DVDOpen("global/a.bin", &info);
         DVDReadAsyncPrio(&info, buf, 8, 0, nullptr, 2);
         DVDClose(&info);
       },
       {"the disc"}},
      {"the outputs opened",
       [] {},
       [&] {
         std::string e;
         HostOutput_Open(outputs, &e);
       },
       {"the recording", "the audio output"}},
      {"the outputs written",
       [] {},
       [&] {
         HostOutput_Record("frame");
         audiokit::Out_Write(sound, 32);
       },
       {"the recording", "the audio output"}},
      {"the outputs closed",
       [] {},
       [&] {
         AudioOut_Close();
         HostOutput_Close();
       },
       {"the recording", "the audio output"}},
      {"the outputs refused",
       [] {},
       [&] {
         std::string e;
         HostOutput_Open(refused, &e);
       },
       {"the recording", "the audio output"}},
      {"an output on a FIFO opened and closed",
       [] {},
       [&] {
         std::string e;
         HostOutput_Open(fifos, &e);
         AudioOut_Close();
       },
       {"the audio output"}},
      {"the kit's own WAV opened and closed",
       [] {},
       [&] {
         AudioOut_OpenFile((t + "/kit.wav").c_str());
         AudioOut_Close();
       },
       {"the audio output"}},
      {"a frame captured, and one refused",
       [&] { std::filesystem::create_directories(t + "/taken/frame_000001.png/x"); },
       [&] {
         std::string e;
         Capture_WritePng(t + "/frame_000001.png", rgb, 2, 2, &e);
         Capture_WritePng(t + "/taken/frame_000001.png", rgb, 2, 2, &e);
       },
       {"a captured frame"}},
  };
  std::map<std::string, int> figures;  // each call by name, on each role
  int held = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.before();
    std::vector<std::pair<long, std::string>> calls;
    const std::string why = HeldCalls_Run(c.work, [&](const HeldCall& call) {
      calls.emplace_back(call.nr, HostWatch_WhatHolds(call.tid));
      return 0;
    });
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_FALSE(calls.empty());
    for (const auto& [nr, said] : calls) {
      static const std::regex kSaid("the host call ([a-z_0-9]+) on (/.+) \\(([a-z ]+)\\)");
      std::smatch m;
      if (!std::regex_match(said, m, kSaid)) {
        ADD_FAILURE() << "the host call " << nr << " is said as " << said;
        continue;
      }
      EXPECT_TRUE(HoldNameFits(m[1], nr)) << "the host call " << nr << " is said as " << said;
      EXPECT_TRUE(m.str(2).rfind(t, 0) == 0 || m.str(2).rfind(disc.Path(), 0) == 0) << said;
      EXPECT_NE(std::find(c.roles.begin(), c.roles.end(), m.str(3)), c.roles.end()) << said;
      ++figures[m.str(1) + " (" + m.str(3) + ")"];
      ++held;
    }
  }
  std::printf("%d host calls held, each named:", held);
  for (const auto& [what, n] : figures) std::printf(" %s %d,", what.c_str(), n);
  std::printf("\n");
  close(reader);
  AudioOut_SetFileFailed(nullptr);
  NAND_SetRoot("");
}

}  // namespace

}  // namespace host_watch_test

// Runs the built game program headless and watches how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/HostRestart.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace {

namespace fs = std::filesystem;

class BootProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

TEST_F(BootProgram, AFrameBudgetEndsTheRunCleanly) {
  Program run = Start({"--headless", "--fixed-step", "--frames", "120"});
  ASSERT_GT(run.pid, 0);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("OSPanic"), std::string::npos) << run.text;
}

// Reads the program's output until it holds text at or after `from`; the
// text's place, or npos when the time runs out first.
size_t WaitForText(Program& run, const std::string& text, size_t from, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Drain(run);
    if (const size_t at = run.text.find(text, from); at != std::string::npos) return at;
    if (std::chrono::steady_clock::now() > until) return std::string::npos;
    usleep(1000);
  }
}

// The files a process holds open, by descriptor.
std::map<int, std::string> OpenFilesOf(pid_t pid) {
  std::map<int, std::string> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec) files[std::stoi(e.path().filename().string())] = target.string();
  }
  return files;
}

// The files a program has open beside its disc reads, which its stream
// thread opens and closes as it goes: what a start carries over to the next.
std::map<int, std::string> FilesBesideTheDiscOf(pid_t pid) {
  const std::string disc = (SourceTree() / "disc").string() + "/";
  std::map<int, std::string> files = OpenFilesOf(pid);
  std::erase_if(files, [&](const auto& f) { return f.second.rfind(disc, 0) == 0; });
  return files;
}

std::string NameOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The threads of a process, its main thread aside, that take a button
// signal: one would hand the signal to a thread an exec ends with.
std::vector<std::string> ThreadsTakingButtonSignals(pid_t pid) {
  std::vector<std::string> taking;
  std::error_code ec;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    if (task.path().filename() == std::to_string(pid)) continue;
    std::ifstream status(task.path() / "status");
    std::string name;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:\t", 0) == 0) name = line.substr(6);
      if (line.rfind("SigBlk:", 0) != 0) continue;
      const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
      for (int sig : {SIGUSR1, SIGHUP, SIGTERM, SIGINT})
        if (!(blocked & (1ull << (sig - 1)))) taking.push_back(name + " takes " + std::to_string(sig));
    }
  }
  return taking;
}

// Whether another program could take the flash folder's lock now; one that
// could lets go at once.
bool FlashLockIsFree(const fs::path& lock) {
  const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

const std::string kStrapState = "UTGame: state 0 -> 33, sub-step 0\n";  // waits for a press
const std::string kStartsAgain = "brashwing: reset: the program starts again\n";

// Reset starts the game again, with the options it was given, as often as it
// is pressed, until power. The process stays the one its launcher waits on,
// keeps its name and the files its first start had open, and holds its flash
// folder throughout: the program a reset started saves. Its input timeline is
// read anew at each start, so the last start plays a new game to a hit, which
// saves.
TEST_F(BootProgram, AResetSignalStartsTheGameAgainUntilPower) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-reset-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path timeline = dir / "input.timeline";
  std::ofstream(timeline) << "# the strap warning waits\n";
  const fs::path nand = dir / "nand";
  Program run = Start({"--headless", "--fixed-step", "--verbose", "--nand", nand.string(), "--capture",
                       (dir / "frames").string(), "--capture-every", "1000000", "--input-timeline", timeline.string()});
  ASSERT_GT(run.pid, 0);
  size_t at = WaitForText(run, kStrapState, 0, std::chrono::seconds(60));
  ASSERT_NE(at, std::string::npos) << run.text;
  const std::string firstLine = run.text.substr(0, run.text.find('\n') + 1);
  const std::map<int, std::string> firstFiles = FilesBesideTheDiscOf(run.pid);
  EXPECT_EQ(ThreadsTakingButtonSignals(run.pid), std::vector<std::string>());
  EXPECT_EQ(std::count_if(firstFiles.begin(), firstFiles.end(),
                          [&](const auto& f) { return f.second == (nand / ".lock").string(); }),
            1);
  for (int reset = 0; reset < 2 && at != std::string::npos; ++reset) {
    SCOPED_TRACE("reset " + std::to_string(reset + 1));
    if (reset == 1) {
      std::ifstream whole(SourceTree() / "tests/boot/WholeGame.timeline");
      std::ofstream next(timeline);
      std::string line;
      for (int n = 0; n < 18 && std::getline(whole, line); ++n) next << line << "\n";  // to the first hit
    }
    kill(run.pid, SIGUSR1);
    bool lockFreed = false;
    size_t again = std::string::npos;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (; std::chrono::steady_clock::now() < until; usleep(200)) {
      lockFreed = lockFreed || FlashLockIsFree(nand / ".lock");
      Drain(run);
      again = run.text.find(kStartsAgain, at);
      if (again != std::string::npos && run.text.find(kStrapState, again) != std::string::npos) break;
    }
    ASSERT_NE(again, std::string::npos) << run.text;
    EXPECT_FALSE(lockFreed) << "the flash folder was free while the program started again";
    EXPECT_NE(run.text.rfind("ResetCallback\ncall -> OSRestart(0)\n", again), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(firstLine, again), again + kStartsAgain.size()) << "the same options";
    at = run.text.find(kStrapState, again);
    ASSERT_NE(at, std::string::npos) << run.text;
    EXPECT_EQ(NameOf(run.pid), "brashwing");
    if (reset == 0) {
      EXPECT_EQ(FilesBesideTheDiscOf(run.pid), firstFiles) << "a file left open by the program before";
    }
  }
  EXPECT_FALSE(fs::exists(nand / "save/game1.dat")) << "saved before the last start";
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       !fs::exists(nand / "save/game1.dat") && std::chrono::steady_clock::now() < until;)
    usleep(10000);
  EXPECT_TRUE(fs::exists(nand / "save/game1.dat")) << "the program a reset started saves";
  SignalOnceCaught(run, SIGTERM);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  EXPECT_EQ(run.text.find("NAND: "), std::string::npos) << run.text;
  fs::remove_all(dir);
}

// The lock files a process holds open, by the path the kernel gives them.
std::vector<std::string> LockFilesOf(pid_t pid) {
  std::vector<std::string> locks;
  for (const auto& [fd, target] : OpenFilesOf(pid))
    if (target.find("/.lock") != std::string::npos) locks.push_back(target);
  return locks;
}

// The program a reset starts locks the flash folder it uses, and nothing
// else: a lock file removed before the reset is made again and held, and a
// folder moved away is let go, the one the options name being made and held.
TEST_F(BootProgram, AResetLocksTheFlashFolderTheProgramUses) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-reset-lock-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path nand = dir / "nand", moved = dir / "moved";
  Program run = Start({"--headless", "--verbose", "--nand", nand.string()});
  ASSERT_GT(run.pid, 0);
  size_t at = WaitForText(run, kStrapState, 0, std::chrono::seconds(60));
  ASSERT_NE(at, std::string::npos) << run.text;
  for (const char* change : {"the lock file removed", "the folder moved"}) {
    SCOPED_TRACE(change);
    if (change == std::string("the lock file removed")) {
      fs::remove(nand / ".lock");
    } else {
      fs::rename(nand, moved);
    }
    kill(run.pid, SIGUSR1);
    const size_t again = WaitForText(run, kStartsAgain, at, std::chrono::seconds(60));
    ASSERT_NE(again, std::string::npos) << run.text;
    at = WaitForText(run, kStrapState, again, std::chrono::seconds(60));
    ASSERT_NE(at, std::string::npos) << run.text;
    EXPECT_EQ(LockFilesOf(run.pid), std::vector<std::string>{(nand / ".lock").string()});
    EXPECT_FALSE(FlashLockIsFree(nand / ".lock"));
  }
  EXPECT_TRUE(FlashLockIsFree(moved / ".lock")) << "the folder moved away is still held";
  SignalOnceCaught(run, SIGTERM);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  EXPECT_EQ(run.text.find("NAND: "), std::string::npos) << run.text;
  fs::remove_all(dir);
}

// A run that holds no flash lock (another program holds its folder) still
// knows its own restart: the program a reset starts says so, and the
// memory file the restart carried to show it is not left open.
TEST_F(BootProgram, AResetOfARunHoldingNoFlashLockSaysTheProgramStartsAgain) {
  TempDisc nand;
  fs::create_directories(fs::path(nand.Path()) / "save");
  const int other = open((nand.Path() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  Program run = Start({"--headless", "--verbose", "--nand", nand.Path()});
  ASSERT_GT(run.pid, 0);
  ASSERT_NE(WaitForText(run, kStrapState, 0, std::chrono::seconds(60)), std::string::npos) << run.text;
  kill(run.pid, SIGUSR1);
  const size_t again = WaitForText(run, kStartsAgain, 0, std::chrono::seconds(60));
  ASSERT_NE(again, std::string::npos) << run.text;
  ASSERT_NE(WaitForText(run, kStrapState, again, std::chrono::seconds(60)), std::string::npos) << run.text;
  for (const auto& [fd, target] : OpenFilesOf(run.pid)) EXPECT_EQ(target.find("memfd:"), std::string::npos) << fd;
  SignalOnceCaught(run, SIGTERM);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  close(other);
}

// Power is never lost to a reset: sent from the moment reset is pressed
// until the new program takes the signals (or in the same frame), it switches
// the console off. A terminal that hangs up (SIGHUP) presses power too.
TEST_F(BootProgram, PowerSoonAfterAResetSwitchesTheConsoleOff) {
  const fs::path nand = fs::temp_directory_path() / ("brash-boot-reset-power-" + std::to_string(getpid()));
  fs::remove_all(nand);
  const int delaysMs[] = {0, 10, 20, 40};
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(delaysMs); ++i) {
      const bool fixedStep = (round + i) % 2 == 0;
      const int power = round == 1 ? SIGHUP : SIGTERM;
      SCOPED_TRACE(std::string(fixedStep ? "fixed step" : "real time") + ", signal " + std::to_string(power) + " " +
                   std::to_string(delaysMs[i]) + " ms after reset");
      std::vector<std::string> args = {"--headless", "--verbose", "--nand", nand.string()};
      if (fixedStep) args.push_back("--fixed-step");
      Program run = Start(args);
      ASSERT_GT(run.pid, 0);
      ASSERT_NE(WaitForText(run, kStrapState, 0, std::chrono::seconds(60)), std::string::npos) << run.text;
      kill(run.pid, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(delaysMs[i]));
      kill(run.pid, power);
      EXPECT_EQ(Wait(run, std::chrono::seconds(30)), OS_EXIT_SHUTDOWN) << run.text;
    }
  }
  fs::remove_all(nand);
}

// Reset starts the program that was running, whatever has become of the file
// at its path since: one replaced by a cut copy, or removed, changes nothing,
// and the program plays on under its own name until power.
TEST_F(BootProgram, AResetStartsTheProgramThatWasRunningWhateverStandsAtItsPath) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-reset-file-" + std::to_string(getpid()));
  const fs::path program = dir / "brashwing";
  std::string image;
  {
    std::ifstream in(GameProgram(), std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(image.size(), 1024u * 1024);
  struct Case {
    const char* name;
    void (*change)(const fs::path& program, const std::string& image);
  } cases[] = {
      {"replaced by a cut copy",
       [](const fs::path& program, const std::string& image) {
         const fs::path cut = program.string() + ".cut";
         // Its headers alone: what they map lies beyond its end.
         std::ofstream(cut, std::ios::binary) << image.substr(0, 64 * 1024);
         fs::permissions(cut, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         fs::rename(cut, program);
       }},
      {"removed", [](const fs::path& program, const std::string&) { fs::remove(program); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(GameProgram(), program);
    Program run = StartProgram(program, {"--headless", "--verbose", "--nand", (dir / "nand").string()});
    ASSERT_GT(run.pid, 0);
    ASSERT_NE(WaitForText(run, kStrapState, 0, std::chrono::seconds(60)), std::string::npos) << run.text;
    c.change(program, image);
    kill(run.pid, SIGUSR1);
    const size_t again = WaitForText(run, kStartsAgain, 0, std::chrono::seconds(60));
    ASSERT_NE(again, std::string::npos) << run.text;
    EXPECT_NE(WaitForText(run, kStrapState, again, std::chrono::seconds(60)), std::string::npos) << run.text;
    EXPECT_EQ(NameOf(run.pid), "brashwing");
    SignalOnceCaught(run, SIGTERM);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  }
  fs::remove_all(dir);
}

// A reset that cannot start the program again (its file may no longer be
// run) says why, instead of that it starts again, and ends with a status of
// its own.
TEST_F(BootProgram, AResetThatCannotStartTheProgramAgainSaysWhy) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-reset-gone-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path program = dir / "brashwing";
  fs::copy_file(GameProgram(), program);
  Program run = StartProgram(program, {"--headless", "--verbose", "--nand", (dir / "nand").string()});
  ASSERT_GT(run.pid, 0);
  ASSERT_NE(WaitForText(run, kStrapState, 0, std::chrono::seconds(60)), std::string::npos) << run.text;
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  kill(run.pid, SIGUSR1);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), HOST_EXIT_RESTART_FAILED) << run.text;
  EXPECT_NE(
      run.text.find("brashwing: reset: the program cannot start again: " + program.string() + ": Permission denied\n"),
      std::string::npos)
      << run.text;
  EXPECT_EQ(run.text.find(kStartsAgain), std::string::npos) << run.text;
  fs::remove_all(dir);
}

// The sample disc as a player meets it: the strap warning until a press, then
// the boot movies, over which HOME opens the home-button menu; the movie stands
// still under the menu and plays on once it is closed.
TEST_F(BootProgram, TheStrapWarningGivesWayToTheMoviesOverWhichHomeOpensTheMenu) {
  const fs::path dir = fs::temp_directory_path() / ("brash-boot-title-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "nand");
  // A console with nothing saved, in a flash folder of the test's own: the
  // boot makes the game's save before the movies start (at frame 299), so
  // when they start depends on what the flash holds, and on nothing else.
  // HOME reaches the game 44 frames after its press: the menu opens at frame
  // 344 and has settled by 350; the second press closes it at 414, and the
  // movie plays on until the title loads (at frame 447).
  std::ofstream(dir / "input.txt") << "130 a\n133\n300 home\n303\n370 home\n373\n";
  Program run =
      Start({"--headless", "--fixed-step", "--frames", "430", "--verbose", "--capture", dir.string(), "--capture-every",
             "10", "--input-timeline", (dir / "input.txt").string(), "--nand", (dir / "nand").string()});
  ASSERT_EQ(Wait(run, std::chrono::seconds(300)), 0) << run.text;
  auto frame = [&dir](int n) {
    std::vector<u8> rgb;
    u32 width = 0, height = 0;
    std::string error;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    EXPECT_TRUE(ReadPng((dir / name).string(), &rgb, &width, &height, &error)) << error;
    return rgb;
  };
  const std::vector<u8> strap = frame(130), menu = frame(360), menuLater = frame(400), after = frame(430);
  fs::remove_all(dir);
  // A white page with the warning's dark text in its middle.
  ASSERT_EQ(strap.size(), 640u * 480 * 3);
  EXPECT_EQ(strap[0] + strap[1] + strap[2], 3 * 255);
  u32 dark = 0;
  for (size_t i = 0; i < strap.size(); i += 3) dark += strap[i] < 64;
  EXPECT_GT(dark, 1000u);
  // Through the menu the state machine stays in the movies.
  const size_t movies = run.text.find("UTGame: state 1 -> 2, sub-step 0\n");
  const size_t open = run.text.find("EnableDPD on channel 0\n"), closed = run.text.find("DisableDPD on channel 0\n");
  ASSERT_NE(movies, std::string::npos) << run.text;
  ASSERT_NE(open, std::string::npos) << run.text;
  ASSERT_NE(closed, std::string::npos) << run.text;
  EXPECT_LT(movies, open);
  EXPECT_EQ(run.text.find("UTGame: state", movies + 1), std::string::npos) << run.text;
  EXPECT_EQ(menu, menuLater);
  EXPECT_NE(after, menuLater);
}

// From the strap warning's fade out to the boot movies the screen only darkens
// and stays black: no frame is brighter than the one before it (the warning's
// white page, drawn once more as its fade was taken off, was). A press of A
// ends the warning; every frame is captured until the first movie shows
// (near frame 300, with nothing saved).
TEST_F(BootProgram, FromTheStrapsFadeToTheMoviesNoFrameIsBrighterThanTheOneBefore) {
  TempDisc dir;
  std::ofstream(dir.Path() + "/input.txt") << "130 a\n133\n";
  fs::create_directories(dir.Path() + "/nand");
  Program run = Start({"--headless", "--fixed-step", "--frames", "320", "--capture", dir.Path() + "/frames",
                       "--input-timeline", dir.Path() + "/input.txt", "--nand", dir.Path() + "/nand"});
  ASSERT_EQ(Wait(run, std::chrono::seconds(300)), 0) << run.text;
  struct Shown {
    int frame;
    double mean;
    int brightest;
  };
  std::vector<Shown> frames;
  for (int n = 1; n <= 320; ++n) {
    char name[40];
    std::snprintf(name, sizeof name, "/frames/frame_%06d.png", n);
    std::vector<u8> rgb;
    u32 width = 0, height = 0;
    std::string error;
    if (!ReadPng(dir.Path() + name, &rgb, &width, &height, &error)) continue;
    double sum = 0;
    int brightest = 0;
    for (u8 v : rgb) {
      sum += v;
      brightest = std::max(brightest, int(v));
    }
    frames.push_back({n, rgb.empty() ? 0 : sum / double(rgb.size()), brightest});
  }
  // The strap's white page from the press on; its fade out from the first
  // frame darker than it; the movies from the first frame that is not black
  // after the black.
  size_t at = 0;
  while (at < frames.size() && (frames[at].frame < 130 || frames[at].mean < 150)) ++at;
  ASSERT_LT(at, frames.size()) << "no strap warning";
  const double page = frames[at].mean;
  while (at < frames.size() && frames[at].mean >= page) ++at;
  ASSERT_LT(at, frames.size()) << "the strap warning never faded out";
  const size_t fade = at;
  while (at < frames.size() && frames[at].brightest > 2) ++at;
  ASSERT_LT(at, frames.size()) << "the screen is never black after the strap warning";
  while (at < frames.size() && frames[at].brightest <= 2) ++at;
  ASSERT_LT(at, frames.size()) << "no movie within the run";
  for (size_t i = fade; i < at; ++i)
    EXPECT_LE(frames[i].mean, frames[i - 1].mean)
        << "frame " << frames[i].frame << " is brighter than frame " << frames[i - 1].frame;
}

}  // namespace

// Runs the built game program against drive faults and damaged disc folders,
// and signals it at awkward moments: it must always say what is wrong and end
// the way it was asked to.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Crc32.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/CaseSample.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/PngFile.h"
#include "tests/fixtures/RangeWorld.h"
#include "tests/fixtures/Sanitized.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"

namespace disc_fault_program_test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program's last line before the game starts.
const char kGameStarts[] = "saves go to ";

fs::path SampleDisc() { return SourceTree() / "disc"; }

// Reads the program's output until it holds text; false when the time runs
// out first.
bool WaitForText(Program& run, const std::string& text, std::chrono::seconds limit) {
  auto until = Clock::now() + limit;
  while (run.text.find(text) == std::string::npos) {
    if (Clock::now() > until) return false;
    usleep(1000);
    Drain(run);
  }
  return true;
}

class DiscFaultProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

struct DriveCase {
  int status;
  const char* name;
};
const DriveCase kDriveCases[] = {{4, "no disc"}, {6, "wrong disc"}, {11, "retry"}, {-1, "fatal error"}};

// The first read of the database waits for a drive in error; meanwhile reset
// and power still end the program, and a frame budget still ends the run. A
// program that hangs so never ends on reset, and on power ends only by the
// host's watch, 5 s on, with its line naming the hold: told by that line, not
// by the time the end took, which on busy cores is the scheduler's.
TEST_F(DiscFaultProgram, ADriveErrorFromTheFirstFrameNeverHangsTheProgram) {
  for (const DriveCase& c : kDriveCases) {
    const std::string status = std::to_string(c.status);
    const std::string waits = "drive reports status " + status + " (" + c.name + "); the read waits for it";
    SCOPED_TRACE(status);
    for (int sig : {SIGTERM, SIGUSR1}) {
      // A budget no run spends: reset ends the program instead of starting it again.
      Program run = Start({"--headless", "--fixed-step", "--drive-status", status, "--frames", "1000000"});
      ASSERT_GT(run.pid, 0);
      ASSERT_TRUE(WaitForText(run, waits, std::chrono::seconds(60))) << run.text;
      kill(run.pid, sig);
      EXPECT_EQ(Wait(run, std::chrono::seconds(120)), sig == SIGTERM ? OS_EXIT_SHUTDOWN : OS_EXIT_RESTART) << run.text;
      EXPECT_NE(run.text.find(sig == SIGTERM ? "brashwing: power: the console switches off\n"
                                             : "brashwing: reset: the run ends here"),
                std::string::npos)
          << run.text;
      EXPECT_EQ(run.text.find("brashwing: power: the game has been held for"), std::string::npos)
          << "the game never took power; the host's watch switched the console off\n"
          << run.text;
    }
    Program run = Start({"--headless", "--fixed-step", "--drive-status", status, "--frames", "30"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_NE(run.text.find(waits), std::string::npos) << run.text;
  }
}

// With the disc out from the first frame the root job's disc-error screen is
// what the player sees: the message, accents and all, on black.
TEST_F(DiscFaultProgram, TheDiscErrorScreenShowsItsMessageInACapturedFrame) {
  const fs::path dir = fs::temp_directory_path() / ("brash-disc-screen-" + std::to_string(getpid()));
  fs::remove_all(dir);
  Program run = Start({"--headless", "--fixed-step", "--language", "3", "--drive-status", "4", "--frames", "40",
                       "--capture", dir.string()});
  ASSERT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_NE(run.text.find("rom font: Veuillez ins\xc3\xa9rer le disque"), std::string::npos) << run.text;
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
  std::string error;
  ASSERT_TRUE(ReadPng((dir / "frame_000040.png").string(), &rgb, &width, &height, &error)) << error;
  fs::remove_all(dir);
  ASSERT_EQ(width * height * 3, rgb.size());
  u32 lit = 0, litOutsideTheLine = 0, top = height, bottom = 0;
  for (u32 y = 0; y < height; ++y)
    for (u32 x = 0; x < width; ++x) {
      const u8* p = &rgb[(y * width + x) * 3];
      if (p[0] + p[1] + p[2] < 3 * 128) continue;
      ++lit;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      if (y < 60 || y > 110) ++litOutsideTheLine;
    }
  EXPECT_GT(lit, 300u) << "the message is drawn";
  EXPECT_EQ(litOutsideTheLine, 0u) << "one line of text on black, rows " << top << " to " << bottom;
}

// A disc of many files takes a while to scan; a power press in that time is
// kept for the first frame, not taken as the host's default end.
TEST_F(DiscFaultProgram, ASignalBeforeTheDiscScanEndsCleanly) {
  TempDisc disc;
  disc.Add("system.cnf", "BOOT2 = cdrom0:\\SLUS_000.01;1\nVMODE = NTSC\n");
  for (int i = 0; i < 20000; ++i) disc.Add("bulk/" + std::to_string(i / 500) + "/f" + std::to_string(i), "x");
  Program run = Start({"--headless", "--fixed-step", "--disc", disc.Path()});
  ASSERT_GT(run.pid, 0);
  SignalOnceCaught(run, SIGTERM);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  EXPECT_NE(run.text.find("brashwing: power: "), std::string::npos) << run.text;
}

// Ctrl-C asks for the power-off path too.
TEST_F(DiscFaultProgram, AnInterruptPowersOff) {
  Program run = Start({"--headless", "--fixed-step"});
  ASSERT_GT(run.pid, 0);
  SignalOnceCaught(run, SIGINT);
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
  EXPECT_NE(run.text.find("brashwing: power: the console switches off\n"), std::string::npos) << run.text;
}

// The disc files the start-up reads, in the order it first opens them, up to
// the game's root: a traced run's opens below the disc folder before the line
// that says the root was created.
std::vector<std::string> StartUpFiles(const fs::path& disc, const fs::path& trace) {
  // Strings as long as a path may be, so that strace cuts none.
  Program run = StartProgram(
      Strace(), {"-f", "-qq", "-s", "4096", "-o", trace.string(), "-e", "trace=openat,write", GameProgram().string(),
                 "--headless", "--fixed-step", "--verbose", "--frames", "120", "--disc", disc.string()});
  std::vector<std::string> files;
  if (Wait(run, std::chrono::seconds(120)) != 0) return files;
  std::ifstream in(trace);
  const std::string below = disc.string() + "/";
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> strings = StraceStrings(line);
    if (line.find("write(") != std::string::npos && !strings.empty() &&
        strings[0].find("root \"Game Unittest\" created") != std::string::npos)
      return files;
    if (line.find("openat(") == std::string::npos || line.find("O_DIRECTORY") != std::string::npos || strings.empty() ||
        strings[0].rfind(below, 0) != 0)
      continue;
    const std::string file = strings[0].substr(below.size());
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return {};  // the root was never created
}

// Whether a thread of process pid is in a read of the file at path.
bool ReadingFile(pid_t pid, const fs::path& path) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "syscall");
    long nr = -1;
    std::string fd;
    in >> nr >> fd;
    if (nr != SYS_pread64 || fd.empty()) continue;
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stoul(fd, nullptr, 16));
    if (fs::read_symlink(link, ec) == path) return true;
  }
  return false;
}

// The traced game's process: the child of strace that runs the game program
// (strace may start others on its way to it); -1 while none does.
pid_t TracedGame(pid_t tracer) {
  std::ifstream in("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
  std::error_code ec;
  for (pid_t child = -1; in >> child;)
    if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == GameProgram()) return child;
  return -1;
}

struct HeldStart {
  std::string file;
  int sig;  // 0: nothing pressed
  bool held = false;
  int code = -1;
  std::string log;
};

// A free-running start (as a player's console runs it) whose first read of
// the file is held 2 s; half a second into the hold, sig presses power or
// reset.
void PlayHeld(HeldStart* c, const fs::path& disc, const fs::path& nand) {
  const fs::path file = disc / c->file;
  // A budget no held run spends: reset ends the program instead of starting it again.
  const std::string frames = c->sig ? "100000" : "300";
  std::vector<std::string> args = {"-f",
                                   "-qq",
                                   "-o",
                                   "/dev/null",
                                   "-e",
                                   "trace=pread64",
                                   "-e",
                                   "inject=pread64:delay_enter=2000000:when=1",
                                   "-P",
                                   file.string(),
                                   GameProgram().string(),
                                   "--headless",
                                   "--frames",
                                   frames,
                                   "--disc",
                                   disc.string(),
                                   "--nand",
                                   nand.string()};
  // The title's line is a debug line.
  if (!c->sig) args.push_back("--verbose");
  Program run = StartProgram(Strace(), args);
  const auto until = Clock::now() + std::chrono::seconds(60);
  pid_t game = -1;
  while (!c->held && Clock::now() < until && !ProcessEnded(run.pid, std::chrono::seconds(0))) {
    game = TracedGame(run.pid);
    c->held = game > 0 && ReadingFile(game, file);
    usleep(2000);
  }
  if (c->held && c->sig) {
    usleep(500000);
    c->held = ReadingFile(game, file);
    kill(game, c->sig);
  }
  c->code = Wait(run, std::chrono::seconds(120));
  c->log = run.text;
}

// The lines the game said past its two start lines (strace's own left out).
std::vector<std::string> GameLines(const std::string& log) {
  std::vector<std::string> said;
  std::istringstream in(log);
  const std::string strace = Strace().string() + ": ";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(strace, 0) != 0 && line.rfind("headless: ", 0) != 0 && line.rfind("saves go to ", 0) != 0)
      said.push_back(line);
  return said;
}

// Power or reset pressed while a read of the start-up is held on a slow disc
// (2 s): the start-up ends there and names no file, whichever file's read it
// cut (a file held ahead of the string file holds that one's read too); the
// title's line, said as the string file's read ends, is never said for a read
// that never ended. With nothing pressed the held string file is read, and
// the title it gives is said once it comes, in whichever frame that is.
TEST_F(DiscFaultProgram, PowerOrResetInsideAHeldStartUpReadNamesNoFile) {
  if (kSanitizedBuild) GTEST_SKIP() << "thirty runs of the start-up are left to the main build";
  if (const std::string why = StraceCannot(); !why.empty()) GTEST_SKIP() << why;
  TempDisc dir;
  // The disc lies under a real path that strace writes escaped, as a
  // checkout's may: a letter beyond ASCII, a space, an apostrophe.
  const fs::path disc = fs::canonical(dir.Path()) / "grün it's wing";
  fs::copy(SampleDisc(), disc, fs::copy_options::recursive);
  const std::vector<std::string> files = StartUpFiles(disc, fs::path(dir.Path()) / "trace");
  ASSERT_GE(files.size(), 10u) << "the start-up reads the disc's start-up files, the home menu's and the strings";
  ASSERT_NE(std::find(files.begin(), files.end(), "global/scripts/wiistrus.txt"), files.end());
  std::vector<HeldStart> cases = {{"global/scripts/wiistrus.txt", 0, false, -1, ""}};
  for (const std::string& file : files)
    for (int sig : {SIGTERM, SIGUSR1}) cases.push_back({file, sig, false, -1, ""});

  // Side by side, a few at a time.
  for (size_t from = 0; from < cases.size(); from += 6) {
    std::vector<std::thread> runs;
    for (size_t i = from; i < std::min(cases.size(), from + 6); ++i)
      runs.emplace_back(PlayHeld, &cases[i], disc, fs::path(dir.Path()) / ("nand" + std::to_string(i)));
    for (std::thread& t : runs) t.join();
  }
  for (const HeldStart& c : cases) {
    SCOPED_TRACE(c.file + (c.sig == SIGTERM ? ", power" : c.sig == SIGUSR1 ? ", reset" : ", nothing pressed"));
    EXPECT_TRUE(c.held) << "its read was never held\n" << c.log;
    EXPECT_EQ(c.code, c.sig == SIGTERM ? OS_EXIT_SHUTDOWN : c.sig == SIGUSR1 ? OS_EXIT_RESTART : 0) << c.log;
    EXPECT_EQ(c.log.find("strings: title \"\""), std::string::npos) << c.log;
    if (c.sig == SIGTERM)
      EXPECT_EQ(GameLines(c.log), std::vector<std::string>{"brashwing: power: the console switches off"}) << c.log;
    else if (c.sig == SIGUSR1)
      EXPECT_EQ(GameLines(c.log), std::vector<std::string>{"brashwing: reset: the run ends here (a run with --frames, "
                                                           "--record or --replay holds one start)"})
          << c.log;
    else
      EXPECT_NE(c.log.find("strings: title \"Brashwing Sample\"\n"), std::string::npos) << c.log;
  }
}

struct BadDisc {
  const char* name;
  void (*make)(TempDisc& disc);  // from a copy of the sample disc
  bool unprivileged;             // permissions only hold for a user other than root
  int exitCode;
  // With {disc} for the disc's folder. Damages that take one path share a
  // disc, each still said on its own line.
  std::vector<std::string> lines;
};

void Remove(TempDisc& d, const char* path) { fs::remove(fs::path(d.Path()) / path); }
void Resize(TempDisc& d, const char* path, uintmax_t bytes) { fs::resize_file(fs::path(d.Path()) / path, bytes); }
void Halve(TempDisc& d, const char* path) { Resize(d, path, fs::file_size(fs::path(d.Path()) / path) / 2); }
void SetByte(TempDisc& d, const char* path, long at, char value) {
  std::fstream f(fs::path(d.Path()) / path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(at);
  f.put(value);
}

const BadDisc kBadDiscs[] = {
    {"unreadable folder",
     [](TempDisc& d) { d.SetMode("", 0); },
     true,
     2,
     {"brashwing: disc folder '{disc}' cannot be read: Permission denied\n"}},
    {"empty folder",
     [](TempDisc& d) {
       fs::remove_all(d.Path());
       fs::create_directory(d.Path());
     },
     false,
     2,
     {"brashwing: disc folder '{disc}' is empty\n"}},
    {"no system.cnf",
     [](TempDisc& d) { Remove(d, "system.cnf"); },
     false,
     2,
     {"brashwing: disc folder '{disc}' holds no system.cnf\n"}},
    {"a file, not a folder",
     [](TempDisc& d) {
       fs::remove_all(d.Path());
       std::ofstream(d.Path()) << "x";
     },
     false,
     2,
     {"brashwing: disc folder '{disc}' is not a folder\n"}},
    {"unreadable subfolder, FIFO and dangling link",
     [](TempDisc& d) {
       d.SetMode("global/hbm", 0);
       mkfifo((d.Path() + "/global/pipe").c_str(), 0644);
       d.Link("global/gone.ddf", d.Path() + "/nowhere");
     },
     true,
     0,
     {"DVD: folder 'global/hbm' cannot be read; its files are left out\n",
      "DVD: 'global/pipe' is not a regular file; left out\n",
      "DVD: 'global/gone.ddf' is a link to nothing; left out\n"}},
    {"no universe.ddf, string file or home-menu file",
     [](TempDisc& d) {
       Remove(d, "global/scripts/universe.ddf");
       Remove(d, "global/scripts/wiistrus.txt");
       Remove(d, "global/hbm/home.csv");
     },
     false,
     0,
     {"Database: cannot open \"global/scripts/universe.ddf\"\n",
      "Database: cannot open \"global/scripts/wiistrus.txt\"\n", "Database: cannot open \"global/hbm/home.csv\"\n"}},
    // A file's content that will not do is said with the file's name.
    {"universe.ddf, wii.ddf and system.cnf of 64 MiB",
     [](TempDisc& d) {
       for (const char* path : {"global/scripts/universe.ddf", "global/scripts/wii.ddf", "system.cnf"})
         Resize(d, path, 64 << 20);
     },
     false,
     0,
     {"Database \"global/scripts/universe.ddf\" - Error NO MEMORY: Heap DB File Heap size=67117056, align=7\n",
      "Database \"global/scripts/wii.ddf\" - Error NO MEMORY: Heap DB File Heap size=67117056, align=7\n",
      "Database \"system.cnf\" - Error NO MEMORY: Heap DB File Heap size=67117056, align=7\n"}},
    {"a texture file of another version",
     [](TempDisc& d) { SetByte(d, "global/hbm/homeBtnIcon.tpl", 3, 0x31); },
     false,
     0,
     {"TPL: \"global/hbm/homeBtnIcon.tpl\": version 0x0020AF31 is not a texture palette file\n"}},
    {"a string file cut short",
     [](TempDisc& d) { Resize(d, "global/scripts/wiistrus.txt", 20); },
     false,
     0,
     {"strings: title \"\" (global/scripts/wiistrus.txt gives no TXT_TITLENAME)\n"}},
    {"a text font FreeType cannot read",
     [](TempDisc& d) { Resize(d, "global/textfont.ttf", 1000); },
     false,
     0,
     {"glTextMgr: \"global/textfont.ttf\" is not a face FreeType can read\n"}},
    {"a texture dataset whose first byte is flipped",
     [](TempDisc& d) { SetByte(d, "global/global.wii", 0, char(0x89)); },
     false,
     0,
     {"Database: \"global/global.wii\" is not a valid dataset\n"}},
    {"a dataset's texture whose record is cut a byte short of its texels",
     [](TempDisc& d) { SetByte(d, "global/global.wii", 183, 0x7F); },
     false,
     0,
     {"Dataset: texture 0x0CF53B29 of \"global/global.wii\" refused\n"}},
    {"a texture dataset cut short",
     [](TempDisc& d) { Halve(d, "global/global.wii"); },
     false,
     0,
     {"MFFontDesc_Fixup: font_button: texture 0x4FC170C1 of \"global/global.wii\" not loaded\n"}},
    {"unreadable file",
     [](TempDisc& d) { d.SetMode("global/scripts/wii.ddf", 0); },
     true,
     0,
     {"DVDFastOpen: 'global/scripts/wii.ddf' cannot be read: Permission denied\n"}},
};

// Each damage gives one line naming the path and what is wrong; a folder the
// game cannot start from stops the program before its first frame.
TEST_F(DiscFaultProgram, BadDiscFoldersSayWhatIsWrong) {
  // A checkout in a folder closed to other users (root's home) keeps the
  // program from the user nobody: a copy in a folder of its own reaches it.
  NobodysView nobody;
  const fs::path program = nobody.Reach(GameProgram());
  const std::string unreachable = nobody.Why();
  for (const BadDisc& c : kBadDiscs) {
    if (c.unprivileged && !unreachable.empty()) continue;
    SCOPED_TRACE(c.name);
    TempDisc disc;
    fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    chmod(disc.Path().c_str(), 0755);
    TempDisc nand;
    chmod(nand.Path().c_str(), 0777);
    c.make(disc);
    // Every line is out by frame 60; the rest of the budget shows the run
    // going on past the damage.
    Program run = StartProgram(
        program, {"--headless", "--fixed-step", "--frames", "90", "--disc", disc.Path(), "--nand", nand.Path()},
        c.unprivileged);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), c.exitCode) << run.text;
    for (std::string line : c.lines) {
      if (size_t at = line.find("{disc}"); at != std::string::npos) line.replace(at, 6, disc.Path());
      EXPECT_NE(run.text.find(line), std::string::npos) << line << "\n" << run.text;
    }
    if (c.exitCode == 2) {
      EXPECT_EQ(run.text.find(kGameStarts), std::string::npos) << run.text;
    }
  }
  Program run = Start({"--headless", "--disc", ""});
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 2) << run.text;
  EXPECT_EQ(run.text, "brashwing: no disc folder given: --disc names an empty path\n");
  if (!unreachable.empty()) GTEST_SKIP() << "the damages that only a user other than root sees: " << unreachable;
}

// The ways a file of a world is damaged; each keeps the file's name.
enum WorldDamage { EMPTY, CUT, FIRST_BYTE, MIDDLE_BYTE, RANDOM, MISSING, FOLDER };

void DamageWorldFile(TempDisc& d, const char* path, WorldDamage damage) {
  const fs::path file = fs::path(d.Path()) / path;
  const uintmax_t size = fs::file_size(file);
  std::string bytes;
  switch (damage) {
    case EMPTY:
      Resize(d, path, 0);
      break;
    case CUT:
      Halve(d, path);
      break;
    case FIRST_BYTE:
    case MIDDLE_BYTE: {
      const long at = damage == FIRST_BYTE ? 0 : long(size / 2);
      std::ifstream in(file, std::ios::binary);
      in.seekg(at);
      SetByte(d, path, at, char(in.get() ^ 0xFF));
      break;
    }
    case RANDOM:
      for (uintmax_t i = 0; i < size; ++i) bytes += char((i * 2654435761u) >> 13);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      break;
    case MISSING:
      Remove(d, path);
      break;
    case FOLDER:
      Remove(d, path);
      fs::create_directory(file);
      break;
  }
}

// A world the title needs, damaged file by file: each damage is named with
// the file, and the title's world, which cannot load, brings up the screen
// that says the disc cannot be read, once, rather than a black hold. The
// kinds left out of a file's row leave it loading as it was.
TEST_F(DiscFaultProgram, ADamagedWorldFileBringsUpTheDiscErrorScreen) {
  const struct {
    const char* path;
    std::vector<WorldDamage> damages;
  } kFiles[] = {
      {"cities/range/range.wii", {EMPTY, CUT, FIRST_BYTE, RANDOM, MISSING, FOLDER}},
      {"cities/range/range_c.wii", {EMPTY, CUT, FIRST_BYTE, MIDDLE_BYTE, RANDOM, MISSING, FOLDER}},
      {"cities/range/range_r.wii", {EMPTY, CUT, FIRST_BYTE, RANDOM, MISSING, FOLDER}},
      {"global/scripts/universe.ddf", {EMPTY, CUT, RANDOM, MISSING, FOLDER}},
  };
  const std::string kSaid = "the disc cannot be read: the game stops here until reset\n";
  const std::string kShown = "rom font: The Disc could not be read.";
  for (const auto& f : kFiles)
    for (WorldDamage damage : f.damages) {
      SCOPED_TRACE(std::string(f.path) + " damage " + std::to_string(int(damage)));
      TempDisc disc;
      fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      TempDisc nand;
      DamageWorldFile(disc, f.path, damage);
      Program run = Start({"--headless", "--fixed-step", "--frames", "3000", "--verbose", "--disc", disc.Path(),
                           "--nand", nand.Path() + "/n"});
      ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
      EXPECT_NE(run.text.find("\"" + std::string(f.path) + "\""), std::string::npos) << run.text;
      const size_t said = run.text.find(kSaid);
      EXPECT_NE(said, std::string::npos) << run.text;
      EXPECT_EQ(run.text.find(kSaid, said + 1), std::string::npos) << run.text;
      EXPECT_NE(run.text.find(kShown, said), std::string::npos) << run.text;
      EXPECT_EQ(run.text.find("UTGame: state 21 -> 22"), std::string::npos) << "the title never runs";
    }
  // The player leaves the screen by reset (with a budget no run spends, reset
  // ends the program instead of starting it again).
  TempDisc disc;
  fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  TempDisc nand;
  DamageWorldFile(disc, "cities/range/range_r.wii", MISSING);
  Program run =
      Start({"--headless", "--fixed-step", "--frames", "1000000", "--disc", disc.Path(), "--nand", nand.Path() + "/n"});
  ASSERT_TRUE(WaitForText(run, kSaid, std::chrono::seconds(120))) << run.text;
  kill(run.pid, SIGUSR1);
  EXPECT_EQ(Wait(run, std::chrono::seconds(30)), OS_EXIT_RESTART) << run.text;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A name's identifier as the baked records hold it, big-endian.
std::string IdBytes(const char* name) {
  const u32 id = Ostvale::Crc32(name).GetValue();
  return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// One byte of a start marker changed in the world's instance file: in the
// identifier its index files it under (no stream file holds the marker), in
// the count of its record's entries (the record is refused), in the
// identifier of the cell it starts in (no stream file holds that cell) or in
// the tag of the entry that names that cell (it names none). The
// world's load, which would wait for ever or start nowhere, names the file
// or the marker and what it lacks, then brings up the screen that says the
// disc cannot be read, once: at the title for the title's marker, at the
// range for the mission's.
TEST_F(DiscFaultProgram, ADamagedStartMarkerBringsUpTheDiscErrorScreen) {
  enum Where { INDEX_KEY, ENTRY_COUNT, CELL, NO_CELL };
  const char kFile[] = "cities/range/range_r.wii";
  const struct {
    const char* marker;
    Where where;
    int frames;
    const char* reached;  // the state change the load comes after
    const char* held;     // the one it never comes to
  } kCases[] = {
      {"title_start", CELL, 700, "UTGame: state 20 -> 21", "UTGame: state 21 -> 22"},
      {"title_start", NO_CELL, 700, "UTGame: state 20 -> 21", "UTGame: state 21 -> 22"},
      {"range_start", CELL, 1100, "UTGame: state 23 -> 25", "UTGame: state 5 -> 6"},
      {"range_start", INDEX_KEY, 1100, "UTGame: state 23 -> 25", "UTGame: state 5 -> 6"},
      {"range_start", ENTRY_COUNT, 1100, "UTGame: state 23 -> 25", "UTGame: state 5 -> 6"},
  };
  const u32 cell = Ostvale::Crc32("range_cell").GetValue();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.marker) + " " + std::to_string(int(c.where)));
    TempDisc disc;
    fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    TempDisc nand;
    const fs::path file = fs::path(disc.Path()) / kFile;
    std::string bytes = ReadBytes(file);
    const u32 marker = Ostvale::Crc32(c.marker).GetValue();
    // The identifier leads the index's entry, then the record itself, whose
    // fixed part of 104 bytes is followed by the count of its entries' words.
    const size_t key = bytes.find(IdBytes(c.marker));
    const size_t record = key == std::string::npos ? key : bytes.find(IdBytes(c.marker), key + 4);
    ASSERT_NE(record, std::string::npos);
    std::vector<std::string> said;
    char line[256];
    switch (c.where) {
      case INDEX_KEY:
        bytes[key + 2] ^= 1;
        std::snprintf(line, sizeof line,
                      "UTGame: none of the stream files of the world \"cities/range/range\" holds its start marker "
                      "\"%s\" (\"global/scripts/universe.ddf\" line 7) (its instances' file: \"%s\"); it cannot "
                      "load\n",
                      c.marker, kFile);
        said.push_back(line);
        break;
      case ENTRY_COUNT:
        bytes[record + 104] ^= 1;
        std::snprintf(line, sizeof line, "RomInstanceStr: instance 0x%08X of \"%s\" refused\n", marker, kFile);
        said.push_back(line);
        said.push_back(
            "UTGame: 1 of the stream files or records of the world \"cities/range/range\" could not be read or was "
            "refused; it cannot load\n");
        break;
      case NO_CELL:
        // Its one entry, the cells it starts in, becomes one of a tag nothing reads.
        bytes[record + 111] ^= char(0xFF);
        std::snprintf(line, sizeof line,
                      "UTGame: the start marker 0x%08X of \"%s\" names no cell of the world \"cities/range/range\"; "
                      "it cannot load\n",
                      marker, kFile);
        said.push_back(line);
        break;
      case CELL: {
        const size_t at = bytes.find(IdBytes("range_cell"), record);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 2] ^= 1;
        std::snprintf(line, sizeof line,
                      "UTGame: the start marker 0x%08X of \"%s\" names the cell 0x%08X, which none of the stream files "
                      "of the world \"cities/range/range\" holds (its cells' file: \"cities/range/range_c.wii\"); it "
                      "cannot load\n",
                      marker, kFile, cell ^ 0x100u);
        said.push_back(line);
        break;
      }
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    Program run = Start({"--headless", "--fixed-step", "--frames", std::to_string(c.frames), "--verbose",
                         "--input-timeline", (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc",
                         disc.Path(), "--nand", nand.Path() + "/n"});
    ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    size_t after = run.text.find(c.reached);
    EXPECT_NE(after, std::string::npos) << run.text;
    for (const std::string& l : said) {
      const size_t at = run.text.find(l, after == std::string::npos ? 0 : after);
      EXPECT_NE(at, std::string::npos) << l << run.text;
      if (at != std::string::npos) after = at;
    }
    EXPECT_EQ(run.text.find("cannot load"), run.text.rfind("cannot load")) << "once: " << run.text;
    const std::string kSaid = "the disc cannot be read: the game stops here until reset\n";
    EXPECT_NE(run.text.find(kSaid, after), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("rom font: The Disc could not be read.", after), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(c.held), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("did not finish its teardown"), std::string::npos) << "the world comes down" << run.text;
  }
}

// A grid instance's object word or use count set in the world's dataset, or
// its identifier changed to one no stream file holds: the grid is refused or
// the instance named with the dataset, and the title's world brings up the
// disc-error screen once, where the object word was followed as a container
// (an abort before the title) and the use count or identifier lost a target
// without a word.
TEST_F(DiscFaultProgram, AGridInstanceTheDiscCannotGiveStopsTheWorldNamingItsDataset) {
  const struct {
    uintmax_t at;
    char value;
    const char* said;
  } kCases[] = {
      {224, char(0x80), "GridDefinition: instance 0x35C89AB6 holds an object, a use count or a render stamp"},
      {233, 1, "GridDefinition: instance 0x1BC3788E holds an object, a use count or a render stamp"},
      {242, 0x2A, "CityGridInstance: the grid of \"cities/range/range.wii\" names the instance 0x82CA2A34"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.at);
    TempDisc disc;
    fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    TempDisc nand;
    SetByte(disc, "cities/range/range.wii", long(c.at), c.value);
    Program run = Start({"--headless", "--fixed-step", "--frames", "800", "--input-timeline",
                         (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc", disc.Path(), "--nand",
                         nand.Path() + "/n"});
    ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    EXPECT_NE(run.text.find(c.said), std::string::npos) << run.text;
    const std::string kSaid = "the disc cannot be read: the game stops here until reset\n";
    const size_t said = run.text.find(kSaid);
    EXPECT_NE(said, std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(kSaid, said + 1), std::string::npos) << run.text;
  }
}

// A seeded sample of the changes the in-process sweep of the range's world
// makes (every byte of each file, +1 and XOR 0xFF), played by the game from
// the strap into the range: the program never crashes or holds, and a world
// that cannot load names the changed file and shows the disc-error screen
// once, then comes down at the end of the run.
TEST_F(DiscFaultProgram, AChangedByteOfTheRangesWorldNeverCrashesOrHoldsTheGame) {
  struct Change {
    std::string file;
    uintmax_t at;
    bool invert;
  };
  std::vector<Change> all;
  for (const char* f : kRangeWorldFiles) {
    const std::string file = std::string("cities/range/") + f;
    const uintmax_t size = fs::file_size(SampleDisc() / file);
    for (uintmax_t at = 0; at < size; ++at)
      for (bool invert : {false, true}) all.push_back({file, at, invert});
  }
  for (size_t i : CaseSample_Pick(all.size(), kSanitizedBuild ? 1 : 3, "range world bytes in the game")) {
    const Change& c = all[i];
    SCOPED_TRACE(c.file + " byte " + std::to_string(c.at) + (c.invert ? " ^ 0xFF" : " + 1"));
    TempDisc disc;
    fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    TempDisc nand;
    std::string bytes = ReadBytes(fs::path(disc.Path()) / c.file);
    bytes[c.at] = char(c.invert ? bytes[c.at] ^ 0xFF : bytes[c.at] + 1);
    std::ofstream(fs::path(disc.Path()) / c.file, std::ios::binary | std::ios::trunc) << bytes;
    Program run = Start({"--headless", "--fixed-step", "--frames", "1100", "--input-timeline",
                         (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc", disc.Path(), "--nand",
                         nand.Path() + "/n"});
    ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    EXPECT_EQ(run.text.find("did not finish its teardown"), std::string::npos) << run.text;
    const std::string kSaid = "the disc cannot be read: the game stops here until reset\n";
    const size_t said = run.text.find(kSaid);
    if (run.text.find("cannot load") == std::string::npos) continue;
    EXPECT_NE(run.text.find("\"" + c.file + "\""), std::string::npos) << run.text;
    EXPECT_NE(said, std::string::npos) << run.text;
    EXPECT_EQ(run.text.find(kSaid, said + 1), std::string::npos) << run.text;
  }
}

// Names in the sample disc's archetype file changed a byte or two each, as a
// damaged disc gives them: each the reader can tell means nothing (an
// element, a parameter, a component type, a multilist's item type) is said
// with the file and its line as the file loads, and an archetype renamed, so
// that the targets' records name one no file defines, is said with the
// instance and its file once the title's range makes them. The game plays on.
TEST_F(DiscFaultProgram, NamesInADamagedArchetypeFileThatMeanNothingAreSaidWithTheFile) {
  const char kFile[] = "global/scripts/archetyp.at";
  const struct {
    const char* find;
    const char* by;
    const char* said;  // after the file and line
  } kDamages[] = {
      {"<crc32 name=\"collisionlayer\" value=\"layer_projectile\"/>",
       "<crc3z name=\"collisionlayer\" value=\"layer_projectile\"/>",
       "<crc3z> is no element of an archetype file; skipped"},
      {"\"shapetavjxmm\"", "\"shapetavjxmn\"",
       "component \"push\" (type \"impulse\") has no parameter \"shapetavjxmn\"; ignored"},
      {"type=\"fireandforget\"", "type=\"fireandforgat\"",
       "component \"gun\" of \"fireandforgat\": type not registered; ignored"},
      {"<mllist type=\"crc32\"><mlitem value=\"range_hit\"/>", "<mllist type=\"crc3z\"><mlitem value=\"range_hit\"/>",
       "a multilist's list of type \"crc3z\" holds neither floats nor identifiers; its items are left 0"},
      {"<archetype name=\"target\">", "<archetype name=\"tarhet\">", nullptr},
  };
  TempDisc disc;
  fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  TempDisc nand;
  const fs::path file = fs::path(disc.Path()) / kFile;
  std::string text = ReadBytes(file);
  std::vector<std::string> lines;
  for (const auto& d : kDamages) {
    const size_t at = text.find(d.find);
    ASSERT_NE(at, std::string::npos) << d.find;
    text.replace(at, std::strlen(d.find), d.by);
    if (!d.said) continue;
    const long line = std::count(text.begin(), text.begin() + long(at), '\n') + 1;
    lines.push_back("ArchetypeMgr::ParseFile: " + std::string(kFile) + ":" + std::to_string(line) + ": " + d.said +
                    "\n");
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  char named[200];
  std::snprintf(named, sizeof named,
                "\" names the archetype 0x%08X, which none of the archetype files read (%s) defines; it is not made\n",
                Ostvale::Crc32("target").GetValue(), kFile);
  lines.push_back(named);
  // The title's range is made by frame 750.
  Program run = Start({"--headless", "--fixed-step", "--frames", "800", "--input-timeline",
                       (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--disc", disc.Path(), "--nand",
                       nand.Path() + "/n"});
  EXPECT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
  for (const std::string& line : lines) {
    EXPECT_NE(run.text.find(line), std::string::npos) << line << run.text;
    EXPECT_EQ(run.text.find(line), run.text.rfind(line)) << "once: " << line << run.text;
  }
  EXPECT_NE(run.text.find("ComponentContainerMgr: instance 0x"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("disc cannot be read"), std::string::npos) << run.text;
}

// The states the game entered, in order.
std::vector<int> States(const std::string& log) {
  std::vector<int> states;
  for (size_t at = log.find("UTGame: state "); at != std::string::npos; at = log.find("UTGame: state ", at + 1)) {
    int from = 0, to = 0;
    if (std::sscanf(log.c_str() + at, "UTGame: state %d -> %d", &from, &to) == 2) states.push_back(to);
  }
  return states;
}

struct Picture {
  std::vector<u8> rgb;
  u32 width = 0, height = 0;
};

Picture ReadFrame(const fs::path& dir, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06d.png", frame);
  Picture p;
  std::string error;
  EXPECT_TRUE(ReadPng((dir / name).string(), &p.rgb, &p.width, &p.height, &error)) << error;
  return p;
}

// What a frame shows: the console's message alone on black, in one line (no
// disc, wrong disc) or two (retry, fatal error), or anything else.
enum Shown { GAME, ONE_LINE, TWO_LINES };

Shown ShownIn(const Picture& p) {
  u32 lit = 0, bottom = 0;
  for (u32 y = 0; y < p.height; ++y)
    for (u32 x = 0; x < p.width; ++x) {
      const u8* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      if (c[0] + c[1] + c[2] < 3 * 128) continue;
      if (y < 75 || y > 125) return GAME;
      ++lit;
      bottom = std::max(bottom, y);
    }
  if (lit < 300) return GAME;
  return bottom < 105 ? ONE_LINE : TWO_LINES;
}

// DiscFault.timeline: a fault every 80 frames from 1200 in play and from 1680
// in the pause menu, then no disc at the title (2560) and in the credits
// (3300). A timeline frame shows about 47 frames later in the captured
// frames' numbers: a fault held from T shows at T + 60, and the game at
// T + 110, once the drive has read again.
constexpr int kFaultFrames = 3450;
constexpr int kPauseFrame = 1670;  // the pause menu, before its faults
struct FaultCase {
  const char* where;
  int frame;
  int status;
  Shown shown;  // GAME: the game goes on, as a busy drive is no fault
};
const FaultCase kFaults[] = {
    {"play", 1200, 4, ONE_LINE},    {"play", 1280, 6, ONE_LINE},    {"play", 1360, 11, TWO_LINES},
    {"play", 1440, 1, GAME},        {"play", 1520, -1, TWO_LINES},  {"pause", 1680, 4, ONE_LINE},
    {"pause", 1760, 6, ONE_LINE},   {"pause", 1840, 11, TWO_LINES}, {"pause", 1920, 1, GAME},
    {"pause", 2000, -1, TWO_LINES}, {"title", 2560, 4, ONE_LINE},   {"credits", 3300, 4, ONE_LINE},
};

// A fault of the drive in play, in the pause menu, at the title or while the
// credits roll: the console's message names it alone on the screen (no
// world, score or menu words), and once the drive reads again the game goes
// on in the state it left, the pause menu as it was.
TEST_F(DiscFaultProgram, ADriveFaultInAnyStateShowsTheConsolesMessageThenTheGameGoesOn) {
  if (kSanitizedBuild) GTEST_SKIP() << "the frames cost too much under the sanitizers";
  const fs::path dir = fs::temp_directory_path() / ("brash-disc-faults-" + std::to_string(getpid()));
  fs::remove_all(dir);
  Program run = Start({"--headless", "--fixed-step", "--frames", std::to_string(kFaultFrames), "--verbose",
                       "--input-timeline", (SourceTree() / "tests/boot/DiscFault.timeline").string(), "--capture",
                       (dir / "frames").string(), "--capture-every", "10", "--nand", (dir / "nand").string()});
  ASSERT_EQ(Wait(run, std::chrono::seconds(300)), 0) << run.text;
  std::vector<int> states = States(run.text);
  const auto play = std::find(states.begin(), states.end(), 7);
  ASSERT_NE(play, states.end()) << run.text;
  const std::vector<int> kStates = {7,  32, 7,  32, 7,  32, 7,  32, 7,  10, 32, 10, 32, 10, 32, 10, 32, 10,
                                    15, 16, 19, 20, 21, 22, 23, 32, 23, 29, 19, 20, 21, 22, 31, 32, 31};
  EXPECT_EQ(std::vector<int>(play, states.end()), kStates) << run.text;
  const Picture pause = ReadFrame(dir / "frames", kPauseFrame);
  EXPECT_EQ(ShownIn(pause), GAME);
  for (const FaultCase& c : kFaults) {
    SCOPED_TRACE(std::string(c.where) + ", drive status " + std::to_string(c.status));
    const Picture during = ReadFrame(dir / "frames", c.frame + 60), after = ReadFrame(dir / "frames", c.frame + 110);
    EXPECT_EQ(ShownIn(during), c.shown);
    EXPECT_EQ(ShownIn(after), GAME);
    if (std::string(c.where) != "pause") continue;
    EXPECT_TRUE(after.rgb == pause.rgb) << "the pause menu comes back as it was";
    if (c.shown == GAME) {
      EXPECT_TRUE(during.rgb == pause.rgb) << "a busy drive leaves the menu up";
    }
  }
  fs::remove_all(dir);
}

// The drive through the disc-error screen in each language: no disc, then a
// disc that cannot be read, then busy, which keeps the last message up. A
// timeline frame shows about 45 frames later in the captured frames' numbers.
constexpr int kFirstMessageFrame = 60, kInsertFrame = 80, kRetryFrame = 140, kLastFrame = 240;
const char kDriveTimeline[] = "0 drive 4\n60 drive 11\n120 drive 1\n";
constexpr u32 kMessageLeft = 64, kMessageWidth = 512;

// The two messages of a language as goldens of the screen, which were looked
// at: each line inside the width, broken between words only where the next
// word does not fit.
struct LanguageScreens {
  int language;
  const char* name;
  u64 insert, retry;
};
const LanguageScreens kLanguageScreens[] = {
    {1, "english", 0x6494e2a8073b782bull, 0xee1f2bbea81d9b51ull},
    {2, "german", 0x30c7d716fb26da03ull, 0xe9b3d1eaf683b48bull},
    {3, "french", 0xa967bf80088ff6caull, 0x0c6b91e09a4e2ed7ull},
    {4, "spanish", 0x433c88de73f06ccbull, 0x6470400e44861f31ull},
    {5, "italian", 0xd017822577c22d95ull, 0x8f7a8364f9e43f45ull},
    {6, "dutch", 0xbd418a837bd37451ull, 0xa28a019564d7db22ull},
};

u64 PixelHash(const Picture& p) {
  u64 h = 1469598103934665603ull;
  for (u8 b : p.rgb) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Lit pixels, and those outside the message's column.
std::pair<u32, u32> LitAndOutside(const Picture& p) {
  u32 lit = 0, outside = 0;
  for (u32 y = 0; y < p.height; ++y)
    for (u32 x = 0; x < p.width; ++x) {
      const u8* c = &p.rgb[(size_t(y) * p.width + x) * 3];
      if (c[0] + c[1] + c[2] < 3 * 128) continue;
      ++lit;
      outside += x < kMessageLeft || x >= kMessageLeft + kMessageWidth;
    }
  return {lit, outside};
}

void ExpectScreenGolden(const fs::path& frames, int frame, u64 golden, const std::string& name) {
  const Picture p = ReadFrame(frames, frame);
  if (PixelHash(p) == golden) return;
  char file[32];
  std::snprintf(file, sizeof file, "frame_%06d.png", frame);
  const fs::path kept = fs::temp_directory_path() / ("disc_error_" + name + "_actual.png");
  fs::copy_file(frames / file, kept, fs::copy_options::overwrite_existing);
  ADD_FAILURE() << "disc_error_" << name << ": 0x" << std::hex << PixelHash(p) << "; this run's frame is " << kept;
}

TEST_F(DiscFaultProgram, EachLanguagesMessagesFitBetweenWordsAndStayUpWhileTheDriveIsBusy) {
  if (kSanitizedBuild) GTEST_SKIP() << "the frames cost too much under the sanitizers";
  const fs::path dir = fs::temp_directory_path() / ("brash-disc-languages-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "drive.timeline") << kDriveTimeline;
  for (const LanguageScreens& c : kLanguageScreens) {
    SCOPED_TRACE(c.name);
    const fs::path frames = dir / c.name;
    Program run = Start({"--headless", "--fixed-step", "--language", std::to_string(c.language), "--frames",
                         std::to_string(kLastFrame), "--input-timeline", (dir / "drive.timeline").string(), "--capture",
                         frames.string(), "--capture-every", "10", "--nand", (dir / "nand").string()});
    ASSERT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
    for (int frame = kFirstMessageFrame; frame <= kLastFrame; frame += 10) {
      const auto [lit, outside] = LitAndOutside(ReadFrame(frames, frame));
      EXPECT_GT(lit, 300u) << "no message in frame " << frame;
      EXPECT_EQ(outside, 0u) << "frame " << frame << " shows words outside the message's width";
    }
    const Picture retry = ReadFrame(frames, kRetryFrame);
    EXPECT_TRUE(ReadFrame(frames, kLastFrame).rgb == retry.rgb) << "the busy drive changed the message";
    ExpectScreenGolden(frames, kInsertFrame, c.insert, std::string(c.name) + "_insert");
    ExpectScreenGolden(frames, kRetryFrame, c.retry, std::string(c.name) + "_retry");
  }
  fs::remove_all(dir);
}

// A boot movie cut in half and one that is gone: the run is the same every
// time, whatever the drive thread's timing (one run is held to one CPU, which
// gives the thread other timings).
TEST_F(DiscFaultProgram, DamagedBootMoviesGiveTheSameRunEveryTime) {
  if (kSanitizedBuild) GTEST_SKIP() << "the frames cost too much under the sanitizers";
  TempDisc disc;
  fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* movie : {"fmv/bink.bik", "fmv/bink_w.bik"}) Halve(disc, movie);
  for (const char* movie : {"fmv/havok.bik", "fmv/havok_w.bik"}) Remove(disc, movie);
  const fs::path dir = fs::temp_directory_path() / ("brash-damaged-movies-" + std::to_string(getpid()));
  fs::remove_all(dir);
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<std::string> logs;
  for (int i = 0; i < 3; ++i) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    ASSERT_EQ(sched_setaffinity(0, sizeof(cpu_set_t), i == 1 ? &one : &all), 0);
    const fs::path out = dir / std::to_string(i);
    Program run = Start({"--headless", "--fixed-step", "--frames", "800", "--verbose", "--disc", disc.Path(),
                         "--input-timeline", (SourceTree() / "tests/boot/WholeGame.timeline").string(), "--capture",
                         (out / "frames").string(), "--capture-every", "20", "--nand", (out / "nand").string()});
    const int code = Wait(run, std::chrono::seconds(300));
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_EQ(code, 0) << run.text;
    EXPECT_NE(run.text.find("UTGame: the boot movie \"fmv/havok\" cannot be opened"), std::string::npos) << run.text;
    logs.push_back(run.text);
  }
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(States(logs[i]), States(logs[0])) << logs[i] << "\n" << logs[0];
    for (int frame = 20; frame <= 800; frame += 20)
      EXPECT_TRUE(ReadFrame(dir / std::to_string(i) / "frames", frame).rgb ==
                  ReadFrame(dir / "0" / "frames", frame).rgb)
          << "frame " << frame;
  }
  fs::remove_all(dir);
}

// One byte of a disc file turned over (XOR 0xFF) where a reader takes what it
// says at its word: the refusal names the file in the game's run, escapes the
// bytes it quotes, and is said once however often the game asks again.
struct DamagedByte {
  const char* file;
  long at;
  const char* line;
};
const DamagedByte kDamagedBytes[] = {
    {"fmv/logo.bik", 140, "Bink: frame 1 of \"fmv/logo.bik\" is damaged (packed data does not unpack to its size)\n"},
    {"global/snd_wii/kvo_fmod.fev", 410,
     "audio kit: sample 'global/snd_wii/lau\\x91ch.wav' of \"global/snd_wii/kvo_fmod.fev\" is not on the disc\n"},
    {"global/global.wii", 119,
     "MFFontDesc_Fixup: font_button: texture 0x4FC170C1 of \"global/global.wii\" not loaded\n"},
    {"global/person/hero.wii", 71,
     "Dataset_NewROM - \"global/person/hero.wii\": array 0 of kind 9 is filed as kind 246\n"},
    {"global/person/hero.wii", 1777,
     "SkelAnimCache: animation \"hero_walk\" (\"global/scripts/char.ddf\" line 26) asked for by "
     "\"global/person/hero.wii\" is neither loaded nor on the disc\n"},
    {"cities/range/range_c.wii", 367,
     "CityGridCellIterator: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" lists instance 0x82CA2934, whose record "
     "it does not load\n"},
    {"cities/range/range_c.wii", 131,
     "CellStr: cell 0xD9E7F6DB of \"cities/range/range_c.wii\" names the instance 0x8C91A7BB, which none of the stream "
     "files holds (the world's instances are read from \"cities/range/range_r.wii\")\n"},
    {"global/gtex_s.wii", 188,
     "UTGame: the title's top texture \"title_top\" (\"global/scripts/effects.ddf\" line 10) is not in "
     "\"global/gtex_s.wii\"; the title goes without it\n"},
};

TEST_F(DiscFaultProgram, ADamagedByteIsSaidOnceWithItsFile) {
  std::vector<std::unique_ptr<TempDisc>> discs;
  std::vector<Program> runs;
  for (const DamagedByte& c : kDamagedBytes) {
    discs.push_back(std::make_unique<TempDisc>());
    TempDisc& disc = *discs.back();
    fs::copy(SampleDisc(), disc.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(fs::path(disc.Path()) / c.file, std::ios::binary);
    in.seekg(c.at);
    const int was = in.get();
    ASSERT_NE(was, EOF) << c.file;
    SetByte(disc, c.file, c.at, char(was ^ 0xFF));
    // The timeline starts a game, whose world loads the person; the frames
    // end before the title comes back and loads it again.
    runs.push_back(Start({"--headless", "--fixed-step", "--frames", "1200", "--disc", disc.Path(), "--input-timeline",
                          (SourceTree() / "tests/boot/WholeGame.timeline").string()}));
  }
  DrainAll(runs, std::chrono::seconds(120));
  for (size_t i = 0; i < runs.size(); ++i) {
    const DamagedByte& c = kDamagedBytes[i];
    SCOPED_TRACE(std::string(c.file) + " byte " + std::to_string(c.at));
    EXPECT_EQ(Wait(runs[i], std::chrono::seconds(60)), 0) << runs[i].text;
    size_t said = 0;
    for (size_t at = runs[i].text.find(c.line); at != std::string::npos; at = runs[i].text.find(c.line, at + 1)) ++said;
    EXPECT_EQ(said, 1u) << c.line << runs[i].text;
  }
}

}  // namespace

}  // namespace disc_fault_program_test

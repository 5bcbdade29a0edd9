// Runs the game program as launchers start it: outputs on FIFOs, closed
// standard descriptors, a log whose reader leaves early, runs refused before
// their first frame, and a fixed-step run started again from its own image.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/HostOutput.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/GameProgram.h"
#include "tests/fixtures/HostMount.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/host/ScopedEnv.h"

namespace host_start_program_test {

namespace {

namespace fs = std::filesystem;

const std::string kPowerSaid = "brashwing: power: the console switches off\n";

class HostStartProgram : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(GameProgram())) GTEST_SKIP() << "the game program is not built: " << GameProgram();
  }
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file and folder under root, with each file's bytes: what a run left.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
    const std::string what = e.is_directory()      ? "folder"
                             : e.is_regular_file() ? "file: " + ReadFile(e.path())
                                                   : "another kind";
    tree[fs::relative(e.path(), root).string()] = what;
  }
  return tree;
}

// What differs between two trees, an entry a line ("made", "gone", "changed"
// and its name), "" when nothing does.
std::string Changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string changes;
  for (const auto& [name, what] : after) {
    const auto was = before.find(name);
    if (was == before.end()) changes += "made " + name + "\n";
    if (was != before.end() && was->second != what) changes += "changed " + name + "\n";
  }
  for (const auto& entry : before)
    if (!after.count(entry.first)) changes += "gone " + entry.first + "\n";
  return changes;
}

// Puts back the tree a run found: what it made goes, a file it changed gets
// its bytes back.
void PutBack(const fs::path& root, const std::map<std::string, std::string>& before) {
  const std::string kFile = "file: ";
  for (const auto& [name, what] : Tree(root)) {
    const auto was = before.find(name);
    std::error_code ec;
    if (was == before.end()) {
      fs::remove_all(root / name, ec);
    } else if (was->second != what && was->second.rfind(kFile, 0) == 0) {
      std::ofstream(root / name, std::ios::binary | std::ios::trunc) << was->second.substr(kFile.size());
    }
  }
}

// Reads a FIFO to its end on a thread of its own, as an encoder or `cat`
// does; with a limit, it closes its end once it has read that many bytes.
class FifoReader {
 public:
  explicit FifoReader(std::string path, size_t limit = SIZE_MAX)
      : path_(std::move(path)), limit_(limit), thread_([this] { Read(); }) {}
  ~FifoReader() { Finish(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  // What it read, once it has ended: a reader still waiting for a writer is
  // given one that writes nothing.
  const std::string& Finish() {
    while (thread_.joinable() && !done_.load()) {
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
      usleep(1000);
    }
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  void Read() {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    while (fd >= 0 && bytes_.size() < limit_) {
      const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit_ - bytes_.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes_.append(buffer, size_t(n));
    }
    if (fd >= 0) close(fd);
    done_.store(true);
  }

  std::string path_;
  size_t limit_;
  std::string bytes_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + size_t(i)]);
  return v;
}

// A FIFO's reader gets the whole output, as a file would hold it: the
// recording byte for byte, the WAV's sound byte for byte under a header
// whose sizes are the largest the fields hold (a stream cannot be seeked
// back to patch them). The program opens each output once and waits for a
// reader that comes after it has started.
TEST_F(HostStartProgram, AFifoOutputsReaderGetsTheWholeOutput) {
  TempDisc temp;
  const std::string t = temp.Path();
  const std::string timeline = (SourceTree() / "tests/boot/WholeGame.timeline").string();
  auto args = [&](const std::string& name, const std::string& recording, const std::string& sound) {
    return std::vector<std::string>{"--headless", "--frames",    "900", "--input-timeline", timeline,      "--record",
                                    recording,    "--audio-out", sound, "--nand",           t + "/" + name};
  };
  Program files = Start(args("a", t + "/run.bwir", t + "/mix.wav"));
  ASSERT_EQ(Wait(files, std::chrono::seconds(120)), 0) << files.text;
  ASSERT_EQ(mkfifo((t + "/run.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((t + "/mix.fifo").c_str(), 0600), 0);
  std::optional<FifoReader> recording, sound;
  Program run = Start(args("b", t + "/run.fifo", t + "/mix.fifo"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  recording.emplace(t + "/run.fifo");
  sound.emplace(t + "/mix.fifo");
  EXPECT_EQ(Wait(run, std::chrono::seconds(120)), 0) << run.text;
  const std::string recorded = ReadFile(t + "/run.bwir"), streamedRecording = recording->Finish();
  ASSERT_GT(recorded.size(), 1000u) << "the run read the remotes";
  EXPECT_EQ(streamedRecording.size(), recorded.size());
  EXPECT_TRUE(streamedRecording == recorded) << "the whole recording";
  const std::string file = ReadFile(t + "/mix.wav"), streamed = sound->Finish();
  ASSERT_GT(file.size(), 44u + 100000) << "the run made sound";
  EXPECT_EQ(Le32(file, 4), file.size() - 8) << "a file's sizes are patched";
  EXPECT_EQ(Le32(file, 40), file.size() - 44);
  ASSERT_EQ(streamed.size(), file.size());
  EXPECT_EQ(Le32(streamed, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(streamed, 40), 0xFFFFFFFFu);
  EXPECT_EQ(streamed.substr(8, 32), file.substr(8, 32)) << "the same format";
  EXPECT_TRUE(streamed.compare(44, std::string::npos, file, 44) == 0) << "the same sound";
}

// A reader that leaves before the output's end is an output that cannot be
// written: said in one line with the host's reason, the run ends through the
// power-off with the outputs' status, never by the signal a write to a pipe
// nobody reads raises.
TEST_F(HostStartProgram, AFifoOutputsReaderThatLeavesEndsTheRun) {
  TempDisc temp;
  const std::string fifo = temp.Path() + "/out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string timeline = (SourceTree() / "tests/boot/WholeGame.timeline").string();
  for (const char* option : {"--record", "--audio-out"}) {
    SCOPED_TRACE(option);
    FifoReader reader(fifo, 4);
    Program run = Start({"--headless", "--fixed-step", "--frames", "900", "--input-timeline", timeline, option, fifo,
                         "--nand", temp.Path() + "/nand"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(120)), HOST_EXIT_OUTPUT_FAILED) << run.text;
    const std::string says = std::string(option == std::string("--record") ? "record" : "audio") + ": cannot write " +
                             fifo + ": Broken pipe; the run ends\n";
    EXPECT_NE(run.text.find(says), std::string::npos) << run.text;
    EXPECT_EQ(reader.Finish().size(), 4u);
  }
}

// A FIFO nobody reads yet holds the start until its reader comes, which is
// said once; power pressed meanwhile (or before) switches the console off
// there, and the run that never began leaves nothing made.
TEST_F(HostStartProgram, PowerEndsTheWaitForAFifosReader) {
  TempDisc temp;
  const std::string fifo = temp.Path() + "/out.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* option;
    const char* what;
    int sig;
    bool once;  // sent once the wait is said, else as soon as the program catches it
  } cases[] = {{"--record", "recording", SIGTERM, true},
               {"--audio-out", "audio output", SIGINT, true},
               {"--audio-out", "audio output", SIGHUP, false},
               {"--record", "recording", SIGINT, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + ", signal " + std::to_string(c.sig) +
                 (c.once ? " once the wait is said" : ""));
    const std::string waits = std::string("brashwing: ") + c.what + " '" + fifo +
                              "' is a FIFO nobody reads yet; the run waits for its reader (power ends the wait)\n";
    Program run = Start({"--headless", c.option, fifo, "--nand", temp.Path() + "/new/nand"});
    ASSERT_GT(run.pid, 0);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !Catches(run.pid, c.sig) && std::chrono::steady_clock::now() < until;)
      usleep(100);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         c.once && run.text.find(waits) == std::string::npos && std::chrono::steady_clock::now() < until;) {
      Drain(run);
      usleep(1000);
    }
    kill(run.pid, c.sig);
    EXPECT_EQ(Wait(run, std::chrono::seconds(30)), OS_EXIT_SHUTDOWN) << run.text;
    if (c.once || run.text != kPowerSaid) {
      EXPECT_EQ(run.text, waits + kPowerSaid);
    }
    EXPECT_FALSE(fs::exists(temp.Path() + "/new")) << "the flash folder the run never used";
  }
}

// A run refused before its first frame, for any reason, leaves every file as
// it was: no output made or cut, no folder made (nor those above it), the
// flash's own folders and lock file included.
TEST_F(HostStartProgram, ARunRefusedBeforeItsFirstFrameLeavesEveryFileAsItWas) {
  TempDisc temp;
  const std::string t = temp.Path();
  temp.Add("run.bwir", "an earlier recording");
  temp.Add("mix.wav", "an earlier mix");
  temp.Add("file", "x");
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  std::vector<Case> cases = {
      {"a device that takes no bytes",
       {"--record", t + "/run.bwir", "--audio-out", "/dev/full"},
       2,
       "audio output '/dev/full' cannot be written: No space left on device"},
      {"a recording that takes no bytes",
       {"--record", "/dev/full", "--audio-out", t + "/new.wav"},
       2,
       "recording '/dev/full' cannot be written: No space left on device"},
      {"a capture folder that cannot be made",
       {"--record", t + "/run.bwir", "--audio-out", t + "/mix.wav", "--capture", t + "/file/frames"},
       2,
       "capture folder '" + t + "/file/frames' cannot be made: "},
      {"an input timeline that cannot be read",
       {"--record", t + "/run.bwir", "--input-timeline", t + "/none.txt"},
       2,
       "cannot read the input timeline " + t + "/none.txt: "},
  };
  // A disk with no room left, for an output the run would make there.
  HostMount full = HostMount::Tmpfs(t + "/full", 64 * 1024);
  if (full.Why().empty()) {
    std::ofstream filler(full.Path() + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
    cases.push_back({"a disk with no room",
                     {"--record", t + "/run.bwir", "--audio-out", full.Path() + "/new.wav"},
                     2,
                     "audio output '" + full.Path() + "/new.wav' cannot be written: No space left on device"});
  } else {
    std::printf("no full disk: %s\n", full.Why().c_str());
  }
  // A window nobody can see, for a run that insists on one.
  std::optional<ScopedEnv> driver;
  if (void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_LOCAL)) {
    dlclose(sdl);
    driver.emplace("SDL_VIDEODRIVER", "dummy");
    cases.push_back({"no window",
                     {"--window", "--record", t + "/run.bwir", "--audio-out", t + "/mix.wav"},
                     1,
                     "cannot open a window: "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each row against the tree as it found it, which is put back after it:
    // a row that leaves a file behind fails alone.
    const std::map<std::string, std::string> before = Tree(t);
    std::vector<std::string> args = {"--headless", "--fixed-step",    "--frames",  "3",
                                     "--nand",     t + "/new/a/nand", "--capture", t + "/new/c/frames"};
    if (c.args.front() == "--window") args.erase(args.begin());
    args.insert(args.end(), c.args.begin(), c.args.end());
    Program run = Start(args);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), c.status) << run.text;
    EXPECT_EQ(run.text.rfind("brashwing: " + c.says, 0), 0u) << run.text;
    EXPECT_EQ(std::count(run.text.begin(), run.text.end(), '\n'), 1) << run.text;
    EXPECT_EQ(Changes(before, Tree(t)), "");
    PutBack(t, before);
  }
}

// What descriptor `fd` of process `pid` is open on ("" when closed).
std::string DescriptorOf(pid_t pid, int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
}

// A launcher that starts the program with standard descriptors closed: each
// is open on /dev/null before the program opens a file, so that none of its
// files (the flash's lock, a save) takes one and receives the log or a line
// for stderr.
TEST_F(HostStartProgram, AClosedStandardDescriptorIsNeverOneOfTheProgramsFiles) {
  struct Case {
    std::string closing;
    std::vector<int> closed;
  } cases[] = {{"<&-", {0}}, {">&-", {1}}, {"2>&-", {2}}, {"<&- >&- 2>&-", {0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closing);
    TempDisc nand;
    const std::string lock = nand.Path() + "/.lock";
    Program run = StartProgram("/bin/sh", {"-c", "exec \"$0\" \"$@\" " + c.closing, GameProgram().string(),
                                           "--headless", "--verbose", "--nand", nand.Path()});
    ASSERT_GT(run.pid, 0);
    // Once the flash holds its folder, the program has opened its files.
    int lockAt = -1;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         lockAt < 0 && std::chrono::steady_clock::now() < until; usleep(1000))
      for (int fd = 0; fd < 64 && lockAt < 0; ++fd)
        if (DescriptorOf(run.pid, fd) == lock) lockAt = fd;
    EXPECT_GT(lockAt, 2);
    for (int fd : c.closed) EXPECT_EQ(DescriptorOf(run.pid, fd), "/dev/null") << "descriptor " << fd;
    SignalOnceCaught(run, SIGTERM);
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), OS_EXIT_SHUTDOWN) << run.text;
    EXPECT_EQ(fs::file_size(lock), 0u) << "the log went into the flash's lock file";
  }
}

// A reset note that names the program's own process is its own restart's
// only where it names what the restart carries: one that names a standard
// descriptor, a file its launcher handed it or none says nothing of a reset
// and closes nothing.
TEST_F(HostStartProgram, AResetNoteOfTheProgramsOwnProcessNamesTheFlashsLock) {
  TempDisc nand;
  for (const char* fd : {"0", "1", "2", "3", "-1"}) {
    SCOPED_TRACE(std::string("descriptor ") + fd);
    Program run =
        StartProgram("/bin/sh", {"-c", std::string("exec 3<\"$0\"; BRASH_RESET_LOCK=$$:") + fd + " exec \"$0\" \"$@\"",
                                 GameProgram().string(), "--headless", "--frames", "3", "--nand", nand.Path()});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
    EXPECT_EQ(run.text.find("reset"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("saves go to " + nand.Path()), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("NAND: "), std::string::npos) << run.text;
  }
}

// The log read by a reader that leaves early (`| head -n 3`) ends nothing:
// the run goes on without it to its end.
TEST_F(HostStartProgram, ALogWhoseReaderLeavesEndsNothing) {
  TempDisc nand;
  Program run = StartProgram(
      "/bin/bash", {"-c", "\"$0\" \"$@\" | head -n 3; echo \"status ${PIPESTATUS[0]}\"", GameProgram().string(),
                    "--headless", "--fixed-step", "--verbose", "--frames", "120", "--nand", nand.Path()});
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.rfind("headless: ", 0), 0u) << run.text;
  const size_t status = run.text.find("status ");
  ASSERT_NE(status, std::string::npos) << run.text;
  EXPECT_EQ(run.text.substr(status), "status 0\n");
}

// A fixed-step run starts itself again as it starts, from the image that
// runs, whatever stands at its path by then: here the program is started
// through a descriptor after another file has been mounted over its folder.
TEST_F(HostStartProgram, AFixedStepRunStartsAgainFromItsOwnImage) {
  TempDisc temp;
  const std::string folder = temp.Path() + "/program";
  fs::create_directory(folder);
  fs::copy_file(GameProgram(), folder + "/brashwing");
  const int image = open((folder + "/brashwing").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(image, 0);
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=65536,mode=0755") != 0) {
    close(image);
    GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
  }
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  std::ofstream(folder + "/brashwing") << "#!/bin/sh\necho the file at its path ran\nexit 9\n";
  fs::permissions(folder + "/brashwing", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  Program run = StartProgram("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(image),
                             {"--headless", "--fixed-step", "--frames", "30", "--nand", temp.Path() + "/nand"});
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.find("ran"), std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("cannot restart"), std::string::npos) << run.text;
  close(image);
}

}  // namespace

}  // namespace host_start_program_test

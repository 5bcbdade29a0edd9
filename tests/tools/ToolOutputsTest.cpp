// What a baker does with whatever stands at its output: a file or nothing is
// replaced whole, a link is followed, a FIFO or a device is written into as a
// stream, a folder or a socket is refused; a failed write leaves every output
// as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/Quoted.h"
#include "tests/fixtures/SourceTree.h"
#include "tests/fixtures/TempDisc.h"
#include "tests/tools/ToolRun.h"
#include "tools/kit/ToolFiles.h"

namespace tool_outputs_test {

namespace {

namespace fs = std::filesystem;

// Bytes that fill a pipe's buffer many times over, so that a reader that
// leaves is met by the write.
std::string Payload() { return std::string(1 << 20, 'b'); }

mode_t KindAt(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// How long a FIFO's reader waits for its writer and the bytes: a write that
// never comes fails the test, saying so, rather than holding it for good.
constexpr std::chrono::seconds kFifoWait(20);

// Reads a FIFO whole on a thread of its own, or reads `most` bytes and leaves.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path, size_t most = SIZE_MAX)
      : path_(path), thread_([this, most] { Read(most); }) {}
  ~FifoReader() {
    if (thread_.joinable()) thread_.join();
  }
  const std::string& Got() {
    if (thread_.joinable()) thread_.join();
    EXPECT_FALSE(gaveUp_) << "no writer wrote into " << path_ << " and left within " << kFifoWait.count() << " s (got "
                          << got_.size() << " bytes)";
    return got_;
  }

 private:
  void Read(size_t most) {
    // Opened without waiting, so that the wait for a writer is bounded: a
    // reader's poll sees nothing until a writer comes.
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return;
    const auto limit = std::chrono::steady_clock::now() + kFifoWait;
    char buffer[65536];
    while (got_.size() < most) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        gaveUp_ = true;
        break;
      }
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      const ssize_t n = read(fd, buffer, std::min(sizeof buffer, most - got_.size()));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // the writer left
      if (n > 0) got_.append(buffer, size_t(n));
    }
    close(fd);
  }

  std::string path_;
  std::string got_;
  bool gaveUp_ = false;
  std::thread thread_;
};

bool MakeSocket(const std::string& path) {
  sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  if (path.size() >= sizeof at.sun_path) return false;
  path.copy(at.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

TEST(ToolOutputs, AFileOrNothingIsReplacedALinkFollowedAFolderOrSocketRefused) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::string bytes = "baked";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;  // what stands at the output
    const char* says;                              // the refusal, or null
    mode_t kind;                                   // what stands there after
    const char* holds;                             // the file that holds the bytes after, or null
  } cases[] = {
      {"nothing", [](const std::string&) {}, nullptr, S_IFREG, "out"},
      {"a file", [&](const std::string&) { dir.Add("out", "older and longer"); }, nullptr, S_IFREG, "out"},
      {"a link to a file",
       [&](const std::string&) {
         dir.Add("target", "old");
         dir.Link("out", "target");
       },
       nullptr, S_IFLNK, "target"},
      {"a link to nothing", [&](const std::string&) { dir.Link("out", "sub/../made"); }, nullptr, S_IFLNK, "made"},
      {"a folder", [&](const std::string& p) { fs::create_directory(p); }, "a folder stands there", S_IFDIR, nullptr},
      {"a socket", [](const std::string& p) { ASSERT_TRUE(MakeSocket(p)); }, "a socket stands there", S_IFSOCK,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directory(d + "sub");
    c.make(d + "out");
    const std::vector<std::string> before = Listing(dir.Path());
    std::string error;
    const bool wrote = Tool_WriteAll({{d + "out", bytes}}, &error);
    EXPECT_EQ(wrote, c.says == nullptr) << error;
    if (c.says) {
      EXPECT_EQ(error, "cannot write " + d + "out: " + c.says + ", not a file, a FIFO or a device");
      EXPECT_EQ(Listing(dir.Path()), before) << "a temporary was left behind";
    } else {
      EXPECT_EQ(ReadFileBytes(d + c.holds), bytes);
    }
    EXPECT_EQ(KindAt(d + "out"), c.kind);
    for (const auto& e : fs::directory_iterator(dir.Path())) fs::remove_all(e.path());
  }
}

// A FIFO takes the bytes as a stream; a reader that leaves fails the write
// (not the program, by SIGPIPE), and a file written with it is kept as it was.
TEST(ToolOutputs, AFifoIsWrittenIntoAndAReaderThatLeavesFailsEveryOutput) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  std::string error;
  {
    FifoReader reader(d + "fifo");
    ASSERT_TRUE(Tool_WriteAll({{d + "fifo", Payload()}}, &error)) << error;
    const std::string& got = reader.Got();
    EXPECT_TRUE(got == Payload()) << "the reader got " << got.size() << " bytes of " << Payload().size();
  }
  EXPECT_EQ(KindAt(d + "fifo"), mode_t(S_IFIFO));

  dir.Add("file", "as it was");
  FifoReader leaves(d + "fifo", 1);
  EXPECT_FALSE(Tool_WriteAll({{d + "file", "new"}, {d + "fifo", Payload()}}, &error));
  EXPECT_EQ(leaves.Got().size(), 1u);
  EXPECT_EQ(error, "cannot write " + d + "fifo: Broken pipe");
  EXPECT_EQ(ReadFileBytes(d + "file"), "as it was");
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"fifo", "file"})) << "a temporary was left behind";
}

// Device nodes of the test's own: the null device takes the bytes, the full
// one refuses them with the host's reason, and stays a device.
TEST(ToolOutputs, ADeviceIsWrittenIntoAndAFullOneRefusesTheBake) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  ASSERT_EQ(mknod((d + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  ASSERT_EQ(mknod((d + "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const int probe = open((d + "null").c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "the temporary folder's file system opens no device node (nodev?)";
  close(probe);
  std::string error;
  EXPECT_TRUE(Tool_WriteAll({{d + "null", Payload()}}, &error)) << error;
  dir.Add("file", "as it was");
  EXPECT_FALSE(Tool_WriteAll({{d + "file", "new"}, {d + "full", "baked"}}, &error));
  EXPECT_EQ(error, "cannot write " + d + "full: No space left on device");
  EXPECT_EQ(ReadFileBytes(d + "file"), "as it was");
  for (const char* node : {"null", "full"}) EXPECT_EQ(KindAt(d + node), mode_t(S_IFCHR)) << node;
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"file", "full", "null"})) << "a temporary was left behind";

  // The program: one line with the reason, no "wrote", exit status 2.
  const ToolResult r = RunTool("moviebake", {d + "full", "16", "16", "1", "30"});
  EXPECT_EQ(r.code, 2) << r.text;
  EXPECT_EQ(r.text, "moviebake: cannot write " + d + "full: No space left on device\n");
  EXPECT_EQ(KindAt(d + "full"), mode_t(S_IFCHR));
}

// The program says that it waits for a FIFO's reader, then hands the reader
// the movie it writes to a file.
TEST(ToolOutputs, AProgramSaysItWaitsForAFifosReaderAndHandsItTheBake) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::vector<std::string> shape = {"32", "16", "2", "30"};
  std::vector<std::string> args = {d + "movie.bik"};
  args.insert(args.end(), shape.begin(), shape.end());
  ASSERT_EQ(RunTool("moviebake", args).code, 0);
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  args[0] = d + "fifo";
  Program run = StartProgram(ToolProgram("moviebake"), args);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (run.text.find("nobody reads yet") == std::string::npos && std::chrono::steady_clock::now() < limit) {
    Drain(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FifoReader reader(d + "fifo");
  const std::string got = reader.Got();
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_EQ(run.text.rfind("moviebake: " + d + "fifo is a FIFO nobody reads yet; waiting for its reader\n", 0), 0u)
      << run.text;
  EXPECT_EQ(got, ReadFileBytes(d + "movie.bik"));
}

// The small sources of the multi-output bakers, and the outputs they write.
struct MultiBake {
  const char* tool;
  std::vector<std::string> args;     // before the outputs, relative to the folder
  std::vector<std::string> outputs;  // relative to the folder; BASE for streambake
  std::vector<std::string> written;  // what stands after a bake, relative to the folder
};

std::vector<MultiBake> MultiBakes(TempDisc* dir, const std::string& d) {
  dir->Add("src/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  dir->Add("src/tri.mtl", "");
  dir->Add("src/w.city", "cell A\nplane 1 0 0 0\n");
  dir->Add("src/w.stream", "city w.city\n");
  MultiBake mesh{
      "meshbake", {d + "src/tri.obj", d + "src/tri.mtl", "tri"}, {"tri.geometry", "tri.mesh", "tri.skin"}, {}};
  mesh.written = mesh.outputs;
  MultiBake world{"streambake", {d + "src/w.stream"}, {"w"}, {}};
  for (const char* t : {"r", "m", "d", "t", "c", "a", "i", "s"})
    world.written.push_back(std::string("w_") + t + ".wii");
  return {mesh, world};
}

std::vector<std::string> Args(const MultiBake& b, const std::string& folder) {
  std::vector<std::string> args = b.args;
  for (const std::string& o : b.outputs) args.push_back(folder + o);
  return args;
}

// Makes a file immutable; false when the file system or the user cannot.
bool MakeImmutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY);
  int flags = 0;
  bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// A bake that fails at any one of its outputs (the first, a middle one, the
// last) leaves every output as it stood: those already swapped in are put
// back. The failure: an immutable file (root), and another user's file in a
// folder open to all with the sticky bit, met by a plain user.
TEST(ToolOutputs, ABakeThatFailsAtOneOutputLeavesEveryOutputAsItStood) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  if (geteuid() != 0) GTEST_SKIP() << "making a file immutable or another user's needs root";
  for (const MultiBake& b : MultiBakes(&dir, d)) {
    for (const char* how : {"immutable", "another user's in a sticky folder"}) {
      const bool sticky = how[0] == 'a';
      for (size_t fail : {size_t(0), b.written.size() / 2, b.written.size() - 1}) {
        SCOPED_TRACE(std::string(b.tool) + ", " + b.written[fail] + " " + how);
        const std::string out = d + "out/";
        fs::create_directory(out);
        for (size_t i = 0; i < b.written.size(); ++i) dir.Add("out/" + b.written[i], "as it stood " + b.written[i]);
        bool unprivileged = false;
        if (!sticky) {
          if (!MakeImmutable(out + b.written[fail], true))
            GTEST_SKIP() << "the temporary folder's file system makes no file immutable";
        } else {
          dir.SetMode("", 0755);
          if (const std::string closed = UnprivilegedCannotReach({ToolProgram(b.tool), out, d + "src/w.city"});
              !closed.empty())
            GTEST_SKIP() << closed;
          ASSERT_EQ(chmod(out.c_str(), 01777), 0);
          for (size_t i = 0; i < b.written.size(); ++i)
            ASSERT_EQ(chown((out + b.written[i]).c_str(), i == fail ? 65533 : 65534, 65534), 0);
          unprivileged = true;
        }
        const std::vector<std::string> before = Listing(out);
        Program run = StartProgram(ToolProgram(b.tool), Args(b, out), unprivileged);
        const int code = Wait(run, std::chrono::seconds(60));
        if (!sticky) MakeImmutable(out + b.written[fail], false);
        EXPECT_EQ(code, 2) << run.text;
        EXPECT_EQ(run.text,
                  std::string(b.tool) + ": cannot write " + out + b.written[fail] + ": Operation not permitted\n");
        for (const std::string& w : b.written) EXPECT_EQ(ReadFileBytes(out + w), "as it stood " + w) << w;
        EXPECT_EQ(Listing(out), before) << "a temporary was left behind";
        fs::remove_all(out);
      }
    }
  }
}

// An output that is a source of the bake, or another output, by any path
// (itself, a link, a hard link), is refused naming both before anything is
// written: the files stay as they were.
TEST(ToolOutputs, AnOutputThatIsASourceOrAnotherOutputIsRefusedNamingBoth) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  ASSERT_TRUE(WriteRgbaPng(d + "pic.png", std::vector<u8>(4 * 4 * 4, 200), 4, 4));
  dir.Add("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\n");
  dir.Add("tri.mtl", "");
  dir.Add("tex.stream", "texture t pic.tex\n");
  ASSERT_EQ(RunTool("texbake", {"rgba8", d + "pic.png", d + "pic.tex"}).code, 0);
  dir.Link("pic_link.png", "pic.png");
  ASSERT_EQ(link((d + "pic.png").c_str(), (d + "pic_hard.png").c_str()), 0);
  dir.Add("geo.bin", "as it stood");
  dir.Link("geo_link.bin", "geo.bin");
  dir.Link("new_link.bin", "new.bin");
  const std::string source = ", a source of this bake\n", output = ", another output of this bake\n";
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"texbake", {"rgb5a3", d + "pic.png", d + "pic.png"}, d + "pic.png: it is " + d + "pic.png" + source},
      {"texbake", {"rgb5a3", d + "pic.png", d + "pic_link.png"}, d + "pic_link.png: it is " + d + "pic.png" + source},
      {"texbake", {"rgb5a3", d + "pic.png", d + "pic_hard.png"}, d + "pic_hard.png: it is " + d + "pic.png" + source},
      {"tplbake", {"rgb5a3", d + "pic.png", d + "pic_hard.png"}, d + "pic_hard.png: it is " + d + "pic.png" + source},
      {"shapebake", {d + "tri.obj", d + "tri.obj"}, d + "tri.obj: it is " + d + "tri.obj" + source},
      {"meshbake",
       {d + "tri.obj", d + "tri.mtl", "tri", d + "out.geometry", d + "tri.mtl"},
       d + "tri.mtl: it is " + d + "tri.mtl" + source},
      {"streambake",
       {"--type", "texture", d + "tex.stream", d + "pic.tex"},
       d + "pic.tex: it is " + d + "pic.tex" + source},
      {"meshbake",
       {d + "tri.obj", d + "tri.mtl", "tri", d + "same.bin", d + "same.bin"},
       d + "same.bin: it is " + d + "same.bin" + output},
      {"meshbake",
       {d + "tri.obj", d + "tri.mtl", "tri", d + "geo.bin", d + "geo_link.bin"},
       d + "geo_link.bin: it is " + d + "geo.bin" + output},
      {"meshbake",
       {d + "tri.obj", d + "tri.mtl", "tri", d + "new.bin", d + "mesh.bin", d + "new_link.bin"},
       d + "new_link.bin: it is " + d + "new.bin" + output},
  };
  std::vector<std::pair<std::string, std::string>> kept;
  for (const std::string& name : Listing(dir.Path()))
    if (KindAt(d + name) == S_IFREG) kept.push_back({name, ReadFileBytes(d + name)});
  const std::vector<std::string> before = Listing(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.args.back());
    const ToolResult r = RunTool(c.tool, c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, std::string(c.tool) + ": cannot write " + c.says);
    EXPECT_EQ(Listing(dir.Path()), before);
    for (const auto& [name, bytes] : kept) EXPECT_EQ(ReadFileBytes(d + name), bytes) << name;
  }
}

// Sources without bounds: a sparse file larger than its kind's most is
// refused by its size, read no further; a device that never ends is read up
// to the most and refused; a FIFO source nobody writes yet is said and
// waited for.
TEST(ToolOutputs, ASourceLargerThanItsKindsMostIsRefusedAndAFifoSourceWaitedFor) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const std::string big = std::to_string(u64(2) << 30);
  for (const char* name : {"big.city", "big.png"}) {
    const int fd = open((d + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(2) << 30), 0);
    close(fd);
  }
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"citybake", {d + "big.city", d + "out.wii"}, d + "big.city is " + big + " bytes, more than the 16777216"},
      {"texbake", {"i8", d + "big.png", d + "out.tex"}, d + "big.png is " + big + " bytes, more than the 67108864"},
      {"texbake", {"i8", d + "zero", d + "out.tex"}, d + "zero holds more than the 67108864 bytes"},
  };
  bool device = geteuid() == 0 && mknod((d + "zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
  if (device) {
    const int probe = open((d + "zero").c_str(), O_RDONLY);
    device = probe >= 0;
    if (probe >= 0) close(probe);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    if (c.args[1] == d + "zero" && !device) {
      std::printf("the endless device passed over: making one needs root and a folder that opens device nodes\n");
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    const ToolResult r = RunTool(c.tool, c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text, std::string(c.tool) + ": " + c.says + " a source of its kind may hold\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(fs::exists(d + "out.wii") || fs::exists(d + "out.tex"));
  }

  ASSERT_EQ(mkfifo((d + "w.city").c_str(), 0600), 0);
  Program run = StartProgram(ToolProgram("citybake"), {d + "w.city", d + "w.wii"});
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (run.text.find("nobody writes yet") == std::string::npos && std::chrono::steady_clock::now() < limit) {
    Drain(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(run.text, "citybake: " + d + "w.city is a FIFO nobody writes yet; waiting for its writer\n");
  {
    const int fd = open((d + "w.city").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string city = "cell A\nplane 1 0 0 0\n";
    ASSERT_EQ(write(fd, city.data(), city.size()), ssize_t(city.size()));
    close(fd);
  }
  EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 0) << run.text;
  EXPECT_TRUE(fs::is_regular_file(d + "w.wii"));
}

// Outputs, smaller: a link to a pipe (the program's own stdout) is written
// into as the pipe; a block device is refused with a line and never opened.
TEST(ToolOutputs, ALinkToAPipeIsWrittenIntoAndABlockDeviceRefused) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  ASSERT_EQ(RunTool("moviebake", {d + "movie.bik", "16", "16", "1", "30"}).code, 0);
  const std::string movie = ReadFileBytes(d + "movie.bik");
  const ToolResult r = RunTool("moviebake", {"/proc/self/fd/1", "16", "16", "1", "30"});
  EXPECT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(r.text, movie + "moviebake: wrote /proc/self/fd/1 (" + std::to_string(movie.size()) + " bytes)\n");

  if (geteuid() != 0) GTEST_SKIP() << "making a block device node needs root";
  ASSERT_EQ(mknod((d + "disk").c_str(), S_IFBLK | 0600, makedev(7, 250)), 0);
  const ToolResult b = RunTool("moviebake", {d + "disk", "16", "16", "1", "30"});
  EXPECT_EQ(b.code, 2);
  EXPECT_EQ(b.text, "moviebake: cannot write " + d +
                        "disk: a block device stands there; a bake is never written onto a disk\n");
  EXPECT_EQ(KindAt(d + "disk"), mode_t(S_IFBLK));
}

// SIGTERM, SIGINT or SIGHUP while the baker waits for a FIFO's reader ends it
// by that signal, leaving nothing but what stood there: no temporary beside
// the file written with the FIFO.
TEST(ToolOutputs, ASignalWhileWaitingForAFifosReaderLeavesWhatStood) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  dir.Add("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  dir.Add("tri.mtl", "");
  dir.Add("out/tri.geometry", "as it stood");
  ASSERT_EQ(mkfifo((d + "out/tri.mesh").c_str(), 0600), 0);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // The baker inherits what this program ignores (SIGINT, in a job a shell
    // started in the background), and leaves it ignored.
    struct sigaction now = {};
    if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) {
      std::printf("%s passed over: this test program ignores it, and so would the baker\n", strsignal(signal));
      continue;
    }
    Program run = StartProgram(ToolProgram("meshbake"),
                               {d + "tri.obj", d + "tri.mtl", "tri", d + "out/tri.geometry", d + "out/tri.mesh"});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run.text.find("nobody reads yet") == std::string::npos && std::chrono::steady_clock::now() < limit) {
      Drain(run);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(run.text.find("nobody reads yet"), std::string::npos) << "the baker never said it waits: " << run.text;
    ASSERT_EQ(kill(run.pid, signal), 0);
    EXPECT_EQ(Wait(run, std::chrono::seconds(20)), 128 + signal) << run.text;
    EXPECT_EQ(Listing(d + "out"), (std::vector<std::string>{"tri.geometry", "tri.mesh"}));
    EXPECT_EQ(ReadFileBytes(d + "out/tri.geometry"), "as it stood");
  }
}

// Every baker's output may be the standard output (a link to it): the bake
// alone goes there, the same bytes as into a file, and anything the baker
// says goes to stderr.
TEST(ToolOutputs, EveryBakerWritesItsBakeAloneIntoTheStandardOutput) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const auto source = [](const char* relative) { return (SourceTree() / relative).string(); };
  const std::string fonts = "/usr/share/fonts/truetype/dejavu/";
  struct Case {
    const char* tool;
    std::vector<std::string> args;  // "@" stands for the output
    const char* output;             // its name
  } cases[] = {
      {"texbake", {"rgb5a3", source("disc/global/overlay/reticle.png"), "@"}, "reticle.tex"},
      {"tplbake", {"rgb5a3", source("disc/global/hbm/homeBtnIcon.png"), "@"}, "icon.tpl"},
      {"citybake", {source("disc/cities/range/range.city"), "@"}, "range.wii"},
      {"streambake", {"--type", "texture", source("disc/global/gtex_s.stream"), "@"}, "gtex_s.wii"},
      {"fontbake", {"text", fonts + "DejaVuSerif.ttf", "@"}, "textfont.ttf"},
      {"fontbake",
       {"icons", source("disc/global/scripts/wii.ddf"), "font_button", fonts + "DejaVuSans-Bold.ttf", "@",
        "0x0CF53B29=" + source("disc/global/overlay/reticle.tex")},
       "global.wii"},
      {"soundbank", {"bank", source("disc/global/snd_wii/kvo_fmod.xml"), "@"}, "kvo_fmod.fev"},
      {"moviebake", {"@", "32", "16", "2", "30"}, "movie.bik"},
      {"animbake", {source("disc/global/person/hero.xml"), "@"}, "hero.wii"},
      {"meshbake",
       {source("disc/global/person/hero.obj"), source("disc/global/person/hero.mtl"), "hero_geo", d + "hero.geometry",
        "@", d + "hero.skin"},
       "hero.mesh"},
      {"shapebake", {source("disc/cities/range/target_a.obj"), "@"}, "target.shape"},
      {"aimapbake", {"--cell", "0x10000", source("disc/cities/range/range_ai.xml"), "@"}, "range_ai.cell"},
  };
  std::filesystem::create_directory(d + "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.output);
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>" + ShellQuoted(d + "said"),
                                     ToolProgram(c.tool).string()};
    for (const std::string& a : c.args) args.push_back(a == "@" ? d + c.output : a);
    Program toFile = StartProgram("/bin/sh", args);
    ASSERT_EQ(Wait(toFile, std::chrono::seconds(60)), 0) << ReadFileBytes(d + "said");
    EXPECT_EQ(toFile.text, "");
    dir.Link(std::string("out/") + c.output, "/proc/self/fd/1");
    for (std::string& a : args)
      if (a == d + c.output) a = d + "out/" + c.output;
    Program toStdout = StartProgram("/bin/sh", args);
    ASSERT_EQ(Wait(toStdout, std::chrono::seconds(60)), 0) << ReadFileBytes(d + "said");
    EXPECT_TRUE(toStdout.text == ReadFileBytes(d + c.output))
        << "the standard output holds " << toStdout.text.size() << " bytes, the file "
        << ReadFileBytes(d + c.output).size() << "; the baker said: " << ReadFileBytes(d + "said");
  }
}

// A file that grows past the size limit (ulimit -f) fails the bake as a full
// disk does, whether SIGXFSZ is left to end the program or ignored: one line,
// exit status 2, and what stood at the output stays, with no temporary.
TEST(ToolOutputs, AFilePastTheSizeLimitFailsTheBakeAndLeavesWhatStood) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ as it comes");
    dir.Add("out/movie.bik", "as it stood");
    const std::string limit = std::string(ignored ? "trap '' XFSZ; " : "") + "ulimit -f 8 && exec \"$0\" \"$@\"";
    Program run = StartProgram(
        "/bin/sh", {"-c", limit, ToolProgram("moviebake").string(), d + "out/movie.bik", "128", "96", "15", "30"});
    EXPECT_EQ(Wait(run, std::chrono::seconds(60)), 2) << run.text;
    EXPECT_EQ(run.text, "moviebake: cannot write " + d + "out/movie.bik: File too large\n");
    EXPECT_EQ(Listing(d + "out"), std::vector<std::string>{"movie.bik"}) << "a temporary was left behind";
    EXPECT_EQ(ReadFileBytes(d + "out/movie.bik"), "as it stood");
  }
}

// The built-in font's layout, which the build writes with romfontbake, is
// written as the bakers write: whole (the bytes the build made), or, where
// the write fails (past the size limit, with SIGXFSZ as it comes or ignored,
// or over a folder), not at all, said in one line with what stood there kept
// and no temporary left.
TEST(ToolOutputs, TheBuiltInFontsLayoutIsWrittenWholeOrNotAtAll) {
  TempDisc dir;
  const std::string d = dir.Path() + "/";
  const fs::path build = GameProgram().parent_path();
  const std::string made = ReadFileBytes((build / "generated" / "OSFontSheet.cpp").string());
  ASSERT_FALSE(made.empty());
  const std::string run = "exec \"$0\" \"$@\"", limit = "ulimit -f 8 && " + run;
  struct Case {
    const char* what;
    std::string shell;  // runs the program as $0
    bool folder;        // a folder stands at the output, else a file
    const char* says;   // why the write fails, or null
  } cases[] = {
      {"over a file", run, false, nullptr},
      {"past the size limit", limit, false, "File too large"},
      {"past the size limit, SIGXFSZ ignored", "trap '' XFSZ; " + limit, false, "File too large"},
      {"over a folder", run, true, "a folder stands there, not a file, a FIFO or a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = d + "out/font.cpp";
    if (c.folder) {
      fs::create_directories(out);
    } else {
      dir.Add("out/font.cpp", "as it stood");
    }
    Program p = StartProgram("/bin/sh", {"-c", c.shell, (build / "romfontbake").string(),
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", out});
    const int code = Wait(p, std::chrono::seconds(60));
    if (!c.says) {
      EXPECT_EQ(code, 0) << p.text;
      EXPECT_TRUE(ReadFileBytes(out) == made) << "not the layout the build made";
    } else {
      EXPECT_EQ(code, 2) << p.text;
      EXPECT_EQ(p.text, "romfontbake: cannot write " + out + ": " + c.says + "\n");
      if (!c.folder) {
        EXPECT_EQ(ReadFileBytes(out), "as it stood");
      }
    }
    EXPECT_EQ(Listing(d + "out"), std::vector<std::string>{"font.cpp"}) << "a temporary was left behind";
    fs::remove_all(d + "out");
  }
  // Handed its own font as the output, it refuses, and the font stays.
  const std::string font = ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  dir.Add("font.ttf", font);
  Program self = StartProgram((build / "romfontbake").string(), {d + "font.ttf", d + "font.ttf"});
  EXPECT_EQ(Wait(self, std::chrono::seconds(60)), 2) << self.text;
  EXPECT_EQ(self.text, "romfontbake: cannot write " + d + "font.ttf: it is " + d + "font.ttf, a source of this bake\n");
  EXPECT_TRUE(ReadFileBytes(d + "font.ttf") == font) << "the font was written over";
}

}  // namespace

}  // namespace tool_outputs_test

// What a baker does with whatever stands at its output: a file or nothing is
// replaced whole, a link is followed, a FIFO or a device is written into as a
// stream, a folder or a socket is refused; a failed write leaves every output
// as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Reads a FIFO whole on a thread of its own, or reads `most` bytes and leaves.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path, size_t most = SIZE_MAX)
      : thread_([this, path, most] {
          const int fd = open(path.c_str(), O_RDONLY);
          char buffer[65536];
          for (ssize_t n; fd >= 0 && got_.size() < most &&
                          (n = read(fd, buffer, std::min(sizeof buffer, most - got_.size()))) > 0;)
            got_.append(buffer, size_t(n));
          if (fd >= 0) close(fd);
        }) {}
  const std::string& Got() {
    thread_.join();
    return got_;
  }

 private:
  std::string got_;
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
    EXPECT_EQ(reader.Got(), Payload());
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

}  // namespace

}  // namespace tool_outputs_test

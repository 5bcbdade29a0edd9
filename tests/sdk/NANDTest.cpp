// The flash folder: confinement, all-or-nothing writes, queued completions and
// the faults tests inject.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sdk/nand/NAND.h"
#include "sdk/os/OSHold.h"
#include "tests/fixtures/FlashHostFault.h"
#include "tests/fixtures/HostMount.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"

namespace nand_test {

namespace {

std::vector<s32> gResults;
void Record(s32 result, NANDCommandBlock*) { gResults.push_back(result); }

class NANDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gResults.clear();
    ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
  }
  void TearDown() override { NAND_SetRoot(""); }

  // Issues through fn, delivers, and returns the one completion's result.
  template <typename Fn>
  s32 Run(Fn fn) {
    gResults.clear();
    s32 issued = fn();
    if (issued != NAND_RESULT_OK) return issued;
    EXPECT_TRUE(gResults.empty()) << "a completion came inside the call";
    NAND_DeliverCompletions();
    EXPECT_EQ(gResults.size(), 1u);
    return gResults.empty() ? -999 : gResults.back();
  }
  s32 Create(const char* path) {
    return Run([&] { return NANDCreateAsync(path, 0x30, 0, Record, &block); });
  }
  s32 Open(const char* path, u8 access) {
    return Run([&] { return NANDOpenAsync(path, &file, access, Record, &block); });
  }
  s32 Write(const std::string& bytes) {
    return Run([&] { return NANDWriteAsync(&file, bytes.data(), u32(bytes.size()), Record, &block); });
  }
  s32 Close() {
    return Run([&] { return NANDCloseAsync(&file, Record, &block); });
  }
  std::string HostBytes(const char* path) {
    std::ifstream in(NAND_HostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Put(const char* path, const std::string& bytes) {
    ASSERT_EQ(Create(path), NAND_RESULT_OK);
    ASSERT_EQ(Open(path, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    ASSERT_EQ(Write(bytes), s32(bytes.size()));
    ASSERT_EQ(Close(), NAND_RESULT_OK);
  }

  TempDisc folder;
  NANDCommandBlock block{};
  NANDFileInfo file{};
};

TEST_F(NANDTest, AWrittenFileChangesOnlyAtCloseAndKeepsItsTail) {
  Put("/save/a.dat", "0123456789");
  ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_OK);
  EXPECT_EQ(Run([&] { return NANDSeekAsync(&file, 2, NAND_SEEK_SET, Record, &block); }), 2);
  EXPECT_EQ(Write("ab"), 2);
  EXPECT_EQ(HostBytes("/save/a.dat"), "0123456789");
  EXPECT_EQ(Close(), NAND_RESULT_OK);
  EXPECT_EQ(HostBytes("/save/a.dat"), "01ab456789");

  char buf[16] = {};
  ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_READ), NAND_RESULT_OK);
  EXPECT_EQ(Run([&] { return NANDReadAsync(&file, buf, 16, Record, &block); }), 10);  // short: the file ends
  EXPECT_EQ(std::string(buf), "01ab456789");
  EXPECT_EQ(NANDWriteAsync(&file, "x", 1, Record, &block), NAND_RESULT_ACCESS);
  EXPECT_EQ(NANDClose(&file), NAND_RESULT_OK);
  EXPECT_EQ(NANDClose(&file), NAND_RESULT_INVALID);
}

TEST_F(NANDTest, APowerCutLeavesTheOldBytesAndStopsEverything) {
  Put("/save/a.dat", "old-bytes!");
  ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_OK);
  NAND_PowerCutAfter(4);
  gResults.clear();
  EXPECT_EQ(NANDWriteAsync(&file, "new-bytes!", 10, Record, &block), NAND_RESULT_OK);
  NAND_DeliverCompletions();
  EXPECT_TRUE(gResults.empty());
  EXPECT_FALSE(NAND_PowerIsOn());
  EXPECT_NE(NANDCloseAsync(&file, Record, &block), NAND_RESULT_OK);
  EXPECT_NE(NANDCreateAsync("/save/b.dat", 0x30, 0, Record, &block), NAND_RESULT_OK);

  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));  // switched on again
  EXPECT_TRUE(NAND_PowerIsOn());
  EXPECT_EQ(HostBytes("/save/a.dat"), "old-bytes!");
  EXPECT_EQ(Create("/save/b.dat"), NAND_RESULT_OK);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() + "/.shadow")) << "a shadow copy outlived the session";
}

TEST_F(NANDTest, PathsStayInsideTheFolder) {
  folder.Add("outside.dat", "x");
  folder.Link("save/link", "..");
  for (const char* path : {"save/x.dat", "/save/../outside.dat", "/save/./x", "/save/.shadow", "/save//x", "/save/x y",
                           "/save/thirteen_char", "/save/link/outside.dat", "/save/", "",
                           "/save/0123456789/0123456789/0123456789/0123456789/0123456789/abc"}) {
    SCOPED_TRACE(path);
    s32 results[3];
    {
      OutputCapture quiet;
      results[0] = Create(path);
      results[1] = Open(path, NAND_ACCESS_READ);
      results[2] = Run([&] { return NANDDeleteAsync(path, Record, &block); });
    }
    for (s32 r : results) EXPECT_EQ(r, NAND_RESULT_INVALID);
  }
  EXPECT_EQ(Create("/save/twelve_chars"), NAND_RESULT_OK);
}

TEST_F(NANDTest, CallsAnswerWhatTheFileSystemHolds) {
  NANDStatus status{};
  EXPECT_EQ(Open("/save/none.dat", NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(Run([&] { return NANDDeleteAsync("/save/none.dat", Record, &block); }), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(Run([&] { return NANDGetStatusAsync("/save/none.dat", &status, Record, &block); }), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(Create("/nodir/a.dat"), NAND_RESULT_NOEXISTS);
  EXPECT_EQ(Create("/tmp/a.dat"), NAND_RESULT_OK);
  EXPECT_EQ(Create("/tmp/a.dat"), NAND_RESULT_EXISTS);
  Put("/save/a.dat", "older");
  // A move replaces a file of the same name.
  EXPECT_EQ(Run([&] { return NANDMoveAsync("/tmp/a.dat", "/save", Record, &block); }), NAND_RESULT_OK);
  EXPECT_EQ(HostBytes("/save/a.dat"), "");
  EXPECT_EQ(Run([&] { return NANDGetStatusAsync("/save/a.dat", &status, Record, &block); }), NAND_RESULT_OK);
  EXPECT_EQ(Run([&] { return NANDMoveAsync("/tmp/a.dat", "/save", Record, &block); }), NAND_RESULT_NOEXISTS);

  char home[NAND_MAX_PATH] = {};
  EXPECT_EQ(NANDGetHomeDir(home), NAND_RESULT_OK);
  EXPECT_STREQ(home, "/save");
}

// The type look says a folder, and a file for anything else that stands
// under the name, never following a link; nothing there is none.
TEST_F(NANDTest, TheTypeLookTellsAFolderFromAFile) {
  folder.Add("outside.dat", "kept");
  folder.Add("save/dir.dat/inner", "x");
  folder.Add("save/a.dat", "a");
  folder.Link("save/link.dat", "dir.dat");
  const struct {
    const char* path;
    s32 result;
    u8 type;
  } kCases[] = {
      {"/save/dir.dat", NAND_RESULT_OK, NAND_TYPE_DIR},
      {"/save/a.dat", NAND_RESULT_OK, NAND_TYPE_FILE},
      {"/save/link.dat", NAND_RESULT_OK, NAND_TYPE_FILE},
      {"/save/none.dat", NAND_RESULT_NOEXISTS, NAND_TYPE_NONE},
      {"/save/../outside.dat", NAND_RESULT_INVALID, NAND_TYPE_NONE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    u8 type = NAND_TYPE_NONE;
    EXPECT_EQ(NANDGetType(c.path, &type), c.result);
    EXPECT_EQ(type, c.type);
  }
}

// Deleting takes whatever stands under the name, as the console's delete
// takes a folder with its files; a link goes without its target being touched.
TEST_F(NANDTest, DeleteRemovesWhateverStandsUnderTheName) {
  namespace fs = std::filesystem;
  folder.Add("outside.dat", "kept");
  folder.Add("save/dir.dat/inner/a", "x");
  folder.Link("save/link.dat", "../outside.dat");
  folder.Link("save/dirlink", "..");
  ASSERT_EQ(mkfifo((folder.Path() + "/save/fifo.dat").c_str(), 0600), 0);
  for (const char* path : {"/save/dir.dat", "/save/link.dat", "/save/fifo.dat", "/save/dirlink"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Run([&] { return NANDDeleteAsync(path, Record, &block); }), NAND_RESULT_OK);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path() + path)));
  }
  EXPECT_EQ(HostBytes("/outside.dat"), "kept");
  EXPECT_TRUE(fs::is_directory(folder.Path() + "/save"));
  folder.Link("save/dirlink", "..");
  OutputCapture quiet;
  EXPECT_EQ(Run([&] { return NANDDeleteAsync("/save/dirlink/outside.dat", Record, &block); }), NAND_RESULT_INVALID);
  EXPECT_EQ(HostBytes("/outside.dat"), "kept");
}

TEST_F(NANDTest, CompletionsComeOnlyWhenDeliveredAndInOrder) {
  ASSERT_EQ(NANDCreateAsync("/tmp/a.dat", 0x30, 0, Record, &block), NAND_RESULT_OK);
  ASSERT_EQ(NANDCreateAsync("/tmp/a.dat", 0x30, 0, Record, &block), NAND_RESULT_OK);
  EXPECT_TRUE(gResults.empty());
  NAND_DeliverCompletions();
  EXPECT_EQ(gResults, (std::vector<s32>{NAND_RESULT_OK, NAND_RESULT_EXISTS}));
}

// A block whose owner goes is forgotten with the completions queued for it,
// even by a callback of the same delivery; one a callback queues waits for
// the next.
TEST_F(NANDTest, AForgottenBlocksCompletionsAreNeverHandedOver) {
  static NANDCommandBlock other;
  static std::vector<std::string> seen;
  seen.clear();
  const NANDAsyncCallback mine = [](s32, NANDCommandBlock* b) {
    seen.push_back(b == &other ? "other" : "mine");
    if (seen.size() == 1) {
      NAND_ForgetBlock(&other);
      NANDCreateAsync(
          "/tmp/c.dat", 0x30, 0, [](s32, NANDCommandBlock*) { seen.push_back("later"); }, b);
    }
  };
  ASSERT_EQ(NANDCreateAsync("/tmp/a.dat", 0x30, 0, mine, &block), NAND_RESULT_OK);
  ASSERT_EQ(NANDCreateAsync("/tmp/b.dat", 0x30, 0, mine, &other), NAND_RESULT_OK);
  ASSERT_EQ(NANDCreateAsync("/tmp/d.dat", 0x30, 0, mine, &block), NAND_RESULT_OK);
  NAND_DeliverCompletions();
  EXPECT_EQ(seen, (std::vector<std::string>{"mine", "mine"}));
  NAND_DeliverCompletions();
  EXPECT_EQ(seen, (std::vector<std::string>{"mine", "mine", "later"}));
}

TEST_F(NANDTest, InjectedResultsReplaceTheWorkAndThenRunOut) {
  NAND_InjectResult(NAND_CALL_CREATE, NAND_RESULT_BUSY, 2);
  EXPECT_EQ(Create("/tmp/a.dat"), NAND_RESULT_BUSY);
  EXPECT_EQ(Create("/tmp/a.dat"), NAND_RESULT_BUSY);
  EXPECT_EQ(Create("/tmp/a.dat"), NAND_RESULT_OK);

  Put("/save/a.dat", "abc");
  ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_READ), NAND_RESULT_OK);
  char buf[4];
  NAND_InjectResult(NAND_CALL_READ, NAND_RESULT_ECC_CRIT, 1);
  gResults.clear();
  EXPECT_EQ(NANDReadAsync(&file, buf, 3, Record, &block), NAND_RESULT_ECC_CRIT);  // refused at issue
  NAND_DeliverCompletions();
  EXPECT_TRUE(gResults.empty());
  EXPECT_EQ(Run([&] { return NANDReadAsync(&file, buf, 3, Record, &block); }), 3);

  u32 answer = 99;
  NAND_SetCheckAnswer(NAND_CHECK_SYS_NO_BLOCKS);
  EXPECT_EQ(Run([&] { return NANDCheckAsync(10, 8, &answer, Record, &block); }), NAND_RESULT_OK);
  EXPECT_EQ(answer, NAND_CHECK_SYS_NO_BLOCKS);
  NAND_InjectResult(NAND_CALL_HOMEDIR, NAND_RESULT_FATAL_ERROR, 1);
  // A failure leaves the caller a path that reads as one: empty.
  char home[NAND_MAX_PATH];
  std::memset(home, 'x', sizeof home);
  EXPECT_EQ(NANDGetHomeDir(home), NAND_RESULT_FATAL_ERROR);
  EXPECT_EQ(home[0], 0);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A full disk under the flash: the space check says what is short, and a
// write that does not fit fails, named with the host's reason, leaving the
// file as it was.
TEST_F(NANDTest, AFullDiskIsShortInTheSpaceCheckAndFailsAWriteWithItsReason) {
  HostMount disk = HostMount::Tmpfs(folder.Path() + "/disk", 64 * 1024);
  if (!disk.Why().empty()) GTEST_SKIP() << disk.Why();
  ASSERT_TRUE(NAND_SetRoot(disk.Path().c_str()));
  u32 answer = 99;
  EXPECT_EQ(Run([&] { return NANDCheckAsync(3, 8, &answer, Record, &block); }), NAND_RESULT_OK);
  EXPECT_EQ(answer, 0u) << "48 KiB fit";
  EXPECT_EQ(Run([&] { return NANDCheckAsync(5, 8, &answer, Record, &block); }), NAND_RESULT_OK);
  EXPECT_EQ(answer, u32(NAND_CHECK_SYS_NO_BLOCKS));

  Put("/save/a.dat", "old-bytes!");
  ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_OK);
  const std::string big(80 * 1024, 'x');
  OutputCapture said;
  gResults.clear();
  s32 written = NANDWriteAsync(&file, big.data(), u32(big.size()), Record, &block);
  if (written == NAND_RESULT_OK) {
    NAND_DeliverCompletions();
    ASSERT_EQ(gResults.size(), 1u);
    written = gResults[0];
  }
  EXPECT_TRUE(written == NAND_RESULT_ECC_CRIT || (written >= 0 && written < s32(big.size()))) << written;
  EXPECT_EQ(NANDWriteAsync(&file, big.data(), u32(big.size()), Record, &block), NAND_RESULT_ECC_CRIT);
  EXPECT_EQ(Close(), NAND_RESULT_ECC_CRIT);
  const std::string text = said.Take();
  EXPECT_EQ(Count(text, "NAND: cannot write /save/a.dat: No space left on device\n"), 1) << text;
  EXPECT_EQ(HostBytes("/save/a.dat"), "old-bytes!");
  EXPECT_TRUE(std::filesystem::is_empty(disk.Path() + "/.shadow"));
  NAND_SetRoot("");
}

// A file whose permissions refuse the program is refused, not a failing
// flash: the open answers so, for reading and for writing, and names the
// file with the host's reason. Root reads anything, so a test run as root
// checks the permissions as the user nobody, on this thread alone.
TEST_F(NANDTest, AFileThePermissionsRefuseIsReportedAsRefusedWithTheHostsReason) {
  Put("/save/a.dat", "kept");
  for (const char* dir : {"", "/save"}) ASSERT_EQ(chmod((folder.Path() + dir).c_str(), 0711), 0);
  ASSERT_EQ(chmod(NAND_HostPath("/save/a.dat").c_str(), 0), 0);
  const passwd* nobody = getpwnam("nobody");
  const bool asNobody = geteuid() == 0;
  if (asNobody && !nobody) GTEST_SKIP() << "there is no user nobody to check the permissions as";
  const auto asUser = [&](auto call) {
    if (asNobody) setfsuid(nobody->pw_uid);
    const auto result = call();
    if (asNobody) setfsuid(0);
    return result;
  };
  struct stat st;
  if (asUser([&] { return stat(NAND_HostPath("/save/a.dat").c_str(), &st); }) != 0)
    GTEST_SKIP() << "the user nobody cannot reach " << folder.Path() << ": " << std::strerror(errno);
  OutputCapture said;
  for (u8 access : {NAND_ACCESS_READ, NAND_ACCESS_WRITE}) {
    SCOPED_TRACE(int(access));
    EXPECT_EQ(asUser([&] { return Open("/save/a.dat", access); }), NAND_RESULT_ACCESS);
  }
  const std::string text = said.Take();
  EXPECT_EQ(Count(text, "NAND: cannot open /save/a.dat for reading: Permission denied\n"), 1) << text;
  EXPECT_EQ(Count(text, "NAND: cannot open /save/a.dat for writing: Permission denied\n"), 1) << text;
  ASSERT_EQ(chmod(NAND_HostPath("/save/a.dat").c_str(), 0600), 0);
  EXPECT_EQ(HostBytes("/save/a.dat"), "kept");
}

// A flash folder another program holds, or one that cannot be written, is
// read as it is, said in one line: its files read, every change is refused,
// and the shadow copies of the program holding it are left alone.
TEST_F(NANDTest, AFolderHeldByAnotherProgramOrReadOnlyIsOnlyRead) {
  namespace fs = std::filesystem;
  const std::string flash = folder.Path() + "/flash";
  const std::string saved(3000, 's');
  const auto fill = [&] {
    fs::create_directories(flash + "/save");
    fs::create_directories(flash + "/.shadow");
    std::ofstream(flash + "/save/a.dat", std::ios::binary) << saved;
  };
  struct Case {
    const char* kind;
    const char* said;
  };
  for (const Case& c : {Case{"held", "is in use by another program"}, Case{"read only", "Read-only file system"}}) {
    SCOPED_TRACE(c.kind);
    fill();
    std::string root = flash;
    int other = -1;
    std::optional<HostMount> view;
    if (c.kind == std::string("held")) {
      // The first program holds the folder for its run.
      ASSERT_TRUE(NAND_SetRoot(flash.c_str()));
      other = open((flash + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(other, 0);
      EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the flash does not hold its lock";
      ASSERT_TRUE(NAND_SetRoot(""));
      ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "the lock outlived its flash";
    } else {
      view.emplace(HostMount::ReadOnlyView(flash, folder.Path() + "/view"));
      if (!view->Why().empty()) GTEST_SKIP() << view->Why();
      root = view->Path();
    }
    std::ofstream(flash + "/.shadow/1") << "the copy the other program is writing";
    OutputCapture said;
    ASSERT_TRUE(NAND_SetRoot(root.c_str()));
    char buf[3000];
    EXPECT_EQ(Open("/save/a.dat", NAND_ACCESS_READ), NAND_RESULT_OK);
    EXPECT_EQ(Run([&] { return NANDReadAsync(&file, buf, sizeof buf, Record, &block); }), s32(sizeof buf));
    EXPECT_EQ(Close(), NAND_RESULT_OK);
    EXPECT_EQ(std::string(buf, sizeof buf), saved);
    EXPECT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_ACCESS);
    EXPECT_EQ(Create("/tmp/b.dat"), NAND_RESULT_ACCESS);
    EXPECT_EQ(Run([&] { return NANDDeleteAsync("/save/a.dat", Record, &block); }), NAND_RESULT_ACCESS);
    EXPECT_EQ(Run([&] { return NANDMoveAsync("/save/a.dat", "/tmp", Record, &block); }), NAND_RESULT_ACCESS);
    NAND_SetRoot("");
    if (other >= 0) close(other);
    const std::string text = said.Take();
    EXPECT_EQ(Count(text, "\n"), 1) << text;
    EXPECT_EQ(Count(text, std::string(c.said) + "; saved games are read, nothing is saved in this run\n"), 1) << text;
    std::ifstream in(flash + "/save/a.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved);
    EXPECT_TRUE(fs::exists(flash + "/.shadow/1"));
    EXPECT_FALSE(fs::exists(flash + "/tmp/b.dat"));
  }
  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
}

// A host call that fails says nothing of what the file holds: its read,
// look or open answers a failure of no known cause, never the flash's
// verdict of damage, named with the host's reason, and a write fails as a
// write that fell short, the file left as it was, as does a copy the host
// cannot put in place. Each line names the file by its flash path. One
// interrupted, or one that would block, is made again and the call goes on.
TEST_F(NANDTest, AHostCallThatFailsSaysNothingOfTheFileAndOneInterruptedIsMadeAgain) {
  enum Op { READ, LOOK, WRITE, STORE };
  struct Case {
    Op op;
    NANDHostCall call;
    int nth;  // of the calls of the kind: an open for writing first reads and writes the file's copy
    int err;
    s32 answer;  // the open's answer when it fails, else the read's, look's, write's or close's
    const char* said;
  };
  const Case kCases[] = {
      {READ, NAND_HOST_READ, 1, EIO, NAND_RESULT_FATAL_ERROR, "NAND: cannot read /save/a.dat: Input/output error\n"},
      {READ, NAND_HOST_READ, 1, ENOMEM, NAND_RESULT_FATAL_ERROR,
       "NAND: cannot read /save/a.dat: Cannot allocate memory\n"},
      {READ, NAND_HOST_READ, 1, EINTR, 5, nullptr},
      {READ, NAND_HOST_READ, 1, EAGAIN, 5, nullptr},
      {READ, NAND_HOST_LOOK, 1, EIO, NAND_RESULT_FATAL_ERROR,
       "NAND: cannot open /save/a.dat for reading: Input/output error\n"},
      {READ, NAND_HOST_LOOK, 1, EINTR, 5, nullptr},
      {READ, NAND_HOST_OPEN, 1, EINTR, 5, nullptr},
      {LOOK, NAND_HOST_LOOK, 1, EIO, NAND_RESULT_FATAL_ERROR, "NAND: cannot look at /save/a.dat: Input/output error\n"},
      {LOOK, NAND_HOST_LOOK, 1, EINTR, NAND_RESULT_OK, nullptr},
      {WRITE, NAND_HOST_READ, 1, EINTR, 5, nullptr},
      {WRITE, NAND_HOST_WRITE, 1, EINTR, 5, nullptr},
      {WRITE, NAND_HOST_WRITE, 2, EINTR, 5, nullptr},
      {WRITE, NAND_HOST_WRITE, 1, EIO, NAND_RESULT_FATAL_ERROR,
       "NAND: cannot open /save/a.dat for writing: Input/output error\n"},
      {WRITE, NAND_HOST_WRITE, 2, EIO, NAND_RESULT_ECC_CRIT, "NAND: cannot write /save/a.dat: Input/output error\n"},
      {STORE, NAND_HOST_SYNC, 1, EIO, NAND_RESULT_FATAL_ERROR, "NAND: cannot store /save/a.dat: Input/output error\n"},
      {STORE, NAND_HOST_RENAME, 1, EIO, NAND_RESULT_FATAL_ERROR,
       "NAND: cannot store /save/a.dat: Input/output error\n"},
      {STORE, NAND_HOST_RENAME, 1, EINTR, NAND_RESULT_OK, nullptr},
  };
  Put("/save/a.dat", "saved");
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.call << " " << c.nth << " " << std::strerror(c.err));
    std::ofstream(NAND_HostPath("/save/a.dat"), std::ios::binary | std::ios::trunc) << "saved";
    OutputCapture said;
    s32 answer = -999;
    {
      FlashHostFault fault(c.call, "/save/a.dat", c.nth, c.err);
      char buf[16] = {};
      NANDStatus status{};
      switch (c.op) {
        case READ:
          answer = Open("/save/a.dat", NAND_ACCESS_READ);
          if (answer != NAND_RESULT_OK) break;
          answer = Run([&] { return NANDReadAsync(&file, buf, sizeof buf, Record, &block); });
          EXPECT_EQ(Close(), NAND_RESULT_OK);
          EXPECT_EQ(std::string(buf), answer == 5 ? "saved" : "");
          break;
        case LOOK:
          answer = Run([&] { return NANDGetStatusAsync("/save/a.dat", &status, Record, &block); });
          break;
        case WRITE:
          answer = Open("/save/a.dat", NAND_ACCESS_WRITE);
          if (answer != NAND_RESULT_OK) break;
          answer = Write("fresh");
          EXPECT_EQ(Close(), answer == 5 ? NAND_RESULT_OK : NAND_RESULT_ECC_CRIT);
          EXPECT_EQ(HostBytes("/save/a.dat"), answer == 5 ? "fresh" : "saved");
          break;
        case STORE:
          ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_OK);
          ASSERT_EQ(Write("fresh"), 5);
          answer = Close();
          EXPECT_EQ(HostBytes("/save/a.dat"), answer == NAND_RESULT_OK ? "fresh" : "saved");
          break;
      }
    }
    const std::string text = said.Take();
    EXPECT_EQ(answer, c.answer);
    if (c.said) {
      EXPECT_EQ(Count(text, c.said), 1) << text;
      EXPECT_EQ(Count(text, "\n"), 1) << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() + "/.shadow"));
}

// The lock taken at start is not given up for an interrupted call: the flash
// is written as ever. A lock the host fails to take leaves it read only.
TEST_F(NANDTest, AnInterruptedCallOnTheLockLeavesTheFlashWritable) {
  NAND_SetRoot("");
  struct Case {
    NANDHostCall call;
    int nth;  // the first open makes the lock file, the second holds it
    int err;
    const char* said;
  };
  for (const Case& c : {Case{NAND_HOST_OPEN, 1, EINTR, nullptr}, Case{NAND_HOST_OPEN, 2, EINTR, nullptr},
                        Case{NAND_HOST_LOCK, 1, EINTR, nullptr},
                        Case{NAND_HOST_LOCK, 1, EIO,
                             "/.lock: Input/output error; saved games are read, nothing is saved in this run\n"}}) {
    SCOPED_TRACE(testing::Message() << c.call << " " << c.nth << " " << std::strerror(c.err));
    OutputCapture said;
    {
      FlashHostFault fault(c.call, "/.lock", c.nth, c.err);
      ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
    }
    const s32 created = Create("/tmp/b.dat");
    const bool locked = NAND_LockDescriptor() >= 0;
    NAND_SetRoot("");
    std::filesystem::remove(folder.Path() + "/tmp/b.dat");
    const std::string text = said.Take();
    EXPECT_EQ(created, c.said ? NAND_RESULT_ACCESS : NAND_RESULT_OK);
    EXPECT_EQ(locked, !c.said);
    EXPECT_EQ(Count(text, c.said ? c.said : "NAND: "), c.said ? 1 : 0) << text;
  }
  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
}

// Every host call of the flash that a signal interrupts is made again, its
// write, the store of a written file (its fsync and rename) and the making
// of the flash's folders too, and a host that keeps answering so fails the
// call after eight attempts in all, said with the host's reason, the file as
// it was. The cap is the rule's, stated here: a change of it fails.
TEST_F(NANDTest, AnInterruptedHostCallIsMadeAgainAFewTimesAndThenFails) {
  enum Op { READ, WRITE, STORE, MAKE };
  struct Case {
    Op op;
    NANDHostCall call;
    const char* file;  // the end of the host path the call names
    const char* said;  // when it fails, before the host's reason
    s32 answer;        // when it fails
  };
  const std::string root = folder.Path() + "/fresh";
  const Case kCases[] = {
      {READ, NAND_HOST_READ, "/save/a.dat", "NAND: cannot read /save/a.dat: ", NAND_RESULT_FATAL_ERROR},
      {READ, NAND_HOST_OPEN, "/save/a.dat", "NAND: cannot open /save/a.dat for reading: ", NAND_RESULT_FATAL_ERROR},
      {WRITE, NAND_HOST_WRITE, "/save/a.dat", "NAND: cannot write ", NAND_RESULT_ECC_CRIT},
      {STORE, NAND_HOST_SYNC, "/save/a.dat", "NAND: cannot store ", NAND_RESULT_FATAL_ERROR},
      {STORE, NAND_HOST_RENAME, "/save/a.dat", "NAND: cannot store ", NAND_RESULT_FATAL_ERROR},
      {MAKE, NAND_HOST_MAKE, "/fresh/save", "NAND: cannot make ", NAND_RESULT_FATAL_ERROR},
  };
  Put("/save/a.dat", "saved");
  for (const Case& c : kCases) {
    for (const int times : {7, 8}) {
      SCOPED_TRACE(testing::Message() << c.op << " " << c.call << ", interrupted " << times << " times");
      const bool fails = times >= 8;
      std::filesystem::remove_all(root);
      OutputCapture said;
      s32 answer = -999;
      int seen = 0;
      {
        // The write's fault waits for the file's copy to be made, which
        // writes it too.
        FlashHostFault fault(c.call, c.file, c.op == WRITE ? 2 : 1, EINTR, times);
        char buf[16] = {};
        switch (c.op) {
          case READ:
            answer = Open("/save/a.dat", NAND_ACCESS_READ);
            if (answer == NAND_RESULT_OK) {
              answer = Run([&] { return NANDReadAsync(&file, buf, sizeof buf, Record, &block); });
              EXPECT_EQ(Close(), NAND_RESULT_OK);
            }
            break;
          case WRITE:
            ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_OK);
            answer = Write("fresh");
            EXPECT_EQ(Close(), fails ? NAND_RESULT_ECC_CRIT : NAND_RESULT_OK);
            EXPECT_EQ(HostBytes("/save/a.dat"), fails ? "saved" : "fresh");
            break;
          case STORE:
            ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_WRITE), NAND_RESULT_OK);
            ASSERT_EQ(Write("fresh"), 5);
            answer = Close();
            EXPECT_EQ(HostBytes("/save/a.dat"), fails ? "saved" : "fresh");
            break;
          case MAKE:
            answer = NAND_SetRoot(root.c_str()) ? NAND_RESULT_OK : NAND_RESULT_FATAL_ERROR;
            EXPECT_EQ(std::filesystem::is_directory(root + "/save"), !fails);
            break;
        }
        seen = fault.Seen();
      }
      if (c.op == MAKE) {
        ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
      }
      std::ofstream(NAND_HostPath("/save/a.dat"), std::ios::binary | std::ios::trunc) << "saved";
      const std::string text = said.Take();
      if (!fails) {
        EXPECT_EQ(answer, c.op == READ || c.op == WRITE ? 5 : NAND_RESULT_OK);
        EXPECT_EQ(text, "");
        continue;
      }
      EXPECT_EQ(seen, (c.op == WRITE ? 1 : 0) + 8) << "the calls made";
      EXPECT_EQ(answer, c.answer);
      EXPECT_EQ(Count(text, c.said), 1) << text;
      EXPECT_EQ(Count(text, "Interrupted system call"), 1) << text;
      EXPECT_EQ(Count(text, "\n"), 1) << text;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path() + "/.shadow"));
}

// A flash folder the flash looks at or makes again when the run starts,
// after the start-up check passed, and cannot use then, is named with the
// host's reason, in one line that says the run neither reads nor saves a
// game; the check itself names the same.
TEST_F(NANDTest, AFolderRefusedAtTheSecondLookSaysTheRunSavesNothing) {
  const std::string root = folder.Path() + "/fresh";
  const struct {
    NANDHostCall call;
    int err;
    std::string why;
  } kCases[] = {
      {NAND_HOST_LOOK, EIO, "cannot look at " + root + "/save: Input/output error"},
      {NAND_HOST_MAKE, ENOSPC, "cannot make " + root + "/save: No space left on device"},
      {NAND_HOST_OPEN, EIO, "cannot make " + root + "/.lock: Input/output error"},
  };
  NAND_SetRoot("");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    for (const bool atStart : {true, false}) {
      std::filesystem::remove_all(root);
      OutputCapture said;
      std::string why;
      BOOL used;
      {
        FlashHostFault fault(c.call, c.call == NAND_HOST_OPEN ? "/.lock" : "/save", 1, c.err);
        used = atStart ? NAND_CheckRoot(root.c_str(), &why) : NAND_SetRoot(root.c_str());
      }
      EXPECT_FALSE(used);
      const std::string text = said.Take();
      if (atStart) {
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(text, "");
      } else {
        EXPECT_EQ(text, "NAND: " + c.why +
                            "; the game runs without its flash: no saved game is read, nothing is saved in this run\n");
        EXPECT_EQ(Create("/save/b.dat"), NAND_RESULT_FATAL_ERROR) << "no flash";
      }
    }
  }
  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
}

// What each host call of the flash holds the thread in while it runs: a disk
// that stalls in one holds the game there, and the host's watch names it
// with its file. Asked of the fault hook, which runs inside the call.
std::vector<std::string> gHeldIn;
int NoteHold(NANDHostCall, const char*) {
  gHeldIn.push_back(OS_HoldOf(OS_ThreadId()));
  return 0;
}

TEST_F(NANDTest, EachHostCallIsNamedWithItsFileWhileItRuns) {
  Put("/save/a.dat", "old");
  gHeldIn.clear();
  NAND_SetHostFault(NoteHold);
  ASSERT_EQ(Open("/save/a.dat", NAND_ACCESS_RW), NAND_RESULT_OK);
  ASSERT_EQ(Write("new bytes"), 9);
  char back[4];
  ASSERT_EQ(Run([&] { return NANDReadAsync(&file, back, sizeof back, Record, &block); }), 0);
  ASSERT_EQ(Close(), NAND_RESULT_OK);
  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));  // takes the lock again
  NAND_SetHostFault(nullptr);
  const std::string file = " on " + NAND_HostPath("/save/a.dat") + " (the flash)";
  std::set<std::string> held(gHeldIn.begin(), gHeldIn.end());
  // The copy written, numbered by the flash's count of copies so far.
  const std::string copy = "the host call open on " + folder.Path() + "/.shadow/";
  EXPECT_EQ(std::erase_if(held, [&](const std::string& h) { return h.rfind(copy, 0) == 0; }), 1u);
  std::set<std::string> expected = {
      "the host call stat" + file,
      "the host call open" + file,
      "the host call read" + file,
      "the host call write" + file,
      "the host call pwrite" + file,
      "the host call pread" + file,
      "the host call fsync" + file,
      "the host call rename" + file,
      "the host call fsync on " + folder.Path() + "/save (the flash)",  // the rename made durable
      "the host call open on " + folder.Path() + "/.lock (the flash)",
      "the host call flock on " + folder.Path() + "/.lock (the flash)",
  };
  // Taking the flash again looks at its folders and makes those missing.
  for (const char* dir : {"", "/save", "/tmp", "/.shadow"}) {
    expected.insert("the host call stat on " + folder.Path() + dir + " (the flash)");
    expected.insert("the host call mkdir on " + folder.Path() + dir + " (the flash)");
  }
  EXPECT_EQ(held, expected);
  EXPECT_EQ(OS_HoldOf(OS_ThreadId()), "") << "a hold outlived its call";
}

TEST_F(NANDTest, TheBannerHeaderTakesItsTextsCutToTheirField) {
  NANDBanner banner;
  std::memset(&banner, 0xEE, sizeof banner);
  std::u16string longTitle(40, u'x');
  NANDInitBanner(&banner, 0, longTitle.c_str(), u"Sub");
  EXPECT_EQ(u32(banner.signature), u32(NAND_BANNER_SIGNATURE));
  EXPECT_EQ(u16(banner.iconSpeed), 0);
  EXPECT_EQ(u16(banner.comment[0][31]), u'x');
  EXPECT_EQ(u16(banner.comment[1][0]), u'S');
  EXPECT_EQ(u16(banner.comment[1][3]), 0);
  EXPECT_EQ(banner.iconTexture[7][4607], 0);
}

}  // namespace

}  // namespace nand_test

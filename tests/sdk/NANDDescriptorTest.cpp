// The flash's descriptors at an exec: its files close, and its lock goes over
// only when handed on, to be held through the descriptor handed over while it
// still holds the folder's lock file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sdk/nand/NAND.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"

namespace nand_descriptor_test {

namespace {

namespace fs = std::filesystem;

void NoteResult(s32, NANDCommandBlock*) {}

// Whether another open of `path` could take its lock now; lets go at once.
bool LockIsFree(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

// Whether a descriptor of this process holds the file the kernel names so
// (a removed file's name ends in " (deleted)").
bool IsOpen(const std::string& target) {
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec).string() == target) return true;
  }
  return false;
}

TEST(NANDDescriptors, EveryDescriptorOfTheFlashClosesAtAnExec) {
  TempDisc folder;
  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
  NANDCommandBlock block{};
  ASSERT_EQ(NANDCreateAsync("/save/a.dat", 0x30, 0, NoteResult, &block), NAND_RESULT_OK);
  NAND_DeliverCompletions();
  NANDFileInfo reading{}, writing{};
  ASSERT_EQ(NANDOpenAsync("/save/a.dat", &reading, NAND_ACCESS_READ, NoteResult, &block), NAND_RESULT_OK);
  ASSERT_EQ(NANDOpenAsync("/save/a.dat", &writing, NAND_ACCESS_WRITE, NoteResult, &block), NAND_RESULT_OK);
  NAND_DeliverCompletions();
  int inFlash = 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (ec || target.rfind(folder.Path() + "/", 0) != 0) continue;
    const int fd = std::stoi(e.path().filename().string());
    ++inFlash;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
  }
  EXPECT_EQ(inFlash, 3) << "the lock, the file read and the copy written";
  NANDClose(&reading);
  NANDClose(&writing);
  NAND_SetRoot("");
}

TEST(NANDDescriptors, ALockHandedOverIsHeldThroughItsDescriptor) {
  TempDisc folder;
  const std::string lock = folder.Path() + "/.lock";
  const int carried = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(carried, 0);
  ASSERT_EQ(flock(carried, LOCK_EX | LOCK_NB), 0);
  NAND_KeepLock(carried);
  OutputCapture out;
  ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
  EXPECT_EQ(out.Take(), "") << "the flash is the program's to write";
  EXPECT_EQ(NAND_LockDescriptor(), carried);
  EXPECT_TRUE(fcntl(carried, F_GETFD) & FD_CLOEXEC) << "closes at an exec unless handed on again";
  EXPECT_FALSE(LockIsFree(lock));
  NAND_SetRoot("");
  EXPECT_TRUE(LockIsFree(lock)) << "let go with the flash";

  // One that holds another folder's lock (the folder moved since), or a lock
  // file removed since, is let go: the folder chosen is locked anew.
  TempDisc moved;
  for (const std::string& stale : {moved.Path() + "/.lock", folder.Path() + "/.lock"}) {
    SCOPED_TRACE(stale);
    const int held = open(stale.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    if (stale == lock) unlink(lock.c_str());
    NAND_KeepLock(held);
    ASSERT_TRUE(NAND_SetRoot(folder.Path().c_str()));
    EXPECT_FALSE(IsOpen(stale == lock ? lock + " (deleted)" : stale)) << "still open";
    EXPECT_GE(NAND_LockDescriptor(), 0);
    EXPECT_FALSE(LockIsFree(lock));
    if (stale != lock) {
      EXPECT_TRUE(LockIsFree(stale));
    }
    NAND_SetRoot("");
  }
}

}  // namespace

}  // namespace nand_descriptor_test

/*
 * Drives the DVD layer against a folder of real host files and checks its layout, path lookup,
 * reads, messages and drive status. Most tests fill a TempDisc, mount it so the folder is scanned,
 * turn a path into an entry number, open that entry and queue a read. The read finishes in a
 * callback on another thread, which leaves its outcome in globals, so tests wait for the drive to
 * go idle before they check results or buffers. The root folder and any forced drive status
 * outlive a single test, so the fixture resets both.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/OutputCapture.h"
#include "tests/fixtures/TempDisc.h"

namespace {

class DVDTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DVDInit();
    DVD_SetDriveStatus(0);
  }
  // Waiting comes first: a queued read may still be using the disc's files, and the disc member is
  // destroyed once TearDown has returned.
  void TearDown() override {
    DVD_WaitIdle();
    DVD_SetDriveStatus(0);
    DVD_SetRoot("");
  }
  TempDisc disc;
};

TEST_F(DVDTest, DVDLayoutIsPathOrderOn32KBoundaries) {
  disc.AddPattern("z.txt", 10);
  disc.AddPattern("Global/Scripts/Wii.ddf", 40000);
  disc.AddPattern("a.bin", 0);
  disc.Mount();
  ASSERT_EQ(DVD_EntryCount(), 3);
  // Entry numbers follow the sorted order of the lower-cased paths, not the order in which the
  // files were added.
  const char* names[] = {"a.bin", "global/scripts/wii.ddf", "z.txt"};
  const u32 starts[] = {0x8000, 0x10000, 0x20000};  // 40,000 bytes take two blocks; an empty file one
  const u32 lengths[] = {0, 40000, 10};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(DVD_EntryName(i), names[i]);
    DVDFileInfo info;
    ASSERT_TRUE(DVDFastOpen(i, &info));
    // startAddr counts 4-byte words, so the first file, at byte 0x8000, is stored as 0x2000.
    EXPECT_EQ(info.startAddr * 4, starts[i]) << names[i];
    EXPECT_EQ(info.length, lengths[i]);
    EXPECT_TRUE(DVDClose(&info));
  }
  // Scanning again gives the same layout.
  disc.Mount();
  EXPECT_EQ(DVDConvertPathToEntrynum("z.txt"), 2);
}

TEST_F(DVDTest, DVDPathsMatchWithoutCaseAndStayInsideTheDisc) {
  disc.AddPattern("Global/Scripts/Wii.ddf", 8);
  disc.AddPattern("a.bin", 8);
  disc.Link("inside.lnk", "a.bin");
  disc.Link("outside.lnk", "/etc/passwd");
  disc.Link("updir", "..");
  disc.Mount();
  const s32 ddf = DVDConvertPathToEntrynum("global/scripts/wii.ddf");
  ASSERT_GE(ddf, 0);
  // Dot segments, doubled slashes and any letter case still find a file. A leading slash or a
  // drive prefix does not, even when the rest names a real entry, and a folder has no entry
  // number. A link counts by where it leads: inside.lnk stays within the disc, while outside.lnk
  // and updir leave it.
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"GLOBAL/SCRIPTS/WII.DDF", true},
      {"./global//scripts/wii.ddf", true},
      {"inside.lnk", true},
      {"../x", false},
      {"/etc/passwd", false},
      {"outside.lnk", false},
      {"global/../../x", false},
      {"global\\..\\..\\x", false},
      {"dvd0:global/scripts/wii.ddf", false},
      {"/global/scripts/wii.ddf", false},
      {"updir/etc/passwd", false},
      {"global", false},
      {"missing.bin", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DVDConvertPathToEntrynum(c.path) >= 0, c.found) << c.path;
  EXPECT_EQ(DVDConvertPathToEntrynum("Global/Scripts/WII.ddf"), ddf);
  EXPECT_EQ(DVDConvertPathToEntrynum(nullptr), -1);
  DVDFileInfo info;
  // -1 is what a failed lookup returns, so its result can go straight to the open, which refuses
  // it. The entry count is the first number past the end.
  EXPECT_FALSE(DVDFastOpen(-1, &info));
  EXPECT_FALSE(DVDFastOpen(DVD_EntryCount(), &info));
}

TEST_F(DVDTest, DVDMissingFolderGivesAnEmptyDisc) {
  EXPECT_FALSE(DVD_SetRoot((disc.Path() + "/nope").c_str()));
  EXPECT_EQ(DVD_EntryCount(), 0);
  EXPECT_EQ(DVDConvertPathToEntrynum("a.bin"), -1);
}

// Outcome of the latest read, kept globally because the callback receives just a result and the
// file info.
struct Done {
  std::atomic<int> calls{0};
  std::atomic<s32> result{0};
  std::thread::id thread;
  DVDFileInfo* info = nullptr;
};
Done gDone;

void OnRead(s32 result, DVDFileInfo* info) {
  gDone.thread = std::this_thread::get_id();
  gDone.info = info;
  gDone.result = result;
  // Counted last: a test that sees the new count through this atomic also sees the plain thread
  // and info fields written before it.
  ++gDone.calls;
}

TEST_F(DVDTest, DVDReadCompletesOnTheDriveThreadAfterTheCall) {
  disc.AddPattern("data.bin", 100, 3);
  disc.Mount();
  DVDFileInfo info;
  ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("DATA.BIN"), &info));
  alignas(32) u8 buf[128];
  // The filler tells bytes the read set to zero from bytes it never touched; buf[64] must keep it,
  // being one past the requested length.
  std::memset(buf, 0xEE, sizeof buf);
  gDone.calls = 0;
  // Bytes 64..127: 36 from the file, the rest past its end read as zero.
  ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 64, OnRead, 2));
  DVD_WaitIdle();
  EXPECT_EQ(gDone.calls, 1);
  // The result is the full length asked for, although the file holds just 36 of those 64 bytes
  // (100 - 64).
  EXPECT_EQ(gDone.result, 64);
  EXPECT_EQ(gDone.info, &info);
  EXPECT_NE(gDone.thread, std::this_thread::get_id());
  EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATE_END);
  for (int i = 0; i < 36; ++i) ASSERT_EQ(buf[i], TempDisc::PatternByte(64 + i, 3)) << i;
  for (int i = 36; i < 64; ++i) ASSERT_EQ(buf[i], 0) << i;
  EXPECT_EQ(buf[64], 0xEE);
  EXPECT_TRUE(DVDClose(&info));
  EXPECT_FALSE(DVDClose(&info));
  EXPECT_FALSE(DVDReadAsyncPrio(&info, buf, 32, 0, OnRead, 2));
}

// A host file that changes after the scan fails its own read, named with the
// reason; the drive stays well and the next file reads.
TEST_F(DVDTest, DVDReadOfAFileChangedOnTheHostFailsThatReadAlone) {
  struct Case {
    const char* name;
    void (*change)(TempDisc&);
    const char* why;
  };
  const Case cases[] = {
      {"replaced",
       [](TempDisc& d) {
         d.Add("data.tmp", "x");
         std::rename((d.Path() + "/data.tmp").c_str(), (d.Path() + "/data.bin").c_str());
       },
       "is gone or replaced since the disc was scanned"},
      {"removed", [](TempDisc& d) { std::remove((d.Path() + "/data.bin").c_str()); },
       "is gone or replaced since the disc was scanned"},
      {"truncated", [](TempDisc& d) { ASSERT_EQ(truncate((d.Path() + "/data.bin").c_str(), 10), 0); },
       "is shorter than when the disc was scanned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass writes data.bin anew, since the previous change replaced, removed or shortened it,
    // and the mount then records the new file.
    disc.AddPattern("data.bin", 64);
    disc.AddPattern("next.bin", 64, 1);
    disc.Mount();
    DVDFileInfo info, next;
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("data.bin"), &info));
    // The change falls between open and read, so the open succeeds and the read has to notice it.
    c.change(disc);
    alignas(32) u8 buf[64];
    OutputCapture out;
    ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 0, OnRead, 2));
    DVD_WaitIdle();
    EXPECT_EQ(gDone.result, DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATE_FATAL_ERROR);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    EXPECT_NE(out.Take().find(std::string("DVD: reading 'data.bin' failed: the file ") + c.why), std::string::npos)
        << out.Take();
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("next.bin"), &next));
    ASSERT_TRUE(DVDReadAsyncPrio(&next, buf, 64, 0, OnRead, 2));
    DVD_WaitIdle();
    // The expected result alternates between the error and 64, so a callback that failed to run
    // would leave the previous value and be caught.
    EXPECT_EQ(gDone.result, 64);
    EXPECT_EQ(buf[63], TempDisc::PatternByte(63, 1));
    DVDClose(&info);
    DVDClose(&next);
  }
}

// A file that cannot be opened is said once however often it is tried (a
// reader probes its length, then opens it to read), until the disc is
// scanned again.
TEST_F(DVDTest, DVDOpenOfAFileGoneSaysSoOnce) {
  const std::string line = "DVDFastOpen: 'gone.bin' is gone or replaced since the disc was scanned\n";
  // Captures only what the given attempts print. Comparing the whole text, not searching it, is
  // what proves that two failed opens print one line.
  auto said = [](auto&& tries) {
    OutputCapture out;
    tries();
    return out.Take();
  };
  disc.AddPattern("gone.bin", 8);
  disc.AddPattern("here.bin", 8);
  for (int scan = 0; scan < 2; ++scan) {
    disc.Mount();
    std::remove((disc.Path() + "/gone.bin").c_str());
    const s32 gone = DVDConvertPathToEntrynum("gone.bin"), here = DVDConvertPathToEntrynum("here.bin");
    DVDFileInfo info;
    EXPECT_EQ(said([&] {
                EXPECT_FALSE(DVDFastOpen(gone, &info));
                EXPECT_FALSE(DVDFastOpen(gone, &info));
              }),
              line);
    // A successful open of another file in between must not make the message for gone.bin come
    // back.
    EXPECT_EQ(said([&] {
                ASSERT_TRUE(DVDFastOpen(here, &info));
                DVDClose(&info);
                EXPECT_FALSE(DVDFastOpen(gone, &info));
              }),
              "");
    disc.AddPattern("gone.bin", 8);  // said again once the disc is scanned again
  }
}

// What the scan leaves out, it names: every line says which path and why.
TEST_F(DVDTest, DVDScanNamesWhatItLeavesOut) {
  disc.Add("a.bin", "a");
  disc.Link("dangling.bin", disc.Path() + "/nowhere");
  // A named pipe exists but has no contents to lay out, and opening one for reading normally
  // blocks until a writer appears.
  ASSERT_EQ(mkfifo((disc.Path() + "/pipe").c_str(), 0644), 0);
  OutputCapture out;
  // Leaving entries out is no failure: the scan still returns true, unlike for a missing folder.
  EXPECT_TRUE(DVD_SetRoot(disc.Path().c_str()));
  std::string text = out.Take();
  EXPECT_EQ(DVD_EntryCount(), 1);
  EXPECT_NE(text.find("DVD: 'dangling.bin' is a link to nothing; left out\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DVD: 'pipe' is not a regular file; left out\n"), std::string::npos) << text;
}

TEST_F(DVDTest, DVDDriveStatusCanBeForced) {
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  for (s32 s : {1, 4, 6, 11, -1}) {
    DVD_SetDriveStatus(s);
    EXPECT_EQ(DVDGetDriveStatus(), s);
  }
  // Setting 0 ends the forcing, and the idle drive reports DVD_STATE_END again; the fixture relies
  // on this between tests.
  DVD_SetDriveStatus(0);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
}

std::atomic<bool> gHoldCompletion{false};
// Keeps the read's completion from returning for as long as the flag is set, which holds the drive
// busy for the checks.
void HeldRead(s32, DVDFileInfo*) {
  while (gHoldCompletion) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A completion still being handed back shows as a busy drive in a live run;
// a fixed-step run never sees it (the drive thread's timing would decide
// what the game reads), while a forced status still shows.
TEST_F(DVDTest, DVDFixedStepNeverSeesTheDriveBusyWithItsOwnReads) {
  disc.AddPattern("a.bin", 64);
  disc.Mount();
  DVDFileInfo info;
  ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("a.bin"), &info));
  alignas(32) u8 buf[64];
  OS_SetFixedStep(false);
  // Set before the read is queued; otherwise the callback could return at once and the busy check
  // would depend on timing.
  gHoldCompletion = true;
  ASSERT_TRUE(DVDReadAsyncPrio(&info, buf, 64, 0, HeldRead, 2));
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
  OS_SetFixedStep(true);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
  OS_SetFixedStep(false);
  // Must be cleared before the wait below, which would otherwise never end because the callback is
  // still looping.
  gHoldCompletion = false;
  DVD_WaitIdle();
  EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATE_END);
  DVDClose(&info);
}

}  // namespace

/*
 * Checks reading from the disc through its layers: path remapping, the file object with its
 * position, the content manager that talks to the drive, and the table of open disc files. A
 * temporary disc holds two files whose bytes follow a known pattern, so a test can tell from a
 * byte which offset it came from. Several tests set the drive's status to see whether a read
 * fails, waits or is given up, and how often the change is reported.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/Mem.h"
#include "platform/CDVD.h"
#include "platform/ContentMgr.h"
#include "platform/File.h"
#include "platform/FileDev.h"
#include "sdk/dvd/DVD.h"
#include "sdk/os/OS.h"
#include "tests/fixtures/DiscLayer.h"
#include "tests/fixtures/OutputCapture.h"

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disc.AddPattern("global/scripts/wii.ddf", 100, 5);
    disc.AddPattern("data/big.bin", 200, 9);
    DiscLayer_Create(disc);
    files = CFile::GetInstance();
  }
  void TearDown() override { DiscLayer_Destroy(); }
  TempDisc disc;
  CFile* files = nullptr;
};

TEST(FileDev, RemapLowersAndTurnsBackslashes) {
  char out[FILEDEV_PATH_MAX];
  FileDev_Remap("Global\\Scripts\\Wii.ddf", out);
  EXPECT_STREQ(out, "global/scripts/wii.ddf");
  FileDev_Remap("", out);
  EXPECT_STREQ(out, "");
  // As many characters as the buffer has bytes leave no room for the terminator. The result is
  // then empty, not a path cut short that could name another file.
  std::string tooLong(FILEDEV_PATH_MAX, 'a');
  FileDev_Remap(tooLong.c_str(), out);
  EXPECT_STREQ(out, "");
}

TEST_F(FileTest, OpensByAnyCaseAndRefusesPathsLeavingTheDisc) {
  WiiFile* f = files->OpenFile("Global\\Scripts\\Wii.ddf", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->info.open, 1);
  EXPECT_EQ(files->Length(f), 100u);
  EXPECT_EQ(files->DiskOffset(f), ContentMgr::GetInstance()->GetStartAddr(&f->info) / 16);
  files->CloseFile(f);
  // The fourth path goes down one folder and up two, so it ends above the disc's root although it
  // starts inside it.
  for (const char* bad : {"../x", "/etc/passwd", "", "global/../../etc/passwd", "missing.bin"})
    EXPECT_EQ(files->OpenFile(bad, 0), nullptr) << bad;
  EXPECT_EQ(files->OpenFile(nullptr, 0), nullptr);
  files->CloseFile(nullptr);
}

TEST_F(FileTest, ReadsAlignedPartDirectAndTailThroughTheFileBounceBuffer) {
  WiiFile* f = files->OpenFile("global/scripts/wii.ddf", 0);
  ASSERT_NE(f, nullptr);
  alignas(32) u8 buf[160];
  // A read is split at the last multiple of 32: 100 bytes are 96 direct and 4 through the bounce
  // buffer, 64 go direct as a whole, and 20 all pass through the bounce buffer.
  struct Case {
    u32 count;
    bool bounce;
  } cases[] = {{100, true}, {64, false}, {20, true}};
  for (const Case& c : cases) {
    // Both fills are markers. 0xEE shows a write past the count, and 0xAB shows whether the bounce
    // buffer was used.
    std::memset(buf, 0xEE, sizeof buf);
    std::memset(f->info.bounce, 0xAB, sizeof f->info.bounce);
    files->Seek(f, 0, 0);
    ASSERT_EQ(files->Read(f, reinterpret_cast<char*>(buf), c.count), c.count);
    for (u32 i = 0; i < c.count; ++i) ASSERT_EQ(buf[i], TempDisc::PatternByte(i, 5)) << c.count << " at " << i;
    EXPECT_EQ(buf[c.count], 0xEE) << "nothing past the count is written";
    // Rounds down to where the tail begins: 96, 64 and 0 for the three counts. For 100 the tail
    // read finds four file bytes, and the other 28 are zeros past the end of the file.
    u32 head = c.count & ~31u;
    if (c.bounce) {
      // The bounce buffer holds the whole 32-byte read of the tail.
      for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(f->info.bounce[i], head + i < 100 ? TempDisc::PatternByte(head + i, 5) : 0) << i;
    } else {
      EXPECT_EQ(f->info.bounce[0], 0xAB);
    }
  }
  files->CloseFile(f);
}

TEST_F(FileTest, ReadStopsAtTheEndOfTheFile) {
  WiiFile* f = files->OpenFile("global/scripts/wii.ddf", 0);
  ASSERT_NE(f, nullptr);
  alignas(32) char buf[64];
  // Ten bytes are left after position 90, so a request for 50 gives 10 and stops the position at
  // 100.
  files->Seek(f, 90, 0);
  EXPECT_EQ(files->Read(f, buf, 50), 10u);
  EXPECT_EQ(f->position, 100u);
  EXPECT_EQ(u8(buf[0]), TempDisc::PatternByte(90, 5));
  EXPECT_EQ(files->Read(f, buf, 50), 0u);
  // Seeking past the end is accepted and keeps the position asked for. The reads there simply give
  // nothing.
  EXPECT_EQ(files->Seek(f, 500, 0), 500u);
  EXPECT_EQ(files->Read(f, buf, 50), 0u);
  EXPECT_EQ(files->Read(f, buf, 0), 0u);
  // The offset plus 64 is more than a signed 32-bit number can hold, so the range check must not
  // be fooled by a sum that wraps to a negative one.
  EXPECT_EQ(ContentMgr::GetInstance()->ReadFile(&f->info, buf, 64, 0x7FFFFFF0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(files->Write(f, buf, 7), 7u);
  files->CloseFile(f);
}

// The disc has no row reader: the row it gives is empty and terminated,
// never the bytes the buffer held before, and a zero size writes nothing.
TEST_F(FileTest, GetRowGivesAnEmptyTerminatedRow) {
  WiiFile* f = files->OpenFile("global/scripts/wii.ddf", 0);
  ASSERT_NE(f, nullptr);
  char row[8];
  memset(row, 'x', sizeof row);
  EXPECT_EQ(files->GetRow(f, row, 0), 0);
  EXPECT_EQ(row[0], 'x');
  EXPECT_EQ(files->GetRow(f, row, int(sizeof row)), 0);
  // The length has to be given because the expected row begins with its terminator, the one byte
  // that changes. The seven after it keep their old contents.
  EXPECT_EQ(std::string(row, sizeof row), std::string("\0xxxxxxx", 8));
  files->CloseFile(f);
}

TEST_F(FileTest, LoadGivesTheWholeFileInAnAlignedBuffer) {
  unsigned int size = 0;
  void* p = files->Load("DATA/BIG.BIN", &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
  for (u32 i = 0; i < 200; ++i) ASSERT_EQ(static_cast<u8*>(p)[i], TempDisc::PatternByte(i, 9));
  // The loaded buffer belongs to the caller, who gives it back to the heap.
  Mem_Free(p);
  EXPECT_EQ(files->Load("data/none.bin", &size), nullptr);
}

TEST_F(FileTest, LoadOfAnUnreadableDriveGivesNull) {
  // Without this the read would wait for the drive to recover, which nothing in this test brings
  // about.
  files->SetReturnOnError(1);
  DVD_SetDriveStatus(DVD_STATE_NO_DISK);
  EXPECT_EQ(files->Load("data/big.bin", nullptr), nullptr);
}

struct Calls {
  std::vector<int> statuses;
  void* user = nullptr;
};

void RecordStatus(int status, void* user) {
  auto* calls = static_cast<Calls*>(user);
  calls->statuses.push_back(status);
  calls->user = user;
}

TEST_F(FileTest, ErrorCallbackHearsEachChangeOnceAndRecoveryOnce) {
  Calls calls;
  files->SetErrorCB(RecordStatus, &calls);
  files->SetReturnOnError(1);
  WiiFile* f = files->OpenFile("data/big.bin", 0);
  ASSERT_NE(f, nullptr);
  alignas(32) char buf[64];
  // Six failed reads make four reports, since a status that repeats is told once. None of them
  // moves the position, so the first good read starts at 0.
  for (s32 status : {4, 4, 6, 11, 11, -1}) {
    DVD_SetDriveStatus(status);
    EXPECT_EQ(files->Read(f, buf, 64), 0u);
  }
  EXPECT_EQ(f->position, 0u);
  EXPECT_EQ(ContentMgr::mErrorCode, -1);
  DVD_SetDriveStatus(0);
  EXPECT_EQ(files->Read(f, buf, 64), 64u);
  // The second good read must not report the recovery again.
  EXPECT_EQ(files->Read(f, buf, 64), 64u);
  EXPECT_EQ(calls.statuses, (std::vector<int>{4, 6, 11, -1, 0}));
  EXPECT_EQ(calls.user, &calls);
  EXPECT_EQ(ContentMgr::mErrorCode, 0);
  files->CloseFile(f);
}

TEST_F(FileTest, WithoutReturnOnErrorAReadWaitsForTheDrive) {
  Calls calls;
  files->SetErrorCB(RecordStatus, &calls);
  WiiFile* f = files->OpenFile("data/big.bin", 0);
  ASSERT_NE(f, nullptr);
  DVD_SetDriveStatus(DVD_STATE_RETRY);
  alignas(32) char buf[200];
  // Starts at a value that a read of 200 bytes cannot return, so the main thread can see that the
  // read has not come back yet.
  std::atomic<unsigned> got{~0u};
  OutputCapture out;
  std::thread reader([&] { got = files->Read(f, buf, 200); });
  while (ContentMgr::mErrorCode != DVD_STATE_RETRY) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The reader has seen the retry status by now. The pause gives it time to return wrongly before
  // the check that it is still waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(got, ~0u);
  DVD_SetDriveStatus(0);
  reader.join();
  EXPECT_EQ(got, 200u);
  EXPECT_EQ(u8(buf[199]), TempDisc::PatternByte(199, 9));
  EXPECT_EQ(calls.statuses, (std::vector<int>{11, 0}));
  // However long it polled, the wait is told once as it begins and once as it ends.
  EXPECT_EQ(out.Take(),
            "DVDContentMgr::ReadFile: the drive reports status 11 (retry); the read waits for it\n"
            "DVDContentMgr::ReadFile: the drive reports status 0 again; the read goes on\n");
  files->CloseFile(f);
}

int gWaitPolls = 0;
int gGiveUpAfter = 0;
// The third poll changes the drive's status: to working when the read is to succeed, or to another
// error when it is to be given up. Returning true gives the read up, and with gGiveUpAfter at 0
// that does not happen.
bool CountPoll() {
  ++gWaitPolls;
  if (gWaitPolls == 3) DVD_SetDriveStatus(gGiveUpAfter ? DVD_STATE_NO_DISK : 0);
  return gGiveUpAfter && gWaitPolls >= gGiveUpAfter;
}

// The waiting thread polls the wait callback, which may let the drive recover
// or give the read up.
TEST_F(FileTest, AWaitingReadPollsTheWaitCallback) {
  WiiFile* f = files->OpenFile("data/big.bin", 0);
  ASSERT_NE(f, nullptr);
  DVDContentMgr::mDriveWaitCB = CountPoll;
  alignas(32) char buf[200];
  // With 0 the drive recovers at the third poll and the read completes. With 5 the status only
  // moves from -1 to 4 at the third poll, the wait goes on, and the fifth poll ends it, so the
  // closing message names 4 and not the status that began the wait.
  for (int giveUpAfter : {0, 5}) {
    SCOPED_TRACE(giveUpAfter);
    gWaitPolls = 0;
    gGiveUpAfter = giveUpAfter;
    DVD_SetDriveStatus(DVD_STATE_FATAL_ERROR);
    OutputCapture out;
    unsigned got = files->Read(f, buf, 200);
    std::string text = out.Take();
    EXPECT_NE(text.find("status -1 (fatal error); the read waits for it"), std::string::npos) << text;
    if (giveUpAfter) {
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(gWaitPolls, 5);
      EXPECT_NE(text.find("the read is given up while the drive reports status 4"), std::string::npos) << text;
    } else {
      EXPECT_EQ(got, 200u);
      EXPECT_EQ(gWaitPolls, 3);
      EXPECT_EQ(u8(buf[17]), TempDisc::PatternByte(17, 9));
    }
    // The completed read leaves the position at the end of the 200 bytes. The next round has to
    // start from the beginning, or it would have nothing to read.
    f->position = 0;
  }
  // The callback is static and would outlive this test, so it is taken out again.
  DVDContentMgr::mDriveWaitCB = nullptr;
  DVD_SetDriveStatus(0);
  files->CloseFile(f);
}

TEST_F(FileTest, RefusedReadsAfterAResetAndAfterACancel) {
  WiiFile* f = files->OpenFile("data/big.bin", 0);
  ASSERT_NE(f, nullptr);
  alignas(32) char buf[64];
  // A count of -1 refuses both kinds of read, and a refused read has to leave it at -1 and not
  // count itself in or out.
  DVDContentMgr::mReadsInProgress = -1;
  EXPECT_EQ(files->Read(f, buf, 64), 0u);
  EXPECT_EQ(ContentMgr::GetInstance()->ReadFileAsync(&f->info, buf, 64, 0, nullptr), 0);
  EXPECT_EQ(DVDContentMgr::mReadsInProgress, -1);
  // Back to 0, so that the cancelled state alone is the reason for the next refusal.
  DVDContentMgr::mReadsInProgress = 0;
  f->info.readState = CONTENT_READ_CANCELLED;
  EXPECT_EQ(files->Read(f, buf, 64), 0u);
  files->CloseFile(f);
}

std::atomic<int> gAsyncResult{0};
void OnAsync(int result) { gAsyncResult = result; }

TEST_F(FileTest, AsyncReadCallsBackWithTheResult) {
  WiiFile* f = files->OpenFile("data/big.bin", 0);
  ASSERT_NE(f, nullptr);
  alignas(32) u8 buf[64];
  ContentMgr* content = ContentMgr::GetInstance();
  // A read of no bytes is refused at the call.
  EXPECT_EQ(content->ReadFileAsync(&f->info, buf, 0, 0, OnAsync), 0);
  gAsyncResult = 0;
  EXPECT_EQ(content->ReadFileAsync(&f->info, buf, 64, 32, OnAsync), 1);
  // The call only says that the read was accepted. Its result comes through the callback, so the
  // drive has to be idle before the result and the buffer are looked at.
  DVD_WaitIdle();
  EXPECT_EQ(gAsyncResult, 64);
  EXPECT_EQ(buf[0], TempDisc::PatternByte(32, 9));
  files->CloseFile(f);
}

TEST_F(FileTest, DiscTableHoldsTwentyFiles) {
  EXPECT_EQ(CDVD_Open("data/big.bin", 0), nullptr) << "before the table exists";
  CDVD_Create(1, 0);
  EXPECT_EQ(CDVD_nOpen, 0);
  std::vector<CDVDFile*> open;
  for (int i = 0; i < CDVD_MAX_FILES; ++i) {
    CDVDFile* h = CDVD_Open("data/big.bin", 0);
    ASSERT_NE(h, nullptr) << i;
    EXPECT_EQ(CDVD_Length(h), 200u);
    EXPECT_EQ(CDVD_Pos(h), 0u);
    EXPECT_FALSE(CDVD_isDone(h));
    open.push_back(h);
  }
  EXPECT_EQ(CDVD_nOpen, 20);
  EXPECT_EQ(CDVD_Open("data/big.bin", 0), nullptr);
  CDVD_Close(open[7]);
  CDVD_Close(open[7]);  // a second close changes nothing
  EXPECT_EQ(CDVD_nOpen, 19);
  // A failed open must not keep a slot, so the count stays at 19.
  EXPECT_EQ(CDVD_Open("missing.bin", 0), nullptr);
  EXPECT_EQ(CDVD_nOpen, 19);
  EXPECT_EQ(CDVD_Open(std::string(5000, 'x').c_str(), 0), nullptr);
  CDVDFile* again = CDVD_Open("global/scripts/wii.ddf", 0);
  EXPECT_EQ(again, open[7]) << "the first free slot is reused";
  EXPECT_NE(CDVD_GetFileP(again), nullptr);
  // Set by hand, as nothing in this test reads through the table to bring the file to its end.
  again->state = CDVD_FINISHED;
  EXPECT_TRUE(CDVD_isDone(again));
  // Twenty files are open again at this point. Destroying the table leaves the count at -1, which
  // sets a missing table apart from an empty one with 0.
  CDVD_Destroy();
  EXPECT_EQ(CDVD_nOpen, -1);
}

}  // namespace
